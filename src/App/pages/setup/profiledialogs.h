#pragma once

#include <QDialog>

#include <functional>

struct Profile;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class SecretVault;
class Store;

// Asks where a profile file goes (`forSaving`) or comes from; empty when the user cancels.
// `suggested` is the file name offered for saving.
using ProfilePathPicker =
    std::function<QString(QWidget *parent, bool forSaving, const QString &suggested)>;
// The desktop's file dialogs.
QString pickProfilePath(QWidget *parent, bool forSaving, const QString &suggested);

// Asks whether the saved profile `name` may be replaced; opened window-modal, deletes itself
// when closed. `replace` runs only when the user agrees.
QMessageBox *askReplaceProfile(QWidget *parent, const QString &name, std::function<void()> replace);

// Asks the name of a new profile, or the new name of a saved one: a labelled line edit, Save
// (or Rename) enabled only while the trimmed text is a profile name (profileNameProblem) and,
// for a rename, differs from the current one; the reason under the field while it is not.
class ProfileNameDialog : public QDialog {
    Q_OBJECT

public:
    // For saving a new profile.
    explicit ProfileNameDialog(QWidget *parent = nullptr);
    // For renaming the profile `current`: its name is offered, selected.
    ProfileNameDialog(const QString &current, QWidget *parent);

    QLineEdit *nameEdit() const { return m_name; }
    // Save, or Rename.
    QPushButton *saveButton() const { return m_save; }
    // Why the typed name cannot be used (hidden while it can, or nothing is typed).
    QLabel *problemLabel() const { return m_problem; }
    // The trimmed name.
    QString name() const;

private:
    void build(const QString &label, const QString &accept, const QString &hint);

    QString m_current;
    QLineEdit *m_name;
    QLabel *m_problem = nullptr;
    QPushButton *m_save = nullptr;
};

// The saved profiles as a list, the status line that says what the last export or import did
// (or why there is nothing to choose), and the Export… and Import… buttons, which the screen
// holding the list places where it wants them. Import and export report in the status line; a
// file that is not a profile changes nothing. Shared by the Apply profile dialog and the
// profile manager.
class ProfileListPanel : public QWidget {
    Q_OBJECT

public:
    ProfileListPanel(Store &store, SecretVault *vault, ProfilePathPicker pickPath,
                     QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *importButton() const { return m_import; }
    QLabel *status() const { return m_status; }

    // The selected profile, or empty.
    QString chosen() const;

    void setPickPath(ProfilePathPicker pickPath) { m_pickPath = std::move(pickPath); }

    // Reads the names again and selects `select` (else the first).
    void reload(const QString &select);
    void setStatus(const QString &text, bool problem);

    void exportChosen();
    void importFile();

Q_SIGNALS:
    // The selected profile may have changed.
    void chosenChanged();
    // A profile was imported.
    void imported(const QString &name);

private:
    void updateButtons();
    void storeImported(const Profile &profile);

    Store &m_store;
    SecretVault *m_vault;
    ProfilePathPicker m_pickPath;
    QListWidget *m_list;
    QLabel *m_status;
    QPushButton *m_export;
    QPushButton *m_import;
};

// The saved profiles: choose one to apply (arrows and Enter, a click, or the Apply button;
// Escape cancels), export the chosen one to a file, or import a file as a new profile.
class ProfileListDialog : public QDialog {
    Q_OBJECT

public:
    ProfileListDialog(Store &store, SecretVault *vault, ProfilePathPicker pickPath,
                      QWidget *parent = nullptr);

    ProfileListPanel *panel() const { return m_panel; }
    QListWidget *list() const { return m_panel->list(); }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *exportButton() const { return m_panel->exportButton(); }
    QPushButton *importButton() const { return m_panel->importButton(); }
    QLabel *status() const { return m_panel->status(); }

    // The profile chosen, once accepted.
    QString chosen() const { return m_panel->chosen(); }

    void exportChosen() { m_panel->exportChosen(); }
    void importFile() { m_panel->importFile(); }

private:
    void acceptChosen();

    ProfileListPanel *m_panel;
    QPushButton *m_apply;
};
