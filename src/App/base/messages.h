#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// The translation table: for each language table name ("en_US", "fr_FR", "zh_Hans") a map from
// translation key ("/common/configure") to text, read from the data files compiled into the
// program (":/translations/<name>.json"), each when its language is first needed. Used from the
// thread of the event loop, as the rest of the program.
class Messages {
public:
    using Table = QHash<QString, QString>;
    using Params = QList<QPair<QString, QString>>;

    // The process-wide table with the current language.
    static Messages &instance();

    // Language table name -> (key -> text), every language read.
    const QHash<QString, Table> &keys() const;

    // The language table names in use, English first; also the order of the language list.
    static QStringList languages();
    // "en_US", the table every key falls back to.
    static QString fallbackLanguage();
    // The name of a language in that language ("English", "Français", "简体中文"); empty for a
    // name not in languages().
    static QString languageLabel(const QString &language);
    // The resource path of a language's data file.
    static QString dataFile(const QString &language);

    // The current language as its table name: language code, "_", country or script code.
    QString language() const { return m_languageCode + QLatin1Char('_') + m_countryCode; }
    QString languageCode() const { return m_languageCode; }
    QString countryCode() const { return m_countryCode; }

    // Makes a stored language text ("fr_FR") the current language: the part before the first
    // "_" is the language code, the part after it up to any further "_" the country code. A
    // text that does not split into two non-empty parts falls back to "en_US". Any other pair
    // is kept as given: "fr_CA" reads the French table by its language code, "de_DE" English.
    void setLanguage(const QString &language);

    // The text of `key` in the current language, else in English, else the key itself; each
    // "@name" placeholder replaced as plain text, in the order given.
    QString text(const QString &key, const Params &params = {}) const;

    // Puts `params` into `text` in one pass: at each "@", the first parameter in the given
    // order whose name follows is replaced by its value. A value is never scanned again, so a
    // value holding "@..." stays as it is.
    static QString substitute(const QString &text, const Params &params);

private:
    Messages();

    QString lookUp(const QString &key) const;
    // The table of one of languages(), read on first use; null when its file cannot be read.
    const Table *table(const QString &language) const;

    mutable QHash<QString, Table> m_keys;
    // The languages whose files were read (or tried).
    mutable QSet<QString> m_read;
    QString m_languageCode;
    QString m_countryCode;
};

// Shorthand for Messages::instance().text(...).
QString msg(const QString &key, const Messages::Params &params = {});
