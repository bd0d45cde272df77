// What a screen reader finds on the screens, read in-process through the same accessibility
// interfaces the desktop's bridge reads (role, name, state, actions); the question before the
// Configure page's edits are dropped by a language change or by closing the window; and the
// tool's own texts in French and Chinese.

#include "accessibility.h"
#include "appfixture.h"
#include "base/messages.h"
#include "configurepage.h"
#include "db/devices.h"
#include "index.h"
#include "pages/diagnose/diagnosewidgets.h"
#include "pages/history/floatingoptions.h"
#include "pages/history/history.h"
#include "pages/history/historycontroller.h"
#include "pages/history/historytable.h"
#include "pages/profiles/profilemanager.h"
#include "pages/settings/settingspage.h"
#include "pages/setup/baselinereset.h"
#include "pages/setup/profilebar.h"
#include "pages/setup/unsavededits.h"
#include "pages/setup/wifiform.h"
#include "widgets/appdrawer.h"
#include "widgets/drawericon.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Every role, name and state check in this file goes through this lookup, so the tests see the
// interface a screen reader's bridge would be handed for the object rather than the widget's own
// properties.
QAccessibleInterface *accessible(QObject *object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Every interface under `root`, depth first.
QList<QAccessibleInterface *> descendants(QAccessibleInterface *root) {
    // Depth-first order: each child comes before its own subtree, so a root with children A
    // (holding A1) and B yields A, A1, B. A null root gives an empty list, and a null child is
    // skipped together with its subtree.
    QList<QAccessibleInterface *> found;
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child)
            continue;
        found.append(child);
        found.append(descendants(child));
    }
    return found;
}

void saveRecord(Store &store, const QString &udid, const QString &name) {
    // Two calls with different udids make two history records, since the date, model and address
    // are fixed and only the udid, the name and the "SN-" serial derived from the udid vary.
    Devices(store).saveDevice(DeviceRecord{
        QStringLiteral("default"), name, QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::LocalTime),
        udid, QStringLiteral("CU-720"), QStringLiteral("SN-") + udid,
        QStringLiteral("AA:BB:CC:00:00:01"), std::nullopt});
}

QMessageBox *unsavedQuestion(QWidget *window) {
    QMessageBox *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = window->findChild<QMessageBox *>(QStringLiteral("unsavedEditsQuestion"));
            return found && found->isVisible();
        },
        2000);
    return found && found->isVisible() ? found : nullptr;
}

// Leaves the process in English whatever a test chose.
struct EnglishAfterwards {
    // Runs even when a QVERIFY returns early from a test, so a failed check cannot leave the later
    // tests running in French or Chinese.
    ~EnglishAfterwards() { Messages::instance().setLanguage(QStringLiteral("en_US")); }
};

} // namespace

// Each private slot is a test that QTEST_MAIN runs in declaration order. initTestCase runs once
// before all of them, and a slot ending in _data supplies the rows that run its namesake once
// each.
class TestAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void applicationAnnouncedByDisplayName();
    void historyControlsReadAsWhatTheyAre();
    void historyRowToggledThroughTheInterface();
    void marksAndDividersHaveTheirRoles();
    void emptyFieldDoesNotReadAsItsPlaceholder();
    void destructiveConfirmationsFocusCancel();

    void closingAsksWhileEditsAreUnsaved_data();
    void closingAsksWhileEditsAreUnsaved();
    void languageChangeAsksWhileEditsAreUnsaved();

    void toolTextsFollowTheLanguage_data();
    void toolTextsFollowTheLanguage();
};

void TestAccess::initTestCase() {
    QApplication::setApplicationName(QStringLiteral("configuration-tool"));
    QApplication::setApplicationDisplayName(QStringLiteral("Norvessa Enterprise Configuration"));
    // The interface made before the tool's are installed must be replaced by them.
    QVERIFY(accessible(qApp));
    // Installing after the QVERIFY means a default application interface already existed.
    // applicationAnnouncedByDisplayName then shows that the installed interfaces take over from
    // it.
    installAccessibleInterfaces();
}

void TestAccess::applicationAnnouncedByDisplayName() {
    QAccessibleInterface *application = accessible(qApp);
    QVERIFY(application);
    QCOMPARE(application->role(), QAccessible::Application);
    QCOMPARE(application->text(QAccessible::Name),
             QStringLiteral("Norvessa Enterprise Configuration"));
    // The name that places the data folder stays as it is.
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("configuration-tool"));
}

