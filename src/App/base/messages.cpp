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
    setLanguage(QString(kEnglish));
}

const QHash<QString, Messages::Table> &Messages::keys() const {
    for (const QString &language : languages())
        table(language);
    return m_keys;
}

const Messages::Table *Messages::table(const QString &language) const {
    // Each file is read when a text of its language is first looked up: a program shown in one
    // language never reads the others.
    if (!m_read.contains(language)) {
        m_read.insert(language);
        Table read = readTable(dataFile(language));
        if (!read.isEmpty())
            m_keys.insert(language, std::move(read));
    }
    const auto found = m_keys.constFind(language);
    return found == m_keys.constEnd() ? nullptr : &*found;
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
    const auto in = [&](const QString &language) -> const QString * {
        const Table *found = languages().contains(language) ? table(language) : nullptr;
        if (!found)
            return nullptr;
        const auto it = found->constFind(key);
        return it == found->constEnd() ? nullptr : &*it;
    };
    if (const QString *text = in(language()))
        return *text;
    // Same language, other country or script: the table whose name starts with the code.
    for (const QString &name : languages()) {
        if (name.section(QLatin1Char('_'), 0, 0) != m_languageCode)
            continue;
        if (const QString *text = in(name))
            return *text;
    }
    if (const QString *text = in(QString(kEnglish)))
        return *text;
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
