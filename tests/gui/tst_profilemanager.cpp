// The profile manager, opened from the drawer without a monitor: its list, rename (with the
// profile's secrets moved in the secret service), delete (asked first, Cancel the default),
// export and import; the profile for the next monitors, which follows a rename, goes with a
// delete and is remembered from one run to the next. And the list of the Apply profile dialog,
// which the manager shares, chosen with the mouse.

#include "appfixture.h"
#include "base/messages.h"
#include "memoryvault.h"
#include "pages/connect/noconnected.h"
#include "pages/profiles/profilemanager.h"
#include "pages/setup/profiledialogs.h"
#include "profiles/profilefile.h"
#include "profiles/profiles.h"
#include "widgets/appdrawer.h"
#include "widgets/formfield.h"
#include "widgets/theme.h"
#include "widgets/titlebar.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives the profile manager screen and the Apply profile list dialog through TestApp as a user
// would, by clicking, pressing keys and pressing through accessibility, then checks the profile
// store, the in-memory vault, the controller's next profile and the persisted Settings. The
// helpers build profiles, open the manager from the drawer, find dialogs and read the list. Each
// test seeds profiles with Profiles(app.store()) before opening the manager, so the screen lists
// them when it is built. Dialogs and some store changes arrive after the triggering event, so they
// are polled with qWaitFor or the QTRY macros. annexSecrets is what the vault holds under "Annex",
// and rename and delete tests compare against it to see whether that entry moved, stayed or went.
const ProfileSecrets annexSecrets{
    QStringLiteral("wifi-Secret-9"), {}, QStringLiteral("broker-Secret-7"), {}};

// A profile carrying one shared setting, so that what a rename keeps can be seen.
Profile profileNamed(const QString &name, const QString &text = QStringLiteral("Site")) {
    // Starts with no values and fills in at most one, so two calls with the same name and text
    // give equal profiles, which the rename tests use to show that values survive.
    Profile profile{name, {}};
    for (const ProfileSetting &setting : profileSettings()) {
        // Only the first Text-typed setting takes `text`, and the break stops there; if
        // profileSettings() has none, the profile stays empty.
        if (setting.type == ValueType::Text) {
            profile.values.insert(setting.key, StoredValue(text));
            break;
        }
    }
    return profile;
}

// Presses `button` the way a screen reader does.
void pressByAccessibility(QAbstractButton *button) {
    // A failed QVERIFY here only returns from this helper: the press is skipped, and the calling
    // test goes on, already marked as failed.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    QVERIFY(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Clicks the row `text` of `list` with the mouse, with `modifiers` held.
void clickRow(QListWidget *list, const QString &text,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Exact match, so the whole row text must equal `text`; if names repeat, the first match is
    // clicked.
    const auto found = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    // A QListWidget takes mouse events on its viewport, so the click goes there, at the centre of
    // the row's rectangle in viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(found.first()).center());
}

// Polls with QTest::qWaitFor's default timeout until some Dialog child of `window` is visible; if
// several are visible, the last one found is kept. Gives nullptr on timeout.
template <typename Dialog> Dialog *openDialog(QWidget *window) {
    Dialog *open = nullptr;
    const bool opened = QTest::qWaitFor([&] {
        for (auto *dialog : window->findChildren<Dialog *>())
            if (dialog->isVisible())
                open = dialog;
        return open != nullptr;
    });
    return opened ? open : nullptr;
}

// Opens the profile manager from the drawer of the connection screen, as a user does.
ProfileManager *openManager(TestApp &app) {
    // Works only from the connection screen; any other current screen gives nullptr.
    auto *screen = app.currentAs<NoConnected>();
    if (!screen)
        return nullptr;
    // With a zero slide duration the drawer is open at once, so its entries can be clicked without
    // waiting for an animation.
    screen->drawer()->setSlideDuration(0ms);
    // The title bar's leading button opens the drawer.
    QTest::mouseClick(screen->titleBar()->leading(), Qt::LeftButton);
    // The entry is found by its visible text; if none matches, nothing is clicked, the top screen
    // is not a manager and the cast below yields nullptr.
    for (auto *entry : screen->drawer()->findChildren<QPushButton *>()) {
        if (entry->isVisible() && entry->text() == QLatin1String("Profiles")) {
            QTest::mouseClick(entry, Qt::LeftButton);
            break;
        }
    }
    return qobject_cast<ProfileManager *>(app.navigator()->top());
}

// Row texts in display order. Saving "Warehouse" then "Annex" lists them as Annex, Warehouse,
// which the tests compare against.
QStringList listed(ProfileManager *manager) {
    QStringList names;
    for (int row = 0; row < manager->panel()->list()->count(); ++row)
        names << manager->panel()->list()->item(row)->text();
    return names;
}

} // namespace

class TestProfileManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Messages are set to English so the tests can compare exact texts.
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void listDialogChosenWithMouse();
    void openedFromDrawerWithoutMonitor();
    void renameMovesSecrets_data();
    void renameMovesSecrets();
    void renameNeverReplaces();
    void deleteAsksFirst();
    void exportAndImport();
    void nextProfileRememberedAcrossRuns();
    void connectionScreenFollowsManager();
};

void TestProfileManager::listDialogChosenWithMouse() {
    TestApp app(closedHostPort(), testConfig());
    for (const char *name : {"Annex", "Barn", "Cellar"})
        Profiles(app.store()).save(profileNamed(QString::fromLatin1(name)));
    // The dialog is built directly, with no parent, and shown as its own window; it must be
    // exposed before mouse clicks can land on it.
    ProfileListDialog dialog(app.store(), nullptr, pickProfilePath);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The first row, in sorted order, is chosen as soon as the dialog opens.
    QCOMPARE(dialog.chosen(), QStringLiteral("Annex"));

    // A click on another row chooses it, and what applies to a chosen profile stays usable.
    clickRow(dialog.list(), QStringLiteral("Barn"));
    QCOMPARE(dialog.chosen(), QStringLiteral("Barn"));
    QVERIFY(dialog.applyButton()->isEnabled());
    QVERIFY(dialog.exportButton()->isEnabled());

    // Ctrl+click on the chosen row leaves nothing chosen: nothing to apply or export.
    clickRow(dialog.list(), QStringLiteral("Barn"), Qt::ControlModifier);
    QCOMPARE(dialog.chosen(), QString());
    QVERIFY(!dialog.applyButton()->isEnabled());
    QVERIFY(!dialog.exportButton()->isEnabled());

    clickRow(dialog.list(), QStringLiteral("Cellar"));
    QVERIFY(dialog.applyButton()->isEnabled());
    // Apply accepts the dialog, and chosen() still gives the last clicked row.
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosen(), QStringLiteral("Cellar"));
}

void TestProfileManager::openedFromDrawerWithoutMonitor() {
    TestApp app(closedHostPort(), testConfig());
    for (const char *name : {"Warehouse", "Annex"})
        Profiles(app.store()).save(profileNamed(QString::fromLatin1(name)));
    ProfileManager *manager = openManager(app);
    QVERIFY(manager);
    // No device is connected, so the manager is reachable without a monitor.
    QVERIFY(!app.controller.device());
    QCOMPARE(manager->titleBar()->title(), QStringLiteral("Profiles"));
    QCOMPARE(listed(manager), QStringList({"Annex", "Warehouse"}));
    QCOMPARE(manager->panel()->list()->accessibleName(), QStringLiteral("Saved profiles"));
    for (QPushButton *button :
         {manager->renameButton(), manager->deleteButton(), manager->panel()->exportButton(),
          manager->panel()->importButton()}) {
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        // Each of the four buttons must have a non-empty accessible name.
        QVERIFY(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());
    }

    // Without any profile: nothing to rename, delete or export; import stays.
    Profiles(app.store()).remove(QStringLiteral("Annex"));
    Profiles(app.store()).remove(QStringLiteral("Warehouse"));
    // The manager is closed and opened again so that the new screen lists the emptied store.
    manager->closeScreen();
    manager = openManager(app);
    QVERIFY(manager);
    QVERIFY(listed(manager).isEmpty());
    QVERIFY(!manager->renameButton()->isEnabled());
    QVERIFY(!manager->deleteButton()->isEnabled());
    QVERIFY(!manager->panel()->exportButton()->isEnabled());
    QVERIFY(manager->panel()->importButton()->isEnabled());
    // With nothing listed, the status reports that there is no profile.
    QVERIFY(manager->panel()->status()->text().startsWith(QStringLiteral("No profile")));
}

void TestProfileManager::renameMovesSecrets_data() {
    // "unavailable" keeps a vault object marked as unavailable; "none" leaves the context with no
    // vault at all.
    QTest::addColumn<QString>("vault"); // "available", "unavailable" or "none"

    QTest::newRow("secret service") << "available";
    QTest::newRow("secret service unavailable") << "unavailable";
    QTest::newRow("no secret service at all") << "none";
}

