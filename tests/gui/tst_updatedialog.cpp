#include "appfixture.h"
#include "db/updates.h"
#include "fakehttpserver.h"
#include "pages/update/updatedialog.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QUrl downloadPage(
    QStringLiteral("https://support.example.com/download-norvessa-configuration-tool"));

// The dialog over the window once the check has answered; null when none came.
UpdateDialog *waitForDialog(TestApp &app, FakeHttpServer &server, qsizetype checks) {
    if (!QTest::qWaitFor([&] { return server.requests.size() >= checks; }))
        return nullptr;
    if (!QTest::qWaitFor([&] { return UpdateDialog::find(app.window()) != nullptr; }, 500))
        return nullptr;
    return UpdateDialog::find(app.window());
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void offeredOverTheWindow();
    void dismissStoresTheVersion();
    void updateOpensTheDownloadPage_data();
    void updateOpensTheDownloadPage();
    void closingBesideRecordsNothing_data();
    void closingBesideRecordsNothing();
    void updateWithoutABrowserGivesTheAddress();
    void offerWaitsForTheAgreement();
    void oneOfferForARebuiltRoot();
    void nothingOfferedAfterAFailure();

private:
    ToolConfig config() const;

    std::unique_ptr<FakeHttpServer> m_releases;
    std::vector<std::unique_ptr<FakeHttpServer>> m_oldReleases;
    std::unique_ptr<FakePlatform> m_services;
};

void TestUpdateDialog::initTestCase() {
    applyTheme(*qApp);
}

void TestUpdateDialog::init() {
    // A new server for every test; the old one stays to answer checks still under way.
    if (m_releases)
        m_oldReleases.push_back(std::move(m_releases));
    m_releases = std::make_unique<FakeHttpServer>();
    m_releases->replyWith({200, releaseDescription(QStringLiteral("2.7.0"), 10 * kSecondsPerDay)});
    m_services = std::make_unique<FakePlatform>();
    seedStore(*m_services, [](Store &store) { Settings(store).acceptEula(); });
}

ToolConfig TestUpdateDialog::config() const {
    ToolConfig config;
    config.setReleaseBaseUrl(QString::fromLatin1(m_releases->url("")));
    config.setSupportBaseUrl(QStringLiteral("https://support.example.com"));
    return config;
}

void TestUpdateDialog::offeredOverTheWindow() {
    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    UpdateDialog *dialog = waitForDialog(app, *m_releases, 1);
    QVERIFY(dialog);

    QCOMPARE(dialog->release().version, QStringLiteral("2.7.0"));
    QCOMPARE(visibleTexts(dialog),
             (QStringList{"Update Available",
                          "A new update is available for the Norvessa Configuration Tool",
                          "Dismiss", "Update"}));
    // It covers the whole window, its card in the middle, above the screens.
    QCOMPARE(dialog->geometry(), app.window()->rect());
    QCOMPARE(dialog->card()->geometry().center(), app.window()->rect().center());
    QWidget *hit = app.window()->childAt(app.window()->rect().center());
    QVERIFY(hit == dialog->card() || dialog->card()->isAncestorOf(hit));
    QCOMPARE(dialog->updateButton()->palette().color(QPalette::ButtonText), Theme::brand);
    QVERIFY(dialog->dismissButton()->palette().color(QPalette::ButtonText) != Theme::brand);

    // The keyboard stays on the two buttons.
    QCOMPARE(QApplication::focusWidget(), dialog->updateButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->dismissButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->updateButton());
}

void TestUpdateDialog::dismissStoresTheVersion() {
    TestApp app(*m_services, config());
    QPointer<UpdateDialog> dialog = waitForDialog(app, *m_releases, 1);
    QVERIFY(dialog);

    QTest::mouseClick(dialog->dismissButton(), Qt::LeftButton);
    QCOMPARE(Updates(app.store()).getCheckedVersion(), QStringLiteral("2.7.0"));
    QVERIFY(m_services->launched.isEmpty());
    QTRY_VERIFY(!dialog);

    // The next build of the root view checks again and does not offer that version.
    {
        ConsoleCapture console;
        app.navigator()->rebuild();
        QVERIFY(!waitForDialog(app, *m_releases, 2));
        QVERIFY(console.finish().contains(QLatin1String("update version is the same (2.7.0)")));
    }

    // A still newer one is offered.
    m_releases->replyWith({200, releaseDescription(QStringLiteral("2.8.0"), 10 * kSecondsPerDay)});
    app.navigator()->rebuild();
    dialog = waitForDialog(app, *m_releases, 3);
    QVERIFY(dialog);
    QCOMPARE(dialog->release().version, QStringLiteral("2.8.0"));
}

void TestUpdateDialog::updateOpensTheDownloadPage_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("click") << false;
    QTest::newRow("Return") << true;
}

