#pragma once

#include "profiledialogs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

struct AppContext;
struct Profile;
struct ProfileSecrets;
class QLabel;
class QPushButton;
class SetupController;
class SetupFormBuild;

// "Save as profile…" and "Apply profile…" at the top of the Configure page, with the notice
// that says what the last of them did: a profile saved without its secrets and which ones the
// installer will have to type, the settings this monitor's firmware does not take, a failure.
//
// Both first write what is typed into the controller, as the save button does, and send
// nothing. Applying writes the profile into the controller (per-device fields keep what was
// typed) and asks the page to show the controller afresh (applied()).
class ProfileBar : public QWidget {
    Q_OBJECT

public:
    ProfileBar(AppContext &context, SetupController &controller, SetupFormBuild &form,
               QWidget *parent = nullptr);

    QPushButton *saveAsButton() const { return m_saveAs; }
    QPushButton *applyButton() const { return m_apply; }
    QLabel *notice() const { return m_notice; }

    // Shows `text` under the buttons (hidden when empty); `problem` shows it as a failure.
    void setNotice(const QString &text, bool problem = false);

    // What the two buttons do.
    void startSaveAs();
    void startApply();
    // Applies the saved profile `name`: as Apply profile… does once a profile is chosen.
    void applyNamed(const QString &name);

    // Where export and import ask for a file; the desktop's file dialogs unless replaced.
    ProfilePathPicker pickPath = pickProfilePath;

Q_SIGNALS:
    // A profile is in the controller; `notice` says what the installer has to know about it.
    void applied(const QString &notice);

private:
    bool idle() const;
    void setRunning(bool running, const QString &notice = {});
    void saveAs(const QString &name);
    static QCoro::Task<> runSaveAs(QPointer<ProfileBar> bar, QString name);
    static QCoro::Task<> runApply(QPointer<ProfileBar> bar, QString name);
    QString applyNotice(const Profile &profile, bool vaultAvailable) const;

    AppContext &m_context;
    SetupController &m_controller;
    SetupFormBuild &m_form;
    QPushButton *m_saveAs;
    QPushButton *m_apply;
    QLabel *m_notice;
    bool m_running = false;
};

// The secrets the configuration in `controller` calls for and does not hold, as the page
// names them: a Wi-Fi network with a password, an enterprise key, a secondary broker user,
// a client certificate.
QStringList missingSecrets(const SetupController &controller);