void TestProfileManager::renameMovesSecrets() {
    QFETCH(QString, vault);

    MemoryVault memory;
    // The secrets are stored under the old name before the rename.
    memory.entries.insert(QStringLiteral("Annex"), annexSecrets);
    memory.available = vault == QLatin1String("available");
    TestApp app(closedHostPort(), testConfig());
    app.context.vault = vault == QLatin1String("none") ? nullptr : &memory;
    Profiles(app.store()).save(profileNamed(QStringLiteral("Annex"), QStringLiteral("Annex net")));
    Profiles(app.store()).save(profileNamed(QStringLiteral("Barn")));
    // Annex is the profile for the next monitors, so the test can see that choice follow the
    // rename.
    app.controller.setNextProfile(QStringLiteral("Annex"));

    ProfileManager *manager = openManager(app);
    QVERIFY(manager);
    // Rename acts on the chosen row, so Annex is clicked first.
    clickRow(manager->panel()->list(), QStringLiteral("Annex"));
    pressByAccessibility(manager->renameButton());
    auto *dialog = openDialog<ProfileNameDialog>(app.window());
    QVERIFY(dialog);
    QCOMPARE(dialog->nameEdit()->text(), QStringLiteral("Annex"));
    // The same name is no rename.
    QVERIFY(!dialog->saveButton()->isEnabled());
    // selectAll makes the typed keys replace the prefilled name instead of appending to it.
    dialog->nameEdit()->selectAll();
    // Leading and trailing spaces are trimmed: "  North annex " is saved as "North annex".
    QTest::keyClicks(dialog->nameEdit(), QStringLiteral("  North annex "));
    QVERIFY(dialog->saveButton()->isEnabled());
    QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Rename"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

    const QString renamed = QStringLiteral("North annex");
    // QTRY because the rename finishes after the dialog closes; names come back sorted, Barn
    // before North annex.
    QTRY_COMPARE(Profiles(app.store()).names(), QStringList({"Barn", renamed}));
    QTRY_VERIFY(manager->panel()->status()->text().startsWith(QStringLiteral("Renamed")));
    // Read once after it changed, then compared separately for each vault case.
    const QString status = manager->panel()->status()->text();
    QCOMPARE(manager->panel()->chosen(), renamed);
    Profile expected = profileNamed(renamed, QStringLiteral("Annex net"));
    // Equal to a fresh profile with the new name and the old text: only the name changed.
    QCOMPARE(*Profiles(app.store()).get(renamed), expected);
    // The profile for the next monitors follows, in this run and the next.
    QCOMPARE(app.controller.nextProfile(), renamed);
    QCOMPARE(Settings(app.store()).getNextProfile(), renamed);

    // The "none" row checks only the store and the next profile, not the vault or the status.
    if (vault == QLatin1String("available")) {
        QTRY_VERIFY(!memory.entries.contains(QStringLiteral("Annex")));
        QCOMPARE(memory.entries.value(renamed), annexSecrets);
        QCOMPARE(status, QStringLiteral("Renamed \u201cAnnex\u201d to \u201cNorth annex\u201d."));
    } else if (vault == QLatin1String("unavailable")) {
        // Nothing could be moved, and the installer is told so.
        QCOMPARE(memory.entries.value(QStringLiteral("Annex")), annexSecrets);
        QVERIFY(!memory.entries.contains(renamed));
        QVERIFY2(status.contains(QStringLiteral("No secret service")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("type them")), qPrintable(status));
    }
}

void TestProfileManager::renameNeverReplaces() {
    MemoryVault memory;
    memory.entries.insert(QStringLiteral("Annex"), annexSecrets);
    memory.entries.insert(QStringLiteral("Barn"),
                          ProfileSecrets{QStringLiteral("barn"), {}, {}, {}});
    TestApp app(closedHostPort(), testConfig());
    app.context.vault = &memory;
    Profiles(app.store()).save(profileNamed(QStringLiteral("Annex"), QStringLiteral("a")));
    Profiles(app.store()).save(profileNamed(QStringLiteral("Barn"), QStringLiteral("b")));
    ProfileManager *manager = openManager(app);
    QVERIFY(manager);
    // Called directly with a name that already exists.
    manager->rename(QStringLiteral("Annex"), QStringLiteral("Barn"));
    // A short wait lets any deferred work run before checking that nothing changed.
    QTest::qWait(50);
    const QString status = manager->panel()->status()->text();
    QVERIFY2(status.contains(QStringLiteral("already exists")), qPrintable(status));
    // Barn keeps its own value "b", Annex is still there, and both vault entries are untouched.
    QCOMPARE(*Profiles(app.store()).get(QStringLiteral("Barn")),
             profileNamed(QStringLiteral("Barn"), QStringLiteral("b")));
    QVERIFY(Profiles(app.store()).contains(QStringLiteral("Annex")));
    QCOMPARE(memory.entries.value(QStringLiteral("Barn")).wifiPassword, QStringLiteral("barn"));
    QCOMPARE(memory.entries.value(QStringLiteral("Annex")), annexSecrets);
}

