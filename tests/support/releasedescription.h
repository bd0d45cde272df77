#pragma once

#include "consolecapture.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A release description as the release server publishes it, for `version` published `ageSecs`
// seconds ago.
inline QByteArray releaseDescription(const QString &version, qint64 ageSecs) {
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
    return QStringLiteral(R"({"version": "%1", "build_number": 560, "time": "%2"})")
        .arg(version, time.toString(Qt::ISODate))
        .toUtf8();
}

inline constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
