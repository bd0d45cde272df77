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

// Asks the name of a new profile: a labelled line edit, Save enabled only while the trimmed
// text is a profile name (profileNameProblem), and the reason under the field while it is not.
class ProfileNameDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProfileNameDialog(QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    // Why the typed name cannot be used (hidden while it can, or nothing is typed).
    QLabel *problemLabel() const { return m_problem; }
    // The trimmed name.
    QString name() const;

private:
    QLineEdit *m_name;
    QLabel *m_problem;
    QPushButton *m_save;
};

// The saved profiles: choose one to apply (arrows and Enter, or the Apply button; Escape
// cancels), export the chosen one to a file, or import a file as a new profile. Import and
// export report in the dialog itself; a file that is not a profile changes nothing.
class ProfileListDialog : public QDialog {
    Q_OBJECT

public:
    ProfileListDialog(Store &store, SecretVault *vault, ProfilePathPicker pickPath,
                      QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *importButton() const { return m_import; }
    // What the last export or import did, or why there is nothing to choose.
    QLabel *status() const { return m_status; }

    // The profile chosen, once accepted.
    QString chosen() const;

    void exportChosen();
    void importFile();

private:
    void acceptChosen();
    void reload(const QString &select);
    void setStatus(const QString &text, bool problem);
    void updateButtons();
    void storeImported(const Profile &profile);

    Store &m_store;
    SecretVault *m_vault;
    ProfilePathPicker m_pickPath;
    QListWidget *m_list;
    QLabel *m_status;
    QPushButton *m_apply;
    QPushButton *m_export;
    QPushButton *m_import;
};
