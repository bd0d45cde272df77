#include "appfixture.h"
#include "base/analytics.h"
#include "base/messages.h"
#include "fakehttpserver.h"
#include "myapp.h"
#include "pages/settings/settingspage.h"
#include "widgets/labeledfield.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <nlohmann/json.hpp>

namespace {

// The "name" of every "page" event the analytics service has received, in order.
QStringList pageEvents(const FakeHttpServer &analytics) {
    QStringList names;
    for (const auto &request : analytics.requests) {
        const QByteArray data = QUrlQuery(QString::fromLatin1(request.body))
                                    .queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded)
                                    .toLatin1();
        const auto events =
            nlohmann::json::parse(QByteArray::fromBase64(data).toStdString(), nullptr, false);
        if (!events.is_array())
            continue;
        for (const auto &event : events)
            if (event.value("event", "") == "page")
                names << QString::fromStdString(event["properties"].value("name", ""));
    }
    return names;
}

void tap(SettingsPage *page, int times) {
    for (int i = 0; i < times; ++i)
        QTest::mouseClick(page->titleButton(), Qt::LeftButton);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void showsTitleHeadingAndLanguages();
    void languageChangeStoresAppliesAndRebuilds_data();
    void languageChangeStoresAppliesAndRebuilds();
    void chosenLanguageIsKeptForTheNextStart();
    void reportsEachBuild();

    void developerTaps_data();
    void developerTaps();
    void tapsStartAgainOnARebuiltScreen();

private:
    ToolConfig config() const;
    SettingsPage *openSettings(RunningApp &app);

    std::unique_ptr<FakeHttpServer> m_analytics;
    std::unique_ptr<FakeHttpServer> m_releases;
    std::vector<std::unique_ptr<FakeHttpServer>> m_oldReleases;
    std::unique_ptr<FakePlatform> m_services;
};

void TestSettings::initTestCase() {
    applyTheme(*qApp);
    // The analytics client is made once per process, by the first start; every start in this
    // suite uses the same configuration.
    m_analytics = std::make_unique<FakeHttpServer>();
    m_analytics->replyWith({200, R"({"status": 1})"});
}

void TestSettings::init() {
    // The release server counts the builds of the root view: each build checks once. It
    // offers nothing, so no dialog covers the screens. A new one for every test, so that a
    // check that an earlier test started does not count here; the old one stays to answer it.
    if (m_releases)
        m_oldReleases.push_back(std::move(m_releases));
    m_releases = std::make_unique<FakeHttpServer>();
    m_releases->replyWith({200, releaseDescription(QStringLiteral("2.6.2"), 0)});
    m_services = std::make_unique<FakePlatform>();
    seedStore(*m_services, [](Store &store) { Settings(store).acceptEula(); });
}

ToolConfig TestSettings::config() const {
    ToolConfig config;
    config.setAnalytics(QString::fromLatin1(m_analytics->url("")),
                        QStringLiteral("0123456789abcdef0123456789abcdef"));
    config.setReleaseBaseUrl(QString::fromLatin1(m_releases->url("")));
    return config;
}

SettingsPage *TestSettings::openSettings(RunningApp &app) {
    return qobject_cast<SettingsPage *>(app.navigator()->push(QStringLiteral("/settings")));
}

void TestSettings::showsTitleHeadingAndLanguages() {
    RunningApp app(*m_services, config());
    QVERIFY(app.activate());
    SettingsPage *page = openSettings(app);
    QVERIFY(page);
    QCOMPARE(app.navigator()->top(), page);

    // The title is a button; below it the heading and the labelled drop-down.
    QCOMPARE(page->titleButton()->text(), QStringLiteral("Settings"));
    QVERIFY(page->titleBar()->isAncestorOf(page->titleButton()));
    QCOMPARE(visibleTexts(page), (QStringList{"Settings", "Settings", "Language"}));
    const auto *field = qobject_cast<LabeledField *>(page->languageBox()->parentWidget());
    QVERIFY(field);
    QCOMPARE(field->label()->buddy(), page->languageBox());
    QCOMPARE(page->languageBox()->accessibleName(), QStringLiteral("Language"));

    QStringList languages;
    for (int i = 0; i < page->languageBox()->count(); ++i)
        languages << page->languageBox()->itemText(i);
    QCOMPARE(languages, (QStringList{"English", "Français", "简体中文"}));
    QCOMPARE(page->languageBox()->currentText(), QStringLiteral("English"));
    // The keyboard starts on the one input.
    QCOMPARE(QApplication::focusWidget(), page->languageBox());
}

void TestSettings::languageChangeStoresAppliesAndRebuilds_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");

    QTest::newRow("French") << int(Qt::Key_Down) << "fr_FR"
                            << "Paramètres"
                            << "Langue"
                            << "Français";
    QTest::newRow("Chinese") << int(Qt::Key_End) << "zh_Hans"
                             << "设置"
                             << "语言"
                             << "简体中文";
}

