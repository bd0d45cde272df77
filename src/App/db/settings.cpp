/*
 * Keeps the tool's settings as single values in the "settings" key-value store, one key per
 * setting, through get, put and remove. Absent keys give defaults: "en_US" for the language, false
 * for the flags and an empty name for the next profile.
 */
#include "settings.h"

#include "base/errors.h"
#include "store.h"

namespace {

const QString languageKey = QStringLiteral("language");
const QString eulaKey = QStringLiteral("eula");
const QString debugKey = QStringLiteral("debug");
const QString nextProfileKey = QStringLiteral("next_profile");

// An absent key reads as false; a stored value goes through storedBool, with the key for its
// errors.
bool getFlag(const KeyValueStore &store, const QString &key) {
    const std::optional<StoredValue> value = store.get(key);
    return value ? storedBool(*value, key) : false;
}

} // namespace

Settings::Settings(Store &store)
    : m_store(store) {}

std::pair<QString, QString> Settings::getLanguage() const {
    const std::optional<StoredValue> value = m_store.settings().get(languageKey);
    const QString language = value ? storedText(*value, languageKey) : QStringLiteral("en_US");
    // Only the first two parts are used: "zh_Hans_CN" gives ("zh", "Hans"), while "en" alone
    // throws.
    const QStringList parts = language.split(QLatin1Char('_'));
    if (parts.size() < 2) {
        throw FormatError(languageKey.toStdString(),
                          QStringLiteral("\"%1\" is not a language and country code joined by "
                                         "\"_\"")
                              .arg(language)
                              .toStdString());
    }
    return {parts[0], parts[1]};
}

void Settings::setLanguage(const QString &language) {
    m_store.settings().put(languageKey, language);
}

bool Settings::getEula() const {
    return getFlag(m_store.settings(), eulaKey);
}

void Settings::acceptEula() {
    m_store.settings().put(eulaKey, true);
}

bool Settings::getDebug() const {
    return getFlag(m_store.settings(), debugKey);
}

void Settings::setDebug() {
    m_store.settings().put(debugKey, true);
}

QString Settings::getNextProfile() const {
    const std::optional<StoredValue> value = m_store.settings().get(nextProfileKey);
    return value ? storedText(*value, nextProfileKey) : QString();
}

void Settings::setNextProfile(const QString &name) {
    // An empty name removes the key rather than storing an empty text, so getNextProfile then
    // falls back to its empty default.
    if (name.isEmpty())
        m_store.settings().remove(nextProfileKey);
    else
        m_store.settings().put(nextProfileKey, name);
}
