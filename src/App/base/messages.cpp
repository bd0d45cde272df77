#include "messages.h"

// Placeholder until the translation tables land.
Messages &Messages::instance() {
    static Messages messages;
    return messages;
}

Messages::Messages()
    : m_language(QStringLiteral("en_US")) {}

QStringList Messages::languages() {
    return {QStringLiteral("en_US"), QStringLiteral("fr_FR"), QStringLiteral("zh_Hans")};
}

void Messages::setLanguage(const QString &language) {
    m_language = language;
}

QString Messages::text(const QString &key, const Params &) const {
    return key;
}

QString msg(const QString &key, const Messages::Params &params) {
    return Messages::instance().text(key, params);
}
