/*
 * Shows the saved profiles through ProfileListPanel, with rename and delete buttons next to the
 * panel's own export and import buttons. A rename goes from the name dialog to rename(), which
 * checks the new name, and then to runRename. runRename copies the secrets to the new name first,
 * saves the profile under it, removes the old profile, drops the old secrets and, if needed,
 * points the controller's next profile at the new name. A delete is confirmed in a message box and
 * then done at once by remove(). m_running turns away any new rename or delete while a rename is
 * waiting on the vault. Store errors are reported as crashes and shown in the panel's status line.
 */
#include "profilemanager.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/foreigntext.h"
#include "base/messages.h"
#include "db/store.h"
#include "pages/setup/profiletext.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"
#include "states.h"
#include "widgets/desktopview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <exception>

namespace {

// Runs on by itself: nothing waits for it, and it touches no widget.
QCoro::Task<> forgetSecrets(SecretVault &vault, QString name) {
    // The name lives by value in the coroutine frame, so it stays valid across this wait after the
    // caller has moved on. The vault's result is not looked at.
    co_await vault.remove(name);
}

} // namespace

// The panel gets the store, the vault and pickProfilePath. The export and import buttons come from
// the panel and are added to this screen's button row.
ProfileManager::ProfileManager(AppContext &context, QWidget *parent)
    : Screen(context, msg(QStringLiteral("/tool/profiles/title")), parent)
    , m_panel(new ProfileListPanel(*context.store, context.vault, pickProfilePath))
    , m_rename(new QPushButton(msg(QStringLiteral("/tool/profiles/button/rename"))))
    , m_delete(new QPushButton(msg(QStringLiteral("/tool/profiles/button/delete")))) {
    setObjectName(QStringLiteral("profileManager"));

    auto *intro = new QLabel(msg(QStringLiteral("/tool/profiles/intro")));
    intro->setObjectName(QStringLiteral("profileManagerIntro"));
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);

    m_rename->setObjectName(QStringLiteral("renameProfileButton"));
    m_rename->setAccessibleName(msg(QStringLiteral("/tool/profiles/rename_profile")));
    m_delete->setObjectName(QStringLiteral("deleteProfileButton"));
    m_delete->setAccessibleName(msg(QStringLiteral("/tool/profiles/delete_profile")));
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    // All four buttons get the same secondary look and pointing cursor.
    for (QPushButton *button :
         {m_rename, m_delete, m_panel->exportButton(), m_panel->importButton()}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("role", QStringLiteral("secondary"));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(intro);
    column->addWidget(m_panel, 1);
    column->addLayout(buttons);
    body()->addWidget(new DesktopView(content, 24), 1);

    connect(m_rename, &QPushButton::clicked, this, &ProfileManager::startRename);
    connect(m_delete, &QPushButton::clicked, this, &ProfileManager::startDelete);
    connect(m_panel, &ProfileListPanel::chosenChanged, this, &ProfileManager::updateButtons);
    // The keys of a file manager: F2 renames, Delete deletes the chosen profile.
    auto *renameKey = new QShortcut(QKeySequence(Qt::Key_F2), m_panel->list());
    // WidgetShortcut makes each key fire only while the profile list has focus, so Delete typed
    // elsewhere never removes a profile.
    renameKey->setContext(Qt::WidgetShortcut);
    connect(renameKey, &QShortcut::activated, this, &ProfileManager::startRename);
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_panel->list());
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &ProfileManager::startDelete);

    // The buttons start disabled unless a profile is already chosen. Focus given to the screen
    // goes to the list, where the shortcuts work.
    updateButtons();
    setFocusProxy(m_panel->list());
}

void ProfileManager::updateButtons() {
    const bool any = !m_panel->chosen().isEmpty();
    m_rename->setEnabled(any);
    m_delete->setEnabled(any);
}

// Ignored when no profile is chosen or a rename is still running. The old name is captured now, so
// choosing another profile while the dialog is open does not change which one is renamed.
void ProfileManager::startRename() {
    const QString name = m_panel->chosen();
    if (name.isEmpty() || m_running)
        return;
    auto *dialog = new ProfileNameDialog(name, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog, name] { rename(name, dialog->name()); });
    dialog->open();
}

