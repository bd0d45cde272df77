#pragma once

#include "pages/setup/profiledialogs.h"
#include "screen.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QPushButton;

// The profile manager ("/profiles", opened from the drawer, with or without a monitor): the
// saved profiles, to rename, delete, export or import. Renaming moves the profile's secrets in
// the desktop's secret service with it, deleting removes them; the profile for the next
// monitors follows a rename and is given up with a delete. The status line under the list says
// what the last action did.
class ProfileManager : public Screen {
    Q_OBJECT

public:
    explicit ProfileManager(AppContext &context, QWidget *parent = nullptr);

    ProfileListPanel *panel() const { return m_panel; }
    QPushButton *renameButton() const { return m_rename; }
    QPushButton *deleteButton() const { return m_delete; }

    // Where export and import ask for a file; the desktop's file dialogs unless replaced.
    void setPickPath(ProfilePathPicker pickPath) { m_panel->setPickPath(std::move(pickPath)); }

    // What the buttons do: ask the new name, or whether to delete, for the chosen profile.
    void startRename();
    void startDelete();
    // Renames `from` to `to` (which must be free) and moves its secrets.
    void rename(const QString &from, const QString &to);
    // Deletes `name` and its secrets.
    void remove(const QString &name);

private:
    void updateButtons();
    static QCoro::Task<> runRename(QPointer<ProfileManager> screen, QString from, QString to);

    ProfileListPanel *m_panel;
    QPushButton *m_rename;
    QPushButton *m_delete;
    // A rename waits for the secret service; the buttons do nothing meanwhile.
    bool m_running = false;
};
