#pragma once

#include <QString>

#include <utility>

class Store;

// The "settings" store: interface language, end-user agreement, developer mode, the profile
// for the next monitors. Every setter has written its value to disk when it returns.
class Settings {
public:
    explicit Settings(Store &store);

    // The "language" text (default "en_US") split at "_": (language code, country or script
    // code), e.g. ("zh", "Hans"). Throws FormatError naming "language" when the stored text has
    // no "_" or the stored value is not a text.
    std::pair<QString, QString> getLanguage() const;
    void setLanguage(const QString &language);

    // Whether the end-user agreement was accepted; false when never stored.
    bool getEula() const;
    // Records the agreement as accepted. Nothing sets it back.
    void acceptEula();

    // Whether developer mode is on; false when never stored.
    bool getDebug() const;
    // Turns developer mode on. Nothing turns it off again.
    void setDebug();

    // The saved profile that newly connected monitors open with ("next_profile"); empty for
    // none. Throws FormatError naming the key when the stored value is not a text.
    QString getNextProfile() const;
    // Stores `name`; an empty name removes the choice.
    void setNextProfile(const QString &name);

private:
    Store &m_store;
};