void TestProfileManager::deleteAsksFirst() {
    MemoryVault memory;
    memory.entries.insert(QStringLiteral("Annex"), annexSecrets);
    TestApp app(closedHostPort(), testConfig());
    // The focus checks below need an active window.
    QVERIFY(app.activate());
    app.context.vault = &memory;
    Profiles(app.store()).save(profileNamed(QStringLiteral("Annex")));
    Profiles(app.store()).save(profileNamed(QStringLiteral("Barn")));
    app.controller.setNextProfile(QStringLiteral("Annex"));
    ProfileManager *manager = openManager(app);
    QVERIFY(manager);
    // The next profile, Annex, is the row chosen when the manager opens.
    QCOMPARE(manager->panel()->chosen(), QStringLiteral("Annex"));

    // The Delete key of the list asks; Enter answers with the default, Cancel.
    manager->panel()->list()->setFocus();
    QTest::keyClick(manager->panel()->list(), Qt::Key_Delete);
    auto *box = openDialog<QMessageBox>(app.window());
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("\u201cAnnex\u201d")));
    // Cancel is both the default button and the focused one, so Return answers Cancel and nothing
    // is deleted.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
    QTRY_COMPARE(QApplication::focusWidget(), box->button(QMessageBox::Cancel));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!box->isVisible());
    QCOMPARE(Profiles(app.store()).names(), QStringList({"Annex", "Barn"}));

    // Asked again and confirmed: the profile, its secrets and the choice for the next monitors
    // go.
    pressByAccessibility(manager->deleteButton());
    box = openDialog<QMessageBox>(app.window());
    QVERIFY(box);
    // The confirming button is found by its object name.
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("confirmDeleteButton")),
                      Qt::LeftButton);
    // The store changes by the time the click returns, while the vault entry is awaited with QTRY.
    QCOMPARE(Profiles(app.store()).names(), QStringList({"Barn"}));
    QTRY_VERIFY(memory.entries.isEmpty());
    QCOMPARE(app.controller.nextProfile(), QString());
    QCOMPARE(Settings(app.store()).getNextProfile(), QString());
    QCOMPARE(listed(manager), QStringList({"Barn"}));
    QCOMPARE(manager->panel()->status()->text(),
             QStringLiteral("Deleted the profile \u201cAnnex\u201d."));
}

void TestProfileManager::exportAndImport() {
    TestApp app(closedHostPort(), testConfig());
    Profiles(app.store()).save(profileNamed(QStringLiteral("Annex"), QStringLiteral("annex")));
    ProfileManager *manager = openManager(app);
    QVERIFY(manager);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("annex.json"));
    QString offered;
    // Stands in for the file dialog: records the suggested name and gives `path` when saving, or
    // an empty path when opening.
    manager->setPickPath([&](QWidget *, bool forSaving, const QString &suggested) {
        offered = suggested;
        return forSaving ? path : QString();
    });
    QTest::mouseClick(manager->panel()->exportButton(), Qt::LeftButton);
    // The suggested file name is the profile name plus ".json".
    QCOMPARE(offered, QStringLiteral("Annex.json"));
    QVERIFY2(manager->panel()->status()->text().startsWith(QStringLiteral("Exported")),
             qPrintable(manager->panel()->status()->text()));

    // The file, under another name, imported again.
    Profile other = readProfileFile(path);
    // The exported file reads back as a profile equal to the saved one.
    QCOMPARE(other, profileNamed(QStringLiteral("Annex"), QStringLiteral("annex")));
    other.name = QStringLiteral("Copy of annex");
    const QString second = dir.filePath(QStringLiteral("copy.json"));
    // Written under another name so the import adds a second profile instead of asking to replace
    // Annex.
    writeProfileFile(second, other);
    manager->setPickPath(
        [&](QWidget *, bool forSaving, const QString &) { return forSaving ? QString() : second; });
    QTest::mouseClick(manager->panel()->importButton(), Qt::LeftButton);
    QCOMPARE(listed(manager), QStringList({"Annex", "Copy of annex"}));
    // The imported profile becomes the chosen row.
    QCOMPARE(manager->panel()->chosen(), QStringLiteral("Copy of annex"));
    QVERIFY(manager->panel()->status()->text().startsWith(QStringLiteral("Imported")));
}

