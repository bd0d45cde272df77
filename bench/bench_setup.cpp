#include "appcontext.h"
#include "base/messages.h"
#include "benchresult.h"
#include "db/store.h"
#include "net/net.h"
#include "pages/setup/setupform.h"
#include "pages/setup/setupformbuild.h"
#include "states.h"
#include "widgets/theme.h"
#include "xdamage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Building the Configure page for a monitor that shows every section and every optional
// control (Ethernet, WPA2 Enterprise, static addresses, a secondary broker with a secure
// connection, Modbus, BACnet over MS/TP, NTP and proxy hosts, IPv6), up to its first frame as
// the X server saw it (its damage report on the window, xdamage.h); and, in pairs with it, a
// bare window with as many plain line edits, built and seen the same way (goal: at most twice
// as long). Needs an X server with the DAMAGE extension: scripts/bench runs it under xvfb-run.
class BenchSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void buildConfigurePage();

private:
    static constexpr int runs = 15;

    QTemporaryDir m_dir;
    Store m_store;
    AppController m_controller;
    AppContext m_context;
    // Never used to send: the page only needs one for its baseline buttons.
    DeviceLink m_link{QStringLiteral("127.0.0.1:9"), ToolConfig()};
};

namespace {

Device everySectionShown() {
    return Device::fromJson(nlohmann::ordered_json::parse(R"({
        "dudid": "e4b0c1a27f3d4c5a9b1e6d2f", "dsn": "AV41023110427", "dmodel": "AV-410",
        "dfwv": "3.1.2", "dmac": "3c61052a9f1c", "dethmac": "3c61052a9f1f",
        "dconfig": {
            "dwifi": {"networks": [{"ssid": "Site", "security": "wpa2_enterprise",
                                    "username": "installer", "crt": "", "key": ""}],
                      "static": {"ip": "10.0.0.5", "submask": "255.0.0.0",
                                 "gateway": "10.0.0.1", "dns": "10.0.0.2"},
                      "enabled": true},
            "dethernet": {"static": {"ip": "10.1.0.9", "submask": "255.255.0.0",
                                     "gateway": "10.1.0.1", "dns": "10.1.0.2"}},
            "preferred_connection": 1,
            "dbroker_uri": "mqtt.example.com",
            "dmqtt2nd": {"tls_enable": true, "username": "monitor", "format": 2},
            "dmodbus": 7,
            "bacnet": {"dbacnet_id": 1201, "active_datalink": 1},
            "ntp": {"hostname": "pool.ntp.org", "port": 123, "dhcp_enable": false},
            "proxy": {"hostname": "proxy.example.com", "port": 3128, "certificate": ""}
        }})"));
}

// Milliseconds from building the window until the X server reported its first drawing.
template <typename Build> double timeFirstFrame(Build build) {
    bench::DamageWatch watch;
    if (!watch.isValid())
        qFatal("no X server with the DAMAGE extension: run under xvfb-run");
    const double started = bench::monotonicNowMs();
    std::unique_ptr<QWidget> window = build();
    window->resize(1180, 800);
    // The native window exists before it is shown, so that its first drawing is seen.
    watch.watchWindow(uint32_t(window->winId()));
    window->show();
    const double drawn =
        watch.waitForFirstDrawing(30000, [] { QCoreApplication::processEvents(); });
    if (drawn < 0)
        qFatal("the window drew nothing within 30 s");
    return drawn - started;
}

} // namespace

void BenchSetup::initTestCase() {
    applyTheme(*qApp);
    Messages::instance().setLanguage(QStringLiteral("en_US"));
    m_store.init(m_dir.filePath(QStringLiteral("store")));
    m_controller.setDevice(everySectionShown());
    m_context.store = &m_store;
    m_context.controller = &m_controller;
    m_context.link = &m_link;
}

void BenchSetup::buildConfigurePage() {
    int fields = 0;
    const auto page = [&] {
        auto window = std::make_unique<SetupForm>(m_context);
        fields = int(window->findChildren<QLineEdit *>().size());
        if (!window->form())
            qFatal("the Configure page did not load");
        return std::unique_ptr<QWidget>(std::move(window));
    };
    timeFirstFrame(page); // counts the page's line edits for the bare window
    const auto bare = [&] {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        for (int i = 0; i < fields; ++i)
            layout->addWidget(new QLineEdit);
        return window;
    };
    const auto [pageMs, bareMs] = bench::runPaired(
        runs, [&] { return timeFirstFrame(page); }, [&] { return timeFirstFrame(bare); });
    qInfo("the bare window holds %d line edits, as many as the page", fields);
    bench::printResult("configure_page", pageMs, bareMs);
}

int main(int argc, char **argv) {
    // The frames are seen by the X server: the xcb platform, never offscreen.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    BenchSetup bench;
    return QTest::qExec(&bench, argc, argv);
}
#include "bench_setup.moc"
