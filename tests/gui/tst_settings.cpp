#include "appfixture.h"
#include "base/messages.h"
#include "fakehttpserver.h"
#include "myapp.h"
#include "net/analytics.h"
#include "pages/settings/settingspage.h"
#include "widgets/labeledfield.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QUrlQuery>
#include <QWheelEvent>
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

// Opens the drop-down's list and picks entry `row` in it, with the keyboard (Space opens it,
// arrows move, Enter picks) or with the mouse.
void chooseInOpenList(QComboBox *box, int row, bool byMouse) {
    if (byMouse)
        QTest::mouseClick(box, Qt::LeftButton);
    else
        QTest::keyClick(box, Qt::Key_Space);
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex entry = list->model()->index(row, box->modelColumn());
    if (byMouse) {
        const QPoint centre = list->visualRect(entry).center();
        // Pressed and released on the entry, as a click: the list chooses on release.
        QTest::mouseMove(list->viewport(), centre);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    } else {
        const int from = list->currentIndex().row();
        for (int i = from; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        for (int i = from; i > row; --i)
            QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
    }
    QTRY_VERIFY(!list->isVisible());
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
    void closedDropDownChangesNothing_data();
    void closedDropDownChangesNothing();
    void openListShowsEveryEntryWhole_data();
    void openListShowsEveryEntryWhole();
    void chosenLanguageIsKeptForTheNextStart();
    void reportsEachBuild();

    void developerTaps_data();
    void developerTaps();
    void tapsStartAgainOnARebuiltScreen();

private:
    ToolConfig config() const;
    SettingsPage *openSettings(TestApp &app);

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

SettingsPage *TestSettings::openSettings(TestApp &app) {
    return qobject_cast<SettingsPage *>(app.navigator()->push(QStringLiteral("/settings")));
}

void TestSettings::showsTitleHeadingAndLanguages() {
    TestApp app(*m_services, config());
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
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");

    QTest::newRow("French, keyboard") << 1 << false << "fr_FR"
                                      << "Paramètres"
                                      << "Langue"
                                      << "Français";
    QTest::newRow("French, mouse") << 1 << true << "fr_FR"
                                   << "Paramètres"
                                   << "Langue"
                                   << "Français";
    QTest::newRow("Chinese, keyboard") << 2 << false << "zh_Hans"
                                       << "设置"
                                       << "语言"
                                       << "简体中文";
    QTest::newRow("Chinese, mouse") << 2 << true << "zh_Hans"
                                    << "设置"
                                    << "语言"
                                    << "简体中文";
}

void TestSettings::languageChangeStoresAppliesAndRebuilds() {
    QFETCH(int, row);
    QFETCH(bool, byMouse);
    QFETCH(QString, language);
    QFETCH(QString, settings);
    QFETCH(QString, label);
    QFETCH(QString, shown);

    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    QTRY_COMPARE(m_releases->requests.size(), 1);
    QPointer<QWidget> oldRoot = app.navigator()->root();
    QPointer<SettingsPage> oldPage = openSettings(app);
    QVERIFY(oldPage);

    chooseInOpenList(oldPage->languageBox(), row, byMouse);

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

void TestSettings::closedDropDownChangesNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("wheel");

    QTest::newRow("wheel down") << 0 << -120;
    QTest::newRow("wheel up") << 0 << 120;
    QTest::newRow("touchpad") << 0 << -15;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0;
    QTest::newRow("Up") << int(Qt::Key_Up) << 0;
    QTest::newRow("Right") << int(Qt::Key_Right) << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 0;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0;
    QTest::newRow("letter") << int(Qt::Key_F) << 0;
}

void TestSettings::closedDropDownChangesNothing() {
    QFETCH(int, key);
    QFETCH(int, wheel);

    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    QTRY_COMPARE(m_releases->requests.size(), 1);
    QPointer<QWidget> root = app.navigator()->root();
    QPointer<SettingsPage> page = openSettings(app);
    QComboBox *box = page->languageBox();
    QCOMPARE(QApplication::focusWidget(), box);

    for (int i = 0; i < 3; ++i) {
        if (key) {
            QTest::keyClick(box, Qt::Key(key), {}, 0);
        } else {
            const QPointF at = QRectF(box->rect()).center();
            QWheelEvent event(at, box->mapToGlobal(at), QPoint(0, wheel), QPoint(0, wheel),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &event);
        }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Nothing chosen, stored, rebuilt or checked again; the list stays closed.
    QVERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentText(), QStringLiteral("English"));
    QCOMPARE(Messages::instance().language(), QStringLiteral("en_US"));
    QVERIFY(!app.store().settings().contains(QStringLiteral("language")));
    QVERIFY(page && root);
    QCOMPARE(app.navigator()->top(), page.data());
    QCOMPARE(m_releases->requests.size(), 1);
}

void TestSettings::openListShowsEveryEntryWhole_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en_US";
    QTest::newRow("Chinese") << "zh_Hans";
}

void TestSettings::openListShowsEveryEntryWhole() {
    QFETCH(QString, language);
    seedStore(*m_services, [&](Store &store) { Settings(store).setLanguage(language); });

    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    SettingsPage *page = openSettings(app);
    QComboBox *box = page->languageBox();
    QTest::keyClick(box, Qt::Key_Space);
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    QCoreApplication::processEvents();

    // Every entry lies whole inside the list, which does not scroll, and is drawn tall enough
    // for its text (the Chinese glyphs come from a taller fallback font).
    const QRect visible = list->viewport()->rect();
    for (int row = 0; row < box->count(); ++row) {
        const QModelIndex entry = list->model()->index(row, 0);
        const QRect rect = list->visualRect(entry);
        QVERIFY2(rect.top() >= visible.top() && rect.bottom() <= visible.bottom(),
                 qPrintable(box->itemText(row)));
        QVERIFY2(rect.height() >= list->sizeHintForIndex(entry).height(),
                 qPrintable(box->itemText(row)));
        QVERIFY2(rect.height() >=
                     QFontMetrics(list->font()).boundingRect(box->itemText(row)).height(),
                 qPrintable(box->itemText(row)));
    }
    QCOMPARE(list->verticalScrollBar()->maximum(), 0);
    // No scroll arrow covers part of the list.
    for (QWidget *child : list->parentWidget()->findChildren<QWidget *>()) {
        if (child != list && !list->isAncestorOf(child) && child->isVisible() &&
            child->geometry().intersects(list->geometry()))
            QFAIL(qPrintable(QStringLiteral("%1 covers the list")
                                 .arg(QString::fromLatin1(child->metaObject()->className()))));
    }
    box->hidePopup();
}

void TestSettings::chosenLanguageIsKeptForTheNextStart() {
    {
        TestApp first(*m_services, config());
        QVERIFY(first.activate());
        SettingsPage *page = openSettings(first);
        chooseInOpenList(page->languageBox(), 2, false);
    }
    TestApp next(*m_services, config());
    QCOMPARE(Messages::instance().language(), QStringLiteral("zh_Hans"));
    SettingsPage *page = openSettings(next);
    QCOMPARE(page->languageBox()->currentText(), QStringLiteral("简体中文"));
    QCOMPARE(page->titleButton()->text(), QStringLiteral("设置"));
}

void TestSettings::reportsEachBuild() {
    TestApp app(*m_services, config());
    // Events of earlier tests are all delivered before counting.
    QTRY_COMPARE(MixpanelManager::instance()->queued(), 0u);
    const qsizetype before = pageEvents(*m_analytics).count(QStringLiteral("settings"));

    SettingsPage *page = openSettings(app);
    QTRY_COMPARE(MixpanelManager::instance()->queued(), 0u);
    QCOMPARE(pageEvents(*m_analytics).count(QStringLiteral("settings")), before + 1);

    // A language change builds the screen again, and so reports it again.
    QVERIFY(app.activate());
    chooseInOpenList(page->languageBox(), 1, false);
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
    TestApp app(*m_services, config());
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
    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    SettingsPage *page = openSettings(app);
    tap(page, 8);
    chooseInOpenList(page->languageBox(), 1, false);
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
