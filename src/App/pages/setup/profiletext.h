#pragma once

#include "base/foreigntext.h"

#include <QString>

#include <exception>

// A profile's name in a notice: one stored by an earlier version may be long or hold anything.
inline QString quotedProfileName(const QString &name) {
    return QStringLiteral("\u201c%1\u201d").arg(quoteForeign(name));
}

// What a failed profile operation threw, for its notice.
inline QString profileErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