void TestAccess::historyControlsReadAsWhatTheyAre() {
    TestApp app(closedHostPort(), testConfig());
    saveRecord(app.store(), QStringLiteral("u1"), QStringLiteral("Office 1"));
    saveRecord(app.store(), QStringLiteral("u2"), QStringLiteral("Office 2"));
    // The two records saved just before are the history screen's whole content, which is why the
    // table is expected to have exactly two rows.
    auto *screen = qobject_cast<History *>(app.navigator()->push(QStringLiteral("/history")));
    QVERIFY(screen);
    // Polled, because the table may only become visible once the push has been processed by the
    // event loop.
    QTRY_VERIFY(screen->table()->isVisible());

    // The select-all box is found by object identity anywhere under the window. A nameless column
    // header in its place would not match, and the QVERIFY2 would fail.
    const QList<QAccessibleInterface *> tree = descendants(accessible(app.window()));
    // The select-all box is a named check box in the tree, not a nameless column header.
    QAccessibleInterface *selectAll = nullptr;
    for (QAccessibleInterface *node : tree) {
        if (node->object() == screen->table()->selectAllBox())
            selectAll = node;
    }
    QVERIFY2(selectAll, "the select-all box is not in the accessibility tree");
    QCOMPARE(selectAll->role(), QAccessible::CheckBox);
    QCOMPARE(selectAll->text(QAccessible::Name), QStringLiteral("Select all"));
    QVERIFY(selectAll->state().checkable);
    QVERIFY(!selectAll->state().invisible);

    QAccessibleInterface *table = accessible(screen->table());
    QCOMPARE(table->role(), QAccessible::Table);
    QVERIFY(table->tableInterface());
    QCOMPARE(table->tableInterface()->rowCount(), 2);
    QStringList boxes;
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface *box = table->tableInterface()->cellAt(row, 0);
        QVERIFY(box);
        QCOMPARE(box->role(), QAccessible::CheckBox);
        QVERIFY(box->state().checkable);
        QVERIFY(!box->state().checked);
        QVERIFY(box->actionInterface());
        QVERIFY(box->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        QCOMPARE(box->parent(), table);
        // The check box is column 0, so its child index in row-major order is row times the column
        // count. With 5 columns, for example, row 1's box would be child 5.
        QCOMPARE(table->indexOfChild(box), row * table->tableInterface()->columnCount());
        boxes << box->text(QAccessible::Name);
        // The record's texts are cells, named by what they show.
        QAccessibleInterface *name = table->tableInterface()->cellAt(row, 2);
        QCOMPARE(name->role(), QAccessible::Cell);
        QVERIFY(name->text(QAccessible::Name).startsWith(QStringLiteral("Office ")));
    }
    // Sorted because the test does not fix the table's row order, only which names appear.
    boxes.sort();
    QCOMPARE(boxes,
             (QStringList{QStringLiteral("Select Office 1"), QStringLiteral("Select Office 2")}));

    // Selecting through the select-all box shows the action menu; its button is a push button.
    selectAll->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(screen->controller()->selected().size(), 2);
    auto *menu = screen->findChild<FloatingOptions *>();
    QVERIFY(menu && menu->isVisible());
    QAccessibleInterface *actions = accessible(menu->menuButton());
    QCOMPARE(actions->role(), QAccessible::Button);
    QCOMPARE(actions->text(QAccessible::Name), QStringLiteral("Actions"));
    QVERIFY(!actions->state().checkable);
    // Pressing through the action interface is the same path a screen reader takes. The menu must
    // open and show its first action button.
    actions->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(menu->isOpen());
    QVERIFY(menu->actionButtons().first()->isVisible());
}

void TestAccess::historyRowToggledThroughTheInterface() {
    TestApp app(closedHostPort(), testConfig());
    saveRecord(app.store(), QStringLiteral("u1"), QStringLiteral("Office 1"));
    auto *screen = qobject_cast<History *>(app.navigator()->push(QStringLiteral("/history")));
    QVERIFY(screen);
    QTRY_VERIFY(screen->table()->isVisible());
    // Row 0, column 0 is the check box of the only record.
    QAccessibleInterface *box = accessible(screen->table())->tableInterface()->cellAt(0, 0);
    QVERIFY(box);

    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(screen->controller()->isDeviceSelected(QStringLiteral("u1")));
    QVERIFY(box->state().checked);
    // With the single row selected, every row is selected, so the select-all box reads fully
    // checked.
    QCOMPARE(screen->table()->selectAllBox()->checkState(), Qt::Checked);

    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!screen->controller()->isDeviceSelected(QStringLiteral("u1")));
    QVERIFY(!box->state().checked);

    // Clearing the history takes the rows, and the cells made for them, away.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    screen->controller()->deleteSelected();
    QTRY_COMPARE(accessible(screen->table())->tableInterface()->rowCount(), 0);
    QCOMPARE(accessible(screen->table())->childCount(), 0);
}