// An empty or unchanged name does nothing, and a name with a problem shows that problem as an
// error. If the lookup throws, the error is reported and taken stays false, so the rename goes on.
void ProfileManager::rename(const QString &from, const QString &to) {
    if (m_running || to.isEmpty() || to == from)
        return;
    if (const QString problem = profileNameProblem(to); !problem.isEmpty()) {
        m_panel->setStatus(problem, true);
        return;
    }
    bool taken = false;
    try {
        taken = Profiles(*m_context.store).contains(to);
    } catch (...) {
        reportCrash(std::current_exception());
    }
    // Renaming over another profile would lose it and its secrets: the installer deletes it
    // first if that is what is meant.
    if (taken) {
        m_panel->setStatus(msg(QStringLiteral("/tool/profiles/name_taken"),
                               {{QStringLiteral("a"), quotedProfileName(to)}}),
                           true);
        return;
    }
    // The task is started and not awaited; the QPointer is how it learns later whether the screen
    // still exists.
    runRename(QPointer<ProfileManager>(this), from, to);
}

// from and to are taken by value, so they outlive the caller's strings across the waits below.
QCoro::Task<> ProfileManager::runRename(QPointer<ProfileManager> screen, QString from, QString to) {
    // The context outlives every screen; after a wait only the pointer says whether the screen
    // is still there. Once something has changed the rename runs to its end regardless.
    AppContext &context = screen->m_context;
    Store &store = *context.store;
    SecretVault *vault = context.vault;
    QPointer<AppController> controller = context.controller;

    // The profile is read before anything is marked running. A read error, or a profile that is no
    // longer saved, ends the rename with nothing changed; in the second case the list is reloaded
    // as well.
    std::optional<Profile> profile;
    try {
        profile = Profiles(store).get(from);
    } catch (...) {
        reportCrash(std::current_exception());
        screen->m_panel->setStatus(
            msg(QStringLiteral("/tool/profiles/unreadable"),
                {{QStringLiteral("a"), quotedProfileName(from)},
                 {QStringLiteral("b"), profileErrorText(std::current_exception())}}),
            true);
        co_return;
    }
    if (!profile) {
        screen->m_panel->reload({});
        screen->m_panel->setStatus(msg(QStringLiteral("/tool/profiles/not_saved_any_more"),
                                       {{QStringLiteral("name"), quotedProfileName(from)}}),
                                   true);
        co_return;
    }

    // Set before the first wait, so until the rename ends startRename, startDelete and remove all
    // return without acting.
    screen->m_running = true;
    screen->m_panel->setStatus(msg(QStringLiteral("/tool/profiles/renaming"),
                                   {{QStringLiteral("a"), quotedProfileName(from)},
                                    {QStringLiteral("b"), quotedProfileName(to)}}),
                               false);
    // The secrets go first: the secret service either takes them under the new name or keeps
    // everything as it was, and only then is the profile itself renamed.
    SecretVault::Loaded loaded;
    // With no vault, or a load that does not end in Done, vaultAvailable is false and the secrets
    // are neither copied nor removed.
    if (vault)
        loaded = co_await vault->load(from);
    // If the screen has gone while the secrets loaded, nothing has changed yet, so it is still
    // safe to stop here.
    if (!screen)
        co_return;
    const bool vaultAvailable = loaded.status == SecretVault::Status::Done;
    if (vaultAvailable) {
        // If the secret service refuses, nothing has been written: the old profile and its secrets
        // stay as they were.
        const SecretVault::Status moved = co_await vault->store(to, loaded.secrets);
        if (moved != SecretVault::Status::Done) {
            if (screen) {
                screen->m_running = false;
                screen->m_panel->setStatus(
                    msg(QStringLiteral("/tool/profiles/rename_secrets_refused"),
                        {{QStringLiteral("a"), quotedProfileName(from)}}),
                    true);
            }
            co_return;
        }
    }

    QString problem;
    // The profile is saved under the new name as a second entry; the old one is removed only after
    // this save succeeds.
    profile->name = to;
    try {
        Profiles(store).save(*profile);
    } catch (...) {
        reportCrash(std::current_exception());
        problem = msg(QStringLiteral("/tool/profiles/not_renamed"),
                      {{QStringLiteral("a"), quotedProfileName(from)},
                       {QStringLiteral("b"), profileErrorText(std::current_exception())}});
        // When the save fails, the secrets just copied to the new name are dropped again, leaving
        // only the old profile with its secrets.
        if (vault && vaultAvailable)
            forgetSecrets(*vault, to);
    }
    bool oldRemoved = false;
    if (problem.isEmpty()) {
        try {
            Profiles(store).remove(from);
            oldRemoved = true;
        } catch (...) {
            // Both names are saved now, each with its secrets: nothing is lost.
            reportCrash(std::current_exception());
            problem = msg(QStringLiteral("/tool/profiles/old_name_kept"),
                          {{QStringLiteral("a"), quotedProfileName(to)},
                           {QStringLiteral("b"), quotedProfileName(from)},
                           {QStringLiteral("c"), profileErrorText(std::current_exception())}});
        }
    }
    // The old secrets go only once the old profile itself is gone. The controller's next profile
    // follows the rename if it named the old profile.
    if (oldRemoved) {
        if (vault && vaultAvailable)
            forgetSecrets(*vault, from);
        if (controller && controller->nextProfile() == from)
            controller->setNextProfile(to);
    }
    if (!screen)
        co_return;
    screen->m_running = false;
    // After success the list is reloaded with the new name; after a failure, with the old one.
    screen->m_panel->reload(problem.isEmpty() ? to : from);
    if (!problem.isEmpty()) {
        screen->m_panel->setStatus(problem, true);
    } else if (vaultAvailable || !vault) {
        screen->m_panel->setStatus(msg(QStringLiteral("/tool/profiles/renamed"),
                                       {{QStringLiteral("from"), quotedProfileName(from)},
                                        {QStringLiteral("to"), quotedProfileName(to)}}),
                                   false);
    } else {
        screen->m_panel->setStatus(msg(QStringLiteral("/tool/profiles/renamed_without_secrets"),
                                       {{QStringLiteral("a"), quotedProfileName(from)},
                                        {QStringLiteral("b"), quotedProfileName(to)}}),
                                   false);
    }
}

