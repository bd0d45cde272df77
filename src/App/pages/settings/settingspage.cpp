#include "settingspage.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/messages.h"
#include "db/settings.h"
#include "navigator.h"
#include "net/analytics.h"
#include "pages/setup/unsavededits.h"
#include "widgets/choicebox.h"
#include "widgets/columnspace.h"
#include "widgets/desktopview.h"
#include "widgets/labeledfield.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int kPagePadding = 24;
constexpr int kColumnGap = 20;
// A language name is short; a drop-down across the whole page would only look empty.
constexpr int kLanguageFieldWidth = 420;

// Puts `button` where the bar shows its title text, keeping the text for anyone who reads the
// bar's title; the button keeps its own width at the left of that place.
void showTitleAsButton(TitleBar *bar, QPushButton *button) {
    auto *label = bar->findChild<QLabel *>(QStringLiteral("titleBarTitle"));
    auto *place = new QWidget(bar);
    auto *placeLayout = new QHBoxLayout(place);
    placeLayout->setContentsMargins(0, 0, 0, 0);
    placeLayout->addWidget(button);
    placeLayout->addStretch(1);
    if (label && bar->layout()) {
        delete bar->layout()->replaceWidget(label, place);
        label->hide();
    } else {
        bar->addTrailing(place);
    }
}

} // namespace

SettingsPage::SettingsPage(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/common/settings")), parent)
    , m_titleButton(new QPushButton(msg(QStringLiteral("/common/settings"))))
    , m_language(new ChoiceBox) {
    setObjectName(QStringLiteral("settingsPage"));

    m_titleButton->setObjectName(QStringLiteral("settingsTitleButton"));
    m_titleButton->setFlat(true);
    m_titleButton->setCursor(Qt::PointingHandCursor);
    showTitleAsButton(titleBar(), m_titleButton);
    connect(m_titleButton, &QPushButton::clicked, this, &SettingsPage::countDeveloperTap);

    auto *heading = new QLabel(msg(QStringLiteral("/common/settings")));
    heading->setObjectName(QStringLiteral("settingsHeading"));
    heading->setTextFormat(Qt::PlainText);
    Theme::setTextLook(heading, Theme::text, 24, QFont::Medium);

    const QString current = Messages::instance().language();
    for (const QString &language : Messages::languages())
        m_language->addItem(Messages::languageLabel(language), language);
    m_language->setCurrentIndex(m_language->findData(current));
    connect(m_language, &QComboBox::activated, this, &SettingsPage::chooseLanguage);
    auto *languageField = new LabeledField(msg(QStringLiteral("/common/language")), m_language);
    languageField->setMaximumWidth(kLanguageFieldWidth);

    auto *column = new ColumnSpace(kColumnGap);
    column->addWidget(heading);
    column->addWidget(languageField);
    body()->addWidget(new DesktopView(column, kPagePadding), 1);
    setFocusProxy(m_language);

    nlohmann::ordered_json page;
    page["name"] = "settings";
    MixpanelManager::trackEvent(QStringLiteral("page"), page);

    try {
        m_developerTaps = Settings(*m_context.store).getDebug() ? -1 : 0;
    } catch (const std::exception &error) {
        // An unreadable flag is replaced once developer mode is switched on.
        reportCrash(error);
        m_developerTaps = 0;
    }
}

void SettingsPage::countDeveloperTap() {
    if (m_developerTaps < 0)
        return;
    if (++m_developerTaps != kDeveloperTaps)
        return;
    try {
        Settings(*m_context.store).setDebug();
    } catch (const std::exception &error) {
        reportCrash(error);
        ksnackbarError(this, QStringLiteral("Developer mode could not be saved."),
                       m_context.timing);
        return;
    }
    ksnackbar(this, msg(QStringLiteral("/lib/pages/settings/developer_mode_activated")),
              m_context.timing);
}

void SettingsPage::chooseLanguage(int index) {
    const QString language = m_language->itemData(index).toString();
    const QString current = Messages::instance().language();
    if (language.isEmpty() || language == current)
        return;
    // The screens are made anew in the new language: the Configure page's edits would go.
    if (pageWithUnsavedEdits(window())) {
        m_language->setCurrentIndex(m_language->findData(current));
        QPointer<SettingsPage> page(this);
        askToDiscardEdits(this, [page, language] {
            if (page)
                page->applyLanguage(language);
        });
        return;
    }
    applyLanguage(language);
}

void SettingsPage::applyLanguage(const QString &language) {
    const QString current = Messages::instance().language();
    try {
        Settings(*m_context.store).setLanguage(language);
    } catch (const std::exception &error) {
        reportCrash(error);
        m_language->setCurrentIndex(m_language->findData(current));
        ksnackbarError(this, msg(QStringLiteral("/tool/settings/language_not_saved")),
                       m_context.timing);
        return;
    }
    m_language->setCurrentIndex(m_language->findData(language));
    Messages::instance().setLanguage(language);
    // Every open screen, this one included, is made anew in the new language; this screen is
    // deleted once control returns to the event loop.
    if (m_context.navigator)
        m_context.navigator->rebuild();
}
