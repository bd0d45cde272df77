#pragma once

#include "screen.h"

class QComboBox;
class QPushButton;

// The settings screen of the route "/settings": the interface language, and the hidden switch
// that turns developer mode on (nine taps on the title). Named apart from the store view
// Settings (db/settings.h).
class SettingsPage : public Screen {
    Q_OBJECT
public:
    // Taps on the title that turn developer mode on.
    static constexpr int kDeveloperTaps = 9;

    explicit SettingsPage(AppContext &context, QWidget *parent = nullptr);

    QPushButton *titleButton() const { return m_titleButton; }
    QComboBox *languageBox() const { return m_language; }
    // -1 while taps are not counted (developer mode already on), else the taps so far.
    int developerTaps() const { return m_developerTaps; }

private:
    void countDeveloperTap();
    void chooseLanguage(int index);
    // Stores `language`, makes it current and builds every screen anew in it.
    void applyLanguage(const QString &language);

    QPushButton *m_titleButton;
    QComboBox *m_language;
    int m_developerTaps = -1;
};