// Ignored when no profile is chosen or a rename is running. The box deletes itself when closed.
void ProfileManager::startDelete() {
    const QString name = m_panel->chosen();
    if (name.isEmpty() || m_running)
        return;
    auto *box =
        new QMessageBox(QMessageBox::Question, msg(QStringLiteral("/tool/profiles/delete_profile")),
                        msg(QStringLiteral("/tool/profiles/delete_question"),
                            {{QStringLiteral("name"), quotedProfileName(name)}}),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteProfileBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yes =
        box->addButton(msg(QStringLiteral("/tool/profiles/delete")), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPushButton *no = box->addButton(QMessageBox::Cancel);
    // Deleting cannot be undone: a stray Enter keeps the profile.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    // The name is captured when the box opens. Only the Delete button acts; Cancel, Escape and
    // closing the box leave the profile alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, yes, name](QAbstractButton *clicked) {
        if (clicked == yes)
            remove(name);
    });
    box->open();
    no->setFocus(Qt::OtherFocusReason);
}

// Delete does not wait on anything, so unlike a rename it never sets m_running. The profile is
// removed first; if that throws, the secrets and the next-profile setting are left as they were.
void ProfileManager::remove(const QString &name) {
    if (m_running)
        return;
    try {
        Profiles(*m_context.store).remove(name);
    } catch (...) {
        reportCrash(std::current_exception());
        m_panel->setStatus(msg(QStringLiteral("/tool/profiles/not_deleted"),
                               {{QStringLiteral("a"), quotedProfileName(name)},
                                {QStringLiteral("b"), profileErrorText(std::current_exception())}}),
                           true);
        return;
    }
    // The secrets are dropped in the background, and a next profile that named this profile is
    // cleared.
    if (m_context.vault)
        forgetSecrets(*m_context.vault, name);
    if (m_context.controller && m_context.controller->nextProfile() == name)
        m_context.controller->setNextProfile({});
    m_panel->reload({});
    m_panel->setStatus(msg(QStringLiteral("/tool/profiles/deleted"),
                           {{QStringLiteral("name"), quotedProfileName(name)}}),
                       false);
}