void TestAccess::marksAndDividersHaveTheirRoles() {
    CheckMark passed(true);
    CheckMark failed(false);
    // Both marks are graphics, told apart only by their names "passed" and "failed".
    QCOMPARE(accessible(&passed)->role(), QAccessible::Graphic);
    QCOMPARE(accessible(&passed)->text(QAccessible::Name), QStringLiteral("passed"));
    QCOMPARE(accessible(&failed)->text(QAccessible::Name), QStringLiteral("failed"));

    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    int dividers = 0;
    for (QFrame *frame : form->findChildren<QFrame *>()) {
        // The exact class name keeps out QFrame subclasses such as labels and scroll areas. Only
        // plain frames drawn as a horizontal line count as dividers.
        if (qstrcmp(frame->metaObject()->className(), "QFrame") != 0 ||
            frame->frameShape() != QFrame::HLine)
            continue;
        ++dividers;
        QCOMPARE(accessible(frame)->role(), QAccessible::Separator);
    }
    // At least one divider has to be seen, or the role checks in the loop would have proved
    // nothing.
    QVERIFY(dividers > 0);
    // The page that scrolls (and takes the focus to scroll) is a named pane, its scroll bar
    // named by its direction.
    QAccessibleInterface *page = accessible(form->scrollArea());
    QCOMPARE(page->role(), QAccessible::Pane);
    QCOMPARE(page->text(QAccessible::Name), QStringLiteral("Configure page"));
    QCOMPARE(accessible(form->scrollArea()->verticalScrollBar())->text(QAccessible::Name),
             QStringLiteral("Vertical scroll bar"));
    // A frame that is not a line stays what it was.
    QFrame box;
    // A plain frame with a box shape is the control case: the separator role must come from the
    // line shape, not from being a QFrame.
    box.setFrameShape(QFrame::Box);
    QVERIFY(accessible(&box)->role() != QAccessible::Separator);
}

void TestAccess::emptyFieldDoesNotReadAsItsPlaceholder() {
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    QLineEdit *ssid = form->section<WifiForm>()->ssidField()->lineEdit();
    // The field must start empty, so that the Value check below tests the placeholder rather than
    // any typed text.
    QVERIFY(ssid->text().isEmpty());
    const QString hint = ssid->placeholderText();
    QVERIFY(!hint.isEmpty());

    QAccessibleInterface *field = accessible(ssid);
    QCOMPARE(field->role(), QAccessible::EditableText);
    // An empty field's value is empty, not the placeholder text.
    QCOMPARE(field->text(QAccessible::Value), QString());
    // The placeholder is read as a hint, never bare as if it were the field's content.
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("Hint: ") + hint);

    // A failed check is read in its place.
    form->section<WifiForm>()->ssidField()->setErrorText(QStringLiteral("invalid value"));
    // While an error text is set it replaces the hint in the description. Clearing it with an
    // empty string brings the "Hint: " form back.
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("invalid value"));
    form->section<WifiForm>()->ssidField()->setErrorText(QString());
    QCOMPARE(field->text(QAccessible::Description), QStringLiteral("Hint: ") + hint);
}

