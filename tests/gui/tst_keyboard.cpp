// Keys a keyboard user relies on: Enter presses the focused button outside dialogs as Space
// does, while in a dialog it keeps the dialog's meaning; Ctrl+S presses "Configure Device"
// while the Configure tab shows.

#include "base/messages.h"
#include "configurepage.h"
#include "pages/setup/profiledialogs.h"
#include "pages/setup/wifiform.h"
#include "profiles/profiles.h"
#include "screen.h"
#include "widgets/appdrawer.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QListWidget>
#include <QtTest>

using Json = nlohmann::ordered_json;

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void enterInDialogKeepsDefaultButton();
    void saveKeyPressesConfigureDevice();
};

void TestKeyboard::enterPressesFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void TestKeyboard::enterPressesFocusedButton() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    TestApp app(closedHostPort(), testConfig());
    QVERIFY(app.activate());
    auto *screen = app.currentAs<NoConnected>();
    QVERIFY(screen);
    screen->drawer()->setSlideDuration(0ms);

    // The menu button, a tool button in the title bar, opens the drawer.
    QWidget *menu = screen->titleBar()->leading();
    menu->setFocus();
    QTest::keyClick(menu, Qt::Key(key), modifiers);
    QVERIFY(screen->drawer()->isOpen());

    // The drawer has the keyboard on History, a push button: it opens the history.
    auto *entry = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("History"));
    QTest::keyClick(entry, Qt::Key(key), modifiers);
    QCOMPARE(app.navigator()->routes(), QStringList{QStringLiteral("/history")});

    // The history's back button closes it again.
    auto *history = qobject_cast<Screen *>(app.navigator()->top());
    QVERIFY(history);
    QWidget *back = history->titleBar()->leading();
    back->setFocus();
    QTest::keyClick(back, Qt::Key(key), modifiers);
    QTRY_VERIFY(app.navigator()->routes().isEmpty());

    // Configure itself, the button of the connection screen, starts an attempt.
    QWidget *configure = screen->connectButton()->button();
    configure->setFocus();
    QTest::keyClick(configure, Qt::Key(key), modifiers);
    QVERIFY(screen->connectButton()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->connectButton()->busy(), 10000);
}

void TestKeyboard::enterInDialogKeepsDefaultButton() {
    TestApp app(closedHostPort(), testConfig());
    QVERIFY(app.activate());
    Profiles(app.store()).save(Profile{QStringLiteral("Annex"), {}});
    int picked = 0;
    auto *dialog = new ProfileListDialog(
        app.store(), nullptr,
        [&](QWidget *, bool, const QString &) {
            ++picked;
            return QString();
        },
        app.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Export has the keyboard, but Enter in a dialog is the dialog's: it applies the profile.
    dialog->exportButton()->setFocus();
    QTest::keyClick(dialog->exportButton(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(picked, 0);
}

void TestKeyboard::saveKeyPressesConfigureDevice() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    QVERIFY(app.activate());
    auto *screen = app.currentAs<NoConnected>();
    QTest::mouseClick(screen->connectButton()->button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.currentAs<Index>(), 10000);
    auto *index = app.currentAs<Index>();

    // On Device Details there is nothing to save.
    QTest::keySequence(app.window(), QKeySequence::Save);
    QTest::qWait(100);
    QVERIFY(monitor.sent("dconfig").isEmpty());

    index->setSelected(Index::ConfigureTab);
    auto *setup = qobject_cast<SetupForm *>(index->page(Index::ConfigureTab));
    QVERIFY(setup);
    QTRY_VERIFY_WITH_TIMEOUT(setup->form(), 10000);
    SetupFormBuild *form = setup->form();
    auto *wifi = form->section<WifiForm>();
    typeInto(wifi->ssidField()->lineEdit(), QStringLiteral("Site"));
    typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("s3cret"));
    // The keyboard is still in the password field: what it holds is saved too.
    QVERIFY(wifi->passwordField()->lineEdit()->hasFocus());
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Save);
    QVERIFY(form->saveForm()->busy());
    // Pressed again while saving: nothing more.
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Save);
    QTRY_COMPARE_WITH_TIMEOUT(app.notice(), QStringLiteral("Your device has been configured."),
                              5000);
    QCOMPARE(monitor.sent("dconfig").size(), 1);
    const Json network = monitor.sent("dconfig").first()["dwifi"]["networks"][0];
    QCOMPARE(network["ssid"], Json("Site"));
    QTRY_VERIFY(app.currentAs<NoConnected>());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
