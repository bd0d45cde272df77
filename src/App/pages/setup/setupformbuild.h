#pragma once

#include "base/timing.h"
#include "net/models.h"
#include "states.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

struct AppContext;
class DeviceLink;
class ProfileBar;
class QScrollArea;
class Store;
class SaveForm;
class SetupController;
class SetupSection;

// The loaded Configure page: the profile buttons, every section of the monitor's configuration
// in one scrolling column, and the save button under them. Pressing it checks every control shown,
// sends the configuration the fields make (without what the monitor's firmware does not know),
// records the monitor in the history, switches its access point off and goes back to the connection
// screen. A failed check or a failed send keeps every edit and the monitor connected.
class SetupFormBuild : public QWidget {
    Q_OBJECT

public:
    SetupFormBuild(AppContext &context, SetupController &controller, QWidget *parent = nullptr);

    const QList<SetupSection *> &sections() const { return m_sections; }
    template <typename Section> Section *section() const {
        for (SetupSection *candidate : m_sections) {
            if (auto *found = qobject_cast<Section *>(candidate))
                return found;
        }
        return nullptr;
    }
    SaveForm *saveForm() const { return m_saveForm; }
    ProfileBar *profileBar() const { return m_profileBar; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Runs the checks of every section; true when all pass. After a failure the first failing
    // field is scrolled into view and takes the keyboard focus.
    bool validate();
    // Every section writes its values into the controller.
    void save();

    // What the save button does.
    void startSave();

    // Whether the page holds edits the monitor has not been sent: a value chosen or applied
    // (a profile) that differs from what the monitor reported, or a text changed since the
    // page was built.
    bool hasUnsavedEdits() const;

Q_SIGNALS:
    // A save ended: true once the monitor holds the configuration and the history records it.
    void saveFinished(bool saved);
    // A profile was written into the controller: the page must be built from it again, with
    // `notice` under the profile buttons.
    void profileApplied(const QString &notice);

private:
    // What a running save holds on to: the page may go while the monitor answers.
    struct SaveRun {
        QPointer<AppController> app; // gone only when the application ends
        const DeviceLink *link;
        Store *store;
        Timing timing;
        Device device;
        QPointer<QWidget> window;
    };

    static QCoro::Task<> runSave(QPointer<SetupFormBuild> page);
    static QCoro::Task<> disableAP(SaveRun run, QPointer<SetupFormBuild> page);

    AppContext &m_context;
    SetupController &m_controller;
    Device m_device;
    QScrollArea *m_scroll;
    QList<SetupSection *> m_sections;
    ProfileBar *m_profileBar = nullptr;
    // Every text input of the sections with the text it held when the page was built.
    QList<QPair<QPointer<QWidget>, QString>> m_builtTexts;
    SaveForm *m_saveForm = nullptr;
};
