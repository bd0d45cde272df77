#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The translation table: for each language table name ("en_US", "fr_FR", "zh_Hans") a map from
// translation key ("/common/configure") to text. Built once from the data files compiled into
// the program.
class Messages {
public:
    using Table = QHash<QString, QString>;
    using Params = QList<QPair<QString, QString>>;

    // The process-wide table with the current language.
    static Messages &instance();

    // Language table name -> (key -> text).
    const QHash<QString, Table> &keys() const { return m_keys; }

    // The language table names in use, English first.
    static QStringList languages();

    QString language() const { return m_language; }
    // Unknown names fall back to "en_US".
    void setLanguage(const QString &language);

    // The text of `key` in the current language, else in English, else the key itself; each
    // "@name" placeholder replaced as plain text, in the order given.
    QString text(const QString &key, const Params &params = {}) const;

private:
    Messages();

    QHash<QString, Table> m_keys;
    QString m_language;
};

// Shorthand for Messages::instance().text(...).
QString msg(const QString &key, const Messages::Params &params = {});
