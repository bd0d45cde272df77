#include "messages.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr QLatin1String kEnglish("en_US");

// Reads one data file: a flat JSON object from key to text. A file that is missing or cannot be
// read gives an empty table, so its look-ups fall back instead of failing; the test suite checks
// that every file reads whole.
Messages::Table readTable(const QString &path) {
    Messages::Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isString())
            table.insert(it.key(), it->toString());
    }
    return table;
}

} // namespace

Messages &Messages::instance() {
    static Messages messages;
    return messages;
}

Messages::Messages() {
    // AppCore's objects register the resource on their own; this keeps it registered should
    // the logic ever be linked as a static library.
    Q_INIT_RESOURCE(translations);
    for (const QString &language : languages()) {
        Table table = readTable(dataFile(language));
        if (!table.isEmpty())
            m_keys.insert(language, std::move(table));
    }
    setLanguage(QString(kEnglish));
}

QStringList Messages::languages() {
    return {QString(kEnglish), QStringLiteral("fr_FR"), QStringLiteral("zh_Hans")};
}

QString Messages::fallbackLanguage() {
    return QString(kEnglish);
}

QString Messages::languageLabel(const QString &language) {
    if (language == kEnglish)
        return QStringLiteral("English");
    if (language == QLatin1String("fr_FR"))
        return QStringLiteral("Français");
    if (language == QLatin1String("zh_Hans"))
        return QStringLiteral("简体中文");
    return {};
}

QString Messages::dataFile(const QString &language) {
    return QStringLiteral(":/translations/%1.json").arg(language);
}

void Messages::setLanguage(const QString &language) {
    const QStringList parts = language.split(QLatin1Char('_'));
    if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty()) {
        m_languageCode = QStringLiteral("en");
        m_countryCode = QStringLiteral("US");
        return;
    }
    m_languageCode = parts.at(0);
    m_countryCode = parts.at(1);
}

QString Messages::lookUp(const QString &key) const {
    const auto exact = m_keys.constFind(language());
    if (exact != m_keys.constEnd()) {
        const auto it = exact->constFind(key);
        if (it != exact->constEnd())
            return *it;
    }
    // Same language, other country or script: the table whose name starts with the code.
    for (const QString &name : languages()) {
        if (name.section(QLatin1Char('_'), 0, 0) != m_languageCode)
            continue;
        const auto table = m_keys.constFind(name);
        if (table == m_keys.constEnd())
            continue;
        const auto it = table->constFind(key);
        if (it != table->constEnd())
            return *it;
    }
    const auto english = m_keys.constFind(QString(kEnglish));
    if (english != m_keys.constEnd()) {
        const auto it = english->constFind(key);
        if (it != english->constEnd())
            return *it;
    }
    return key;
}

QString Messages::text(const QString &key, const Params &params) const {
    return substitute(lookUp(key), params);
}

QString Messages::substitute(const QString &text, const Params &params) {
    if (params.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype at = text.indexOf(QLatin1Char('@'), pos);
        if (at < 0) {
            result += QStringView(text).mid(pos);
            break;
        }
        result += QStringView(text).mid(pos, at - pos);
        const QStringView rest = QStringView(text).mid(at + 1);
        const QPair<QString, QString> *match = nullptr;
        for (const auto &param : params) {
            if (rest.startsWith(param.first)) {
                match = &param;
                break;
            }
        }
        if (match) {
            result += match->second;
            pos = at + 1 + match->first.size();
        } else {
            result += QLatin1Char('@');
            pos = at + 1;
        }
    }
    return result;
}

QString msg(const QString &key, const Messages::Params &params) {
    return Messages::instance().text(key, params);
}