void TestAccess::destructiveConfirmationsFocusCancel() {
    // A plain window that is shown and active serves as the parent, so the dialog can itself
    // become active and its focus can be checked.
    QWidget window;
    window.resize(600, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto *dialog = new BaselineResetDialog(&window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy confirmed(dialog, &BaselineResetDialog::confirmed);
    dialog->open();
    QTRY_VERIFY(dialog->isActiveWindow());
    // The focus opens on Cancel, and Cancel is the default button, so both Enter and a screen
    // reader's first focus land on the harmless choice.
    QCOMPARE(QApplication::focusWidget(), dialog->cancelButton());
    QVERIFY(dialog->cancelButton()->isDefault());
    QVERIFY(!dialog->confirmButton()->isDefault());
    QVERIFY(accessible(dialog->cancelButton())->state().focused);
    // Enter does not reset the baseline.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(confirmed.count(), 0);
    QTRY_VERIFY(!dialog->isVisible());

    bool discarded = false;
    // The callback runs only when the edits are discarded, so keeping them must leave discarded
    // false.
    QMessageBox *question = askToDiscardEdits(&window, [&] { discarded = true; });
    QTRY_VERIFY(question->isVisible());
    auto *keep = question->findChild<QPushButton *>(QStringLiteral("keepEdits"));
    QVERIFY(keep);
    QTRY_COMPARE(QApplication::focusWidget(), keep);
    QCOMPARE(question->defaultButton(), keep);
    QTest::keyClick(keep, Qt::Key_Return);
    QVERIFY(!discarded);
}

void TestAccess::closingAsksWhileEditsAreUnsaved_data() {
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("discard");
    QTest::addColumn<bool>("closes");
    // Columns: whether the SSID is edited, whether Discard is chosen, and whether the window
    // should end up closed.
    QTest::newRow("no edits: closes at once") << false << false << true;
    QTest::newRow("edits kept: stays open") << true << false << false;
    QTest::newRow("edits discarded: closes") << true << true << true;
}

void TestAccess::closingAsksWhileEditsAreUnsaved() {
    QFETCH(bool, edit);
    QFETCH(bool, discard);
    QFETCH(bool, closes);
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    QVERIFY(!form->hasUnsavedEdits());
    QLineEdit *ssid = form->section<WifiForm>()->ssidField()->lineEdit();
    if (edit) {
        typeInto(ssid, QStringLiteral("Site"));
        QVERIFY(form->hasUnsavedEdits());
    }

    // close() returns false when the window refuses the close. Without edits it closes at once and
    // no question is asked.
    const bool closedAtOnce = app.window()->close();
    if (!edit) {
        QVERIFY(closedAtOnce);
        QVERIFY(!app.window()->isVisible());
        return;
    }
    QVERIFY(!closedAtOnce);
    QVERIFY(app.window()->isVisible());
    QMessageBox *question = unsavedQuestion(app.window());
    QVERIFY(question);
    // A second close while the question is up asks nothing more.
    QVERIFY(!app.window()->close());
    QCOMPARE(app.window()->findChildren<QMessageBox *>().size(), 1);

    QTest::mouseClick(question->findChild<QPushButton *>(discard ? QStringLiteral("discardEdits")
                                                                 : QStringLiteral("keepEdits")),
                      Qt::LeftButton);
    // Polled, because the window closes only after the click has been handled.
    QTRY_COMPARE(app.window()->isVisible(), !closes);
    if (!closes) {
        // The page and its edits are still there.
        QCOMPARE(ssid->text(), QStringLiteral("Site"));
        QVERIFY(form->hasUnsavedEdits());
    }
}

void TestAccess::languageChangeAsksWhileEditsAreUnsaved() {
    EnglishAfterwards english;
    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    QPointer<QLineEdit> ssid = form->section<WifiForm>()->ssidField()->lineEdit();
    typeInto(ssid, QStringLiteral("Site"));

    auto *settings =
        qobject_cast<SettingsPage *>(app.navigator()->push(QStringLiteral("/settings")));
    QVERIFY(settings);
    QComboBox *language = settings->languageBox();
    const int french = language->findData(QStringLiteral("fr_FR"));
    QVERIFY(french >= 0);

    // Kept: nothing changes, the drop-down shows English again.
    language->setCurrentIndex(french);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick, so the
    // signal is emitted by hand to act like one.
    Q_EMIT language->activated(french);
    QMessageBox *question = unsavedQuestion(app.window());
    QVERIFY(question);
    QCOMPARE(Messages::instance().language(), QStringLiteral("en_US"));
    // While the question is up, the language is unchanged and the drop-down is already set back to
    // English.
    QCOMPARE(language->currentData().toString(), QStringLiteral("en_US"));
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("keepEdits")),
                      Qt::LeftButton);
    // unsavedQuestion returns null once no visible question is left, so this polls until the box
    // has closed.
    QTRY_VERIFY(!unsavedQuestion(app.window()));
    QCOMPARE(Messages::instance().language(), QStringLiteral("en_US"));
    QVERIFY(ssid);
    QCOMPARE(ssid->text(), QStringLiteral("Site"));

    // Discarded: the language changes and the screens are made anew.
    language->setCurrentIndex(french);
    Q_EMIT language->activated(french);
    question = unsavedQuestion(app.window());
    QVERIFY(question);
    QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("discardEdits")),
                      Qt::LeftButton);
    QTRY_COMPARE(Messages::instance().language(), QStringLiteral("fr_FR"));
    QTRY_VERIFY(ssid.isNull());
}