void TestProfileManager::nextProfileRememberedAcrossRuns() {
    // Three apps run in turn on the same FakePlatform, so its store carries from one run to the
    // next; each scope destroys its app before the next one starts.
    FakePlatform platform;
    // Writes the store before any app starts.
    seedStore(platform, [](Store &store) {
        Settings(store).acceptEula();
        Profiles(store).save(profileNamed(QStringLiteral("Annex")));
        Profiles(store).save(profileNamed(QStringLiteral("Barn")));
    });
    {
        TestApp app(platform, testConfig());
        auto *screen = app.currentAs<NoConnected>();
        QVERIFY(screen);
        QComboBox *box = screen->profileField()->comboBox();
        const int barn = box->findText(QStringLiteral("Barn"));
        // Index 0 holds "None", so Barn must come later.
        QVERIFY(barn > 0);
        box->setCurrentIndex(barn);
        // setCurrentIndex does not emit activated, which QComboBox emits only for user choices, so
        // it is emitted by hand to act as one.
        Q_EMIT box->activated(barn);
        QCOMPARE(app.controller.nextProfile(), QStringLiteral("Barn"));
    }
    {
        TestApp app(platform, testConfig());
        QCOMPARE(app.controller.nextProfile(), QStringLiteral("Barn"));
        auto *screen = app.currentAs<NoConnected>();
        QVERIFY(screen);
        QCOMPARE(screen->profileField()->comboBox()->currentText(), QStringLiteral("Barn"));
        // "None" is remembered as well.
        screen->profileField()->comboBox()->setCurrentIndex(0);
        Q_EMIT screen->profileField()->comboBox()->activated(0);
    }
    TestApp app(platform, testConfig());
    QCOMPARE(app.controller.nextProfile(), QString());
    QCOMPARE(app.currentAs<NoConnected>()->profileField()->comboBox()->currentText(),
             QStringLiteral("None"));
}

void TestProfileManager::connectionScreenFollowsManager() {
    TestApp app(closedHostPort(), testConfig());
    Profiles(app.store()).save(profileNamed(QStringLiteral("Annex")));
    Profiles(app.store()).save(profileNamed(QStringLiteral("Barn")));
    // Made while both profiles are saved, with Annex chosen.
    app.navigator()->rebuild();
    auto *screen = app.currentAs<NoConnected>();
    // choose() returns true only when the option exists.
    QVERIFY(screen->profileField()->choose(QStringLiteral("Annex")));
    QCOMPARE(app.controller.nextProfile(), QStringLiteral("Annex"));

    ProfileManager *manager = openManager(app);
    QVERIFY(manager);
    manager->rename(QStringLiteral("Annex"), QStringLiteral("Annex 2"));
    QTRY_COMPARE(Profiles(app.store()).names(), QStringList({"Annex 2", "Barn"}));
    // Closing the manager returns to the connection screen; the wait lasts until the field is
    // shown again.
    manager->closeScreen();
    QTRY_VERIFY(screen->profileField()->isVisible());
    QComboBox *box = screen->profileField()->comboBox();
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    // "None" first, then the names in order; the renamed profile stays selected.
    QCOMPARE(offered, QStringList({"None", "Annex 2", "Barn"}));
    QCOMPARE(box->currentText(), QStringLiteral("Annex 2"));

    manager = openManager(app);
    QVERIFY(manager);
    // remove() is called directly, without the confirmation.
    manager->remove(QStringLiteral("Annex 2"));
    manager->closeScreen();
    QTRY_VERIFY(screen->profileField()->isVisible());
    // Only "None" and Barn are left, and the choice falls back to "None".
    QCOMPARE(screen->profileField()->comboBox()->count(), 2);
    QCOMPARE(screen->profileField()->comboBox()->currentText(), QStringLiteral("None"));
}

QTEST_MAIN(TestProfileManager)
#include "tst_profilemanager.moc"