void TestUpdateDialog::updateOpensTheDownloadPage() {
    QFETCH(bool, byKeyboard);

    {
        TestApp app(*m_services, config());
        QVERIFY(app.activate());
        QPointer<UpdateDialog> dialog = waitForDialog(app, *m_releases, 1);
        QVERIFY(dialog);
        if (byKeyboard)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);

        QCOMPARE(m_services->launched, QList<QUrl>{downloadPage});
        QCOMPARE(Updates(app.store()).getCheckedVersion(), std::nullopt);
        QTRY_VERIFY(!dialog);
    }

    // Nothing was recorded, so the next start offers the same version again.
    TestApp next(*m_services, config());
    UpdateDialog *dialog = waitForDialog(next, *m_releases, 2);
    QVERIFY(dialog);
    QCOMPARE(dialog->release().version, QStringLiteral("2.7.0"));
}

void TestUpdateDialog::closingBesideRecordsNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("click beside the card") << false;
    QTest::newRow("Escape") << true;
}

void TestUpdateDialog::closingBesideRecordsNothing() {
    QFETCH(bool, escape);

    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    QPointer<UpdateDialog> dialog = waitForDialog(app, *m_releases, 1);
    QVERIFY(dialog);
    QWidget *root = app.navigator()->root();

    if (escape) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        // A press on the card itself keeps the dialog.
        QTest::mouseClick(dialog, Qt::LeftButton, {},
                          dialog->card()->geometry().topLeft() + QPoint(8, 8));
        QVERIFY(dialog && dialog->isVisible());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
    }

    QTRY_VERIFY(!dialog);
    QCOMPARE(Updates(app.store()).getCheckedVersion(), std::nullopt);
    QVERIFY(m_services->launched.isEmpty());
    // The screen beneath is as it was.
    QCOMPARE(app.navigator()->top(), root);
    QVERIFY(root->isVisible());
}

void TestUpdateDialog::updateWithoutABrowserGivesTheAddress() {
    m_services->browserWorks = false;
    TestApp app(*m_services, config());
    QVERIFY(app.activate());
    QPointer<UpdateDialog> dialog = waitForDialog(app, *m_releases, 1);
    QVERIFY(dialog);
    QGuiApplication::clipboard()->clear();

    ConsoleCapture console;
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    console.finish();

    // The user is told, and has the address to open by hand.
    QTRY_VERIFY(!dialog);
    auto *notice = app.window()->findChild<Snackbar *>();
    QVERIFY(notice && notice->isShowing());
    QVERIFY2(notice->message().contains(downloadPage.toString()), qPrintable(notice->message()));
    QVERIFY(notice->message().startsWith(QStringLiteral("No web browser could be opened.")));
    QCOMPARE(QGuiApplication::clipboard()->text(), downloadPage.toString());
    QCOMPARE(Updates(app.store()).getCheckedVersion(), std::nullopt);
}

void TestUpdateDialog::offerWaitsForTheAgreement() {
    // A first start: the agreement is on top; the root view is built beneath it once the
    // agreement's first frame is out, and checks at once.
    FakePlatform firstStart;
    TestApp app(firstStart, config());
    QVERIFY(app.activate());
    QPointer<QWidget> agreement = app.navigator()->top();
    QCOMPARE(app.navigator()->routes(), QStringList{QStringLiteral("/eula")});

    // The answer has come and its offer waits, unseen.
    QTRY_VERIFY(app.navigator()->root());
    QWidget *root = app.navigator()->root();
    QTRY_COMPARE(m_releases->requests.size(), 1);
    QTRY_VERIFY(root->findChild<QObject *>(QStringLiteral("updateOfferWaiting")));
    QVERIFY(!UpdateDialog::find(app.window()));
    QCOMPARE(app.navigator()->top(), agreement.data());

    // Accepted: the agreement goes and the offer comes, over the connection screen.
    auto *accept = agreement->findChild<QPushButton *>(QStringLiteral("eulaAccept"));
    QVERIFY(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    QTRY_VERIFY(UpdateDialog::find(app.window()));
    QCOMPARE(UpdateDialog::find(app.window())->release().version, QStringLiteral("2.7.0"));
    QCOMPARE(app.navigator()->top(), root);
    QCOMPARE(m_releases->requests.size(), 1);
    QTRY_VERIFY(!root->findChild<QObject *>(QStringLiteral("updateOfferWaiting")));
}

void TestUpdateDialog::oneOfferForARebuiltRoot() {
    TestApp app(*m_services, config());
    // The first check starts once the first frame is out; rebuilt before its answer, the
    // first check's view is gone and the second offers.
    QTRY_VERIFY(app.navigator()->hasShownFirstFrame());
    app.navigator()->rebuild();
    QVERIFY(waitForDialog(app, *m_releases, 2));
    // Both answers are on their way; a second dialog could only come from the first one.
    QTest::qWait(100);
    int shown = 0;
    for (auto *dialog : app.window()->findChildren<UpdateDialog *>())
        shown += dialog->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
}

void TestUpdateDialog::nothingOfferedAfterAFailure() {
    m_releases->replyWith({500, releaseDescription(QStringLiteral("2.7.0"), 10 * kSecondsPerDay)});
    ConsoleCapture console;
    TestApp app(*m_services, config());
    QVERIFY(!waitForDialog(app, *m_releases, 1));
    QVERIFY(console.finish().contains(QLatin1String("HTTP status 500")));
    QVERIFY(app.window()->findChildren<UpdateDialog *>().isEmpty());
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