void TestAccess::toolTextsFollowTheLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("French") << QStringLiteral("fr_FR");
    QTest::newRow("Chinese") << QStringLiteral("zh_Hans");
}

void TestAccess::toolTextsFollowTheLanguage() {
    QFETCH(QString, language);
    EnglishAfterwards restore;
    // The English texts of the tool's own keys that the language has another text for.
    const Messages::Table englishTable = Messages::instance().keys().value(QStringLiteral("en_US"));
    const Messages::Table table = Messages::instance().keys().value(language);
    QSet<QString> untranslated;
    for (auto it = englishTable.cbegin(); it != englishTable.cend(); ++it) {
        // Only the tool's own keys that the language translates to a different text are collected.
        // Keys missing from the translation, or with the same text in both languages, stay out so
        // that they cannot cause false finds.
        if (it.key().startsWith(QLatin1String("/tool/")) && table.contains(it.key()) &&
            table.value(it.key()) != it.value())
            untranslated.insert(it.value());
    }
    // These four keys must be in the set. Otherwise the screens checked below could pass only
    // because the set was missing their texts.
    for (const char *key : {"/tool/drawer/open_menu", "/tool/main/disconnect",
                            "/tool/profiles/title", "/tool/profiles/button/save_as"})
        QVERIFY2(untranslated.contains(englishTable.value(QLatin1String(key))), key);

    auto englishIn = [&](QWidget *root) {
        QStringList found;
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        // findChildren leaves out the root itself, so it is added to have its name, tool tip and
        // title checked too.
        widgets.prepend(root);
        for (QWidget *widget : widgets) {
            // Screens made before the change wait hidden for their deletion.
            if (!widget->isVisible())
                continue;
            QStringList texts{widget->accessibleName(), widget->toolTip(), widget->windowTitle()};
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts << button->text();
            if (auto *combo = qobject_cast<QComboBox *>(widget)) {
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
            }
            // Each hit is recorded with the widget's class name, so a failure message shows which
            // kind of widget still shows English.
            for (const QString &text : texts) {
                if (untranslated.contains(text))
                    found << QStringLiteral("%1 (%2)").arg(text, widget->metaObject()->className());
            }
        }
        return found;
    };

    LoopbackMonitor monitor(monitorWith("AV-410", "3.1.2", true, nullptr));
    TestApp app(monitor.server.hostPort(), testConfig());
    // As the settings screen changes the language: every screen made anew.
    QPointer<QWidget> before = app.root();
    Messages::instance().setLanguage(language);
    // Changing the language alone does not redo the screens. The rebuild makes them anew, as the
    // settings screen does after a change.
    app.navigator()->rebuild();
    QTRY_VERIFY(before.isNull());
    QCOMPARE(Messages::instance().language(), language);
    // The connection screen with its drawer button and the profile for the next monitors.
    QTRY_VERIFY(app.current() && app.current()->isVisible());
    // Waits for the drawer button, so that its texts are on screen when the window is read.
    QTRY_VERIFY(app.window()->findChild<DrawerIcon *>());
    QStringList english = englishIn(app.window());
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u"; ")));

    // The main screen with the Configure page's profile buttons.
    SetupFormBuild *form = openConfigure(app);
    QVERIFY(form);
    // An unlink button shows that the current screen is the main screen, whose texts, together
    // with the Configure page's, are read next.
    QVERIFY(app.currentAs<Index>()->unlinkButton());
    english = englishIn(app.window());
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u"; ")));

    // The profile manager.
    QWidget *manager = app.navigator()->push(QStringLiteral("/profiles"));
    QVERIFY(qobject_cast<ProfileManager *>(manager));
    // Only the profile manager's own widgets are read here, because the screens under it were
    // already checked.
    english = englishIn(manager);
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u"; ")));
}

// Creates the application object and runs every private slot of TestAccess in order.
QTEST_MAIN(TestAccess)
#include "tst_access.moc"
