#pragma once

#include <QWidget>

struct AppContext;
class BusyIndicator;
class SetupController;
class SetupFormBuild;

// The Configure tab. Makes a fresh SetupController for the connected monitor, shows a busy
// indicator until it has loaded, then the form. Made each time the tab is shown and dropped
// when it is left, so unsaved edits go with it. Applying a profile builds the form again from
// the controller, which then holds the profile's values.
class SetupForm : public QWidget {
    Q_OBJECT

public:
    // With `profile` set, that saved profile is applied as soon as the form is there.
    explicit SetupForm(AppContext &context, const QString &profile = {}, QWidget *parent = nullptr);

    SetupController *controller() const { return m_controller; }
    // The form, once the controller has loaded; none before.
    SetupFormBuild *form() const { return m_form; }

private:
    void showForm();
    // Builds the form anew from the controller (after a profile was applied into it).
    void rebuildForm(const QString &profileNotice);

    AppContext &m_context;
    SetupController *m_controller = nullptr;
    BusyIndicator *m_indicator;
    SetupFormBuild *m_form = nullptr;
    QString m_profile;
};
