#pragma once

#include "db/settings.h"
#include "db/store.h"
#include "main.h"
#include "navigator.h"
#include "prefsfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

// Waits short enough for tests: no slide between screens, brief notices, quick time-outs.
inline Timing prefsTestTiming() {
    Timing timing;
    timing.routeTransition = 0ms;
    timing.noticeDuration = 300ms;
    timing.noticeSlide = 40ms;
    timing.releaseTimeout = 500ms;
    timing.analyticsUpload = 100ms;
    return timing;
}

// Writes to the store that the application on `services` will open, before it starts.
inline void seedStore(const PlatformServices &services, const std::function<void(Store &)> &write) {
    Store store;
    store.init(storeDirectory(services));
    write(store);
}

// The tool as its program starts it, on the store of `services`, in a window of its own that
// stands in for the program's main window.
class RunningApp {
public:
    RunningApp(PlatformServices &services, const ToolConfig &config,
               const Timing &timing = prefsTestTiming())
        : m_app(GlobalVars{}, services, config, timing)
        , m_window(std::make_unique<QWidget>()) {
        m_window->resize(1000, 700);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = static_cast<Navigator *>(m_app.start());
        layout->addWidget(m_navigator);
        m_window->show();
    }
    ~RunningApp() {
        // The screens go before the objects they were handed.
        m_window.reset();
    }

    QWidget *window() const { return m_window.get(); }
    Navigator *navigator() const { return m_navigator; }
    AppContext &context() { return m_app.context(); }
    Store &store() { return *m_app.context().store; }

    // Makes the window the active one, so that focus and keys behave as on a desktop.
    bool activate() {
        QApplication::setActiveWindow(m_window.get());
        return QTest::qWaitForWindowActive(m_window.get());
    }

private:
    Application m_app;
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
};

// The texts a user reads under `root`: visible labels and buttons, top to bottom.
inline QStringList visibleTexts(QWidget *root) {
    QList<QWidget *> widgets;
    for (auto *label : root->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            widgets.append(label);
    for (auto *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible() && !button->text().isEmpty())
            widgets.append(button);
    std::stable_sort(widgets.begin(), widgets.end(), [](QWidget *a, QWidget *b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    QStringList texts;
    for (auto *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts.append(label->text());
        else
            texts.append(static_cast<QAbstractButton *>(widget)->text());
    }
    return texts;
}
