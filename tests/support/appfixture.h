#pragma once

// The application for the screen suites, built the way the program builds it, with what it
// stands on: a platform fake, the test key and vector, loopback monitors' replies, and the
// waits and store contents the suites start from.

#include "appcontext.h"
#include "consolecapture.h"
#include "db/settings.h"
#include "db/store.h"
#include "fakehttpserver.h"
#include "fakeplatform.h"
#include "main.h"
#include "monitorsim.h"
#include "myapp.h"
#include "navigator.h"
#include "net/cipher.h"
#include "net/net.h"
#include "releasedescription.h"
#include "states.h"
#include "widgets/snackbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

// The key and vector of MonitorSim, so that the simulator and the loopback monitors agree.
inline const QByteArray testAesKey = QByteArray::fromBase64(MonitorSim::kKeyBase64);
inline const QByteArray testAesIv = QByteArray::fromBase64(MonitorSim::kIvBase64);

inline AesParams testAes() {
    return {testAesKey, testAesIv};
}

inline ToolConfig testConfig() {
    ToolConfig config;
    config.setAes(QString::fromLatin1(testAesKey.toBase64()),
                  QString::fromLatin1(testAesIv.toBase64()));
    return config;
}

inline bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// A monitor's reply to `get`: {"resp": values}, encrypted with the test key.
inline FakeHttpServer::Response monitorReply(const nlohmann::ordered_json &values) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["resp"] = values;
    return {200, encryptBody(reply.dump(), testAes())};
}

// The identity a monitor sends in answer to the tool's `get`, without configuration.
inline nlohmann::ordered_json monitorIdentity(const QString &firmware = QStringLiteral("3.1.2")) {
    nlohmann::ordered_json values = nlohmann::ordered_json::parse(R"({
        "dudid": "e4b0c1a27f3d4c5a9b1e6d2f", "dsn": "AV41023110427", "dmodel": "AV-410",
        "dmac": "3c61052a9f1c", "dethmac": "3c61052a9f1f",
        "slife": [{"type": "pms5003", "life": 87.5}, {"type": "sgp40", "life": 93.2}]
    })");
    if (!firmware.isNull())
        values["dfwv"] = firmware.toStdString();
    return values;
}

// A loopback port with nothing listening on it: connections are refused.
inline QString closedHostPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// The short waits of the screen suites: a notice that stays long enough to be read.
inline Timing testTiming() {
    Timing timing;
    timing.deviceConnect = 1000ms;
    timing.deviceSend = 1000ms;
    timing.deviceReceive = 1000ms;
    timing.connectDelay = 300ms;
    timing.noticeDuration = 3000ms;
    timing.noticeSlide = 20ms;
    timing.routeTransition = 0ms;
    return timing;
}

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

// The tool as its program starts it (Application::start), in a window of its own that stands in
// for the program's main window.
class TestApp {
public:
    // Against the monitor at `deviceHost`, on a store of its own whose agreement was accepted
    // before: it opens on the connection screen. The platform's browser does not work.
    TestApp(const QString &deviceHost, const ToolConfig &config,
            const Timing &timing = testTiming())
        : TestApp(acceptedPlatform(), nullptr, deviceHost, config, timing) {}
    // On the store of `services` as the test left it (seedStore), the agreement shown until it
    // has been accepted; the monitor at the program's default address.
    TestApp(FakePlatform &services, const ToolConfig &config,
            const Timing &timing = prefsTestTiming())
        : TestApp(nullptr, &services, GlobalVars{}.deviceHost, config, timing) {}
    ~TestApp() {
        // The screens go before the objects they were handed.
        m_window.reset();
    }

    QWidget *window() const { return m_window.get(); }
    Navigator *navigator() const { return m_navigator; }
    Store &store() { return *context.store; }
    FakePlatform &platform() { return m_platform; }
    MyApp *root() const { return qobject_cast<MyApp *>(m_navigator->root()); }
    // The screen the root view shows now.
    QWidget *current() const { return root() ? root()->current() : nullptr; }
    template <typename T> T *currentAs() const { return qobject_cast<T *>(current()); }

    // The notice's text while one is showing, else empty.
    QString notice() const {
        auto *snackbar = m_window->findChild<Snackbar *>();
        return snackbar && snackbar->isShowing() ? snackbar->message() : QString();
    }

    // Makes the window the active one, so that focus and keys behave as on a desktop.
    bool activate() {
        QApplication::setActiveWindow(m_window.get());
        return QTest::qWaitForWindowActive(m_window.get());
    }

private:
    TestApp(std::unique_ptr<FakePlatform> own, FakePlatform *services, const QString &deviceHost,
            const ToolConfig &config, const Timing &timing)
        : m_own(std::move(own))
        , m_platform(services ? *services : *m_own)
        , m_app(varsFor(deviceHost), m_platform, config, timing)
        , m_window(std::make_unique<QWidget>())
        , m_navigator(start())
        , context(m_app.context())
        , controller(*context.controller) {}

    static GlobalVars varsFor(const QString &deviceHost) {
        GlobalVars vars;
        vars.deviceHost = deviceHost;
        return vars;
    }

    static std::unique_ptr<FakePlatform> acceptedPlatform() {
        auto platform = std::make_unique<FakePlatform>();
        platform->browserWorks = false;
        seedStore(*platform, [](Store &store) { Settings(store).acceptEula(); });
        return platform;
    }

    Navigator *start() {
        m_window->resize(1000, 700);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = static_cast<Navigator *>(m_app.start());
        layout->addWidget(navigator);
        m_window->show();
        return navigator;
    }

    std::unique_ptr<FakePlatform> m_own;
    FakePlatform &m_platform;
    Application m_app;
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator;

public:
    AppContext &context;
    AppController &controller;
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