void TestSettings::languageChangeStoresAppliesAndRebuilds() {
    QFETCH(int, key);
    QFETCH(QString, language);
    QFETCH(QString, settings);
    QFETCH(QString, label);
    QFETCH(QString, shown);

    RunningApp app(*m_services, config());
    QVERIFY(app.activate());
    QTRY_COMPARE(m_releases->requests.size(), 1);
    QPointer<QWidget> oldRoot = app.navigator()->root();
    QPointer<SettingsPage> oldPage = openSettings(app);
    QVERIFY(oldPage);

    // Choosing from the keyboard, as from the list.
    QTest::keyClick(oldPage->languageBox(), Qt::Key(key));

    const auto [code, country] = Settings(app.store()).getLanguage();
    QCOMPARE(code + QLatin1Char('_') + country, language);
    QCOMPARE(Messages::instance().language(), language);

    // Every screen is made anew: the root view (which checks for updates again) and the
    // settings screen above it, now in the new language.
    QTRY_VERIFY(!oldPage && !oldRoot);
    QCOMPARE(app.navigator()->routes(), QStringList{QStringLiteral("/settings")});
    QVERIFY(qobject_cast<MyApp *>(app.navigator()->root()));
    QTRY_COMPARE(m_releases->requests.size(), 2);
    auto *page = qobject_cast<SettingsPage *>(app.navigator()->top());
    QVERIFY(page);
    QCOMPARE(visibleTexts(page), (QStringList{settings, settings, label}));
    QCOMPARE(page->languageBox()->currentText(), shown);

    // Back on the root view no text that this language translates is left in English.
    page->closeScreen();
    QWidget *root = app.navigator()->root();
    QVERIFY(root->isVisible());
    const Messages::Table english = Messages::instance().keys().value(QStringLiteral("en_US"));
    const Messages::Table chosen = Messages::instance().keys().value(language);
    const QStringList texts = visibleTexts(root);
    QVERIFY(!texts.isEmpty());
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
        const QString englishText = english.value(it.key());
        if (englishText != it.value())
            QVERIFY2(!texts.contains(englishText), qPrintable(englishText));
    }
}

void TestSettings::chosenLanguageIsKeptForTheNextStart() {
    {
        RunningApp first(*m_services, config());
        SettingsPage *page = openSettings(first);
        QTest::keyClick(page->languageBox(), Qt::Key_End);
    }
    RunningApp next(*m_services, config());
    QCOMPARE(Messages::instance().language(), QStringLiteral("zh_Hans"));
    SettingsPage *page = openSettings(next);
    QCOMPARE(page->languageBox()->currentText(), QStringLiteral("简体中文"));
    QCOMPARE(page->titleButton()->text(), QStringLiteral("设置"));
}

void TestSettings::reportsEachBuild() {
    RunningApp app(*m_services, config());
    // Events of earlier tests are all delivered before counting.
    QTRY_COMPARE(MixpanelManager::instance()->queued(), 0u);
    const qsizetype before = pageEvents(*m_analytics).count(QStringLiteral("settings"));

    SettingsPage *page = openSettings(app);
    QTRY_COMPARE(MixpanelManager::instance()->queued(), 0u);
    QCOMPARE(pageEvents(*m_analytics).count(QStringLiteral("settings")), before + 1);

    // A language change builds the screen again, and so reports it again.
    QTest::keyClick(page->languageBox(), Qt::Key_Down);
    QTRY_COMPARE(MixpanelManager::instance()->queued(), 0u);
    QCOMPARE(pageEvents(*m_analytics).count(QStringLiteral("settings")), before + 2);
}

void TestSettings::developerTaps_data() {
    QTest::addColumn<bool>("alreadyOn");
    QTest::addColumn<int>("taps");
    QTest::addColumn<bool>("switchedOn");

    QTest::newRow("eight taps") << false << 8 << false;
    QTest::newRow("nine taps") << false << 9 << true;
    QTest::newRow("fourteen taps") << false << 14 << true;
    QTest::newRow("already on, nine taps") << true << 9 << true;
}

void TestSettings::developerTaps() {
    QFETCH(bool, alreadyOn);
    QFETCH(int, taps);
    QFETCH(bool, switchedOn);

    if (alreadyOn)
        seedStore(*m_services, [](Store &store) { Settings(store).setDebug(); });
    RunningApp app(*m_services, config());
    SettingsPage *page = openSettings(app);
    Snackbar *notice = Snackbar::forWindow(app.window());

    tap(page, qMin(taps, SettingsPage::kDeveloperTaps));
    QCOMPARE(Settings(app.store()).getDebug(), switchedOn);
    const bool noticeShown = switchedOn && !alreadyOn;
    QCOMPARE(notice->isShowing(), noticeShown);
    if (noticeShown)
        QCOMPARE(notice->message(), QStringLiteral("Developer mode activated."));

    // Further taps change nothing and show nothing again.
    QTRY_VERIFY(!notice->isShowing());
    tap(page, taps - qMin(taps, SettingsPage::kDeveloperTaps));
    QVERIFY(!notice->isShowing());
    QCOMPARE(Settings(app.store()).getDebug(), switchedOn);
}

void TestSettings::tapsStartAgainOnARebuiltScreen() {
    RunningApp app(*m_services, config());
    SettingsPage *page = openSettings(app);
    tap(page, 8);
    QTest::keyClick(page->languageBox(), Qt::Key_Down);
    page = qobject_cast<SettingsPage *>(app.navigator()->top());
    QVERIFY(page);
    Snackbar *notice = Snackbar::forWindow(app.window());

    tap(page, 1);
    QVERIFY(!Settings(app.store()).getDebug());
    QVERIFY(!notice->isShowing());

    // Nine taps on the new screen, the one above included, switch it on, in French.
    tap(page, 8);
    QVERIFY(Settings(app.store()).getDebug());
    QVERIFY(notice->isShowing());
    QCOMPARE(notice->message(), QStringLiteral("Mode développeur activé."));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
