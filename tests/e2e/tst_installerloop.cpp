// The installer's day: three monitors of different kinds configured one after the other on the
// same access-point address, then the history that lists them, its CSV export and the
// dashboard link for all three.

#include "base/dateformat.h"
#include "base/messages.h"
#include "configurepage.h"
#include "pages/history/history.h"
#include "pages/history/historycontroller.h"
#include "pages/setup/wifiform.h"
#include "widgets/secretfields.h"
#include "widgets/theme.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

struct Monitor {
    const char *kind;
    QStringList arguments;
    QString udid;
    QString name;
    QString ssid;
    // Members that its firmware does not know, which must never reach it.
    QStringList unsupported;
};

bool accepting(const QString &hostPort) {
    QTcpSocket socket;
    const auto parts = hostPort.split(QLatin1Char(':'));
    socket.connectToHost(parts[0], parts[1].toUShort());
    return socket.waitForConnected(300);
}

// The "dconfig" request the simulator printed (it runs with --verbose), as JSON.
Json sentConfiguration(MonitorSim &sim) {
    static const QRegularExpression request(QStringLiteral("^request from [^:]+:\\d+: (.*)$"),
                                            QRegularExpression::MultilineOption);
    for (auto match = request.globalMatch(sim.output()); match.hasNext();) {
        const Json body = Json::parse(match.next().captured(1).toStdString(), nullptr, false);
        if (body.is_object() && body.contains("dconfig"))
            return body["dconfig"];
    }
    return nullptr;
}

} // namespace

class TestInstallerLoop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        applyTheme(*qApp);
        Messages::instance().setLanguage(QStringLiteral("en_US"));
    }

    void threeMonitorsThenTheHistory() {
        const QList<Monitor> monitors = {
            {"ESP32 monitor with Ethernet",
             {"--model", "AV-410", "--firmware", "3.1.2", "--udid", "udid-esp32", "--sn",
              "AV41000000001", "--mac", "3c61052a0001", "--eth-mac", "3c61052a0002"},
             "udid-esp32",
             "Lobby",
             "Tower-A",
             {}},
            {"older CU-720 without most features",
             {"--model", "CU-720", "--firmware", "2.1.0", "--udid", "udid-cu720", "--sn",
              "CU72000000002", "--mac", "3c61052a0003", "--eth-mac", ""},
             "udid-cu720",
             "Meeting room 1",
             "Tower-B",
             {"ntp", "proxy", "preferred_connection", "dap_timeout_secs", "dtemp_offset",
              "dipv6_force"}},
            {"AV-410P",
             {"--model", "AV-410P", "--firmware", "3.0.15", "--udid", "udid-av410p", "--sn",
              "AV41P00000003", "--mac", "3c61052a0004", "--eth-mac", "3c61052a0005"},
             "udid-av410p",
             "Roof",
             "Tower-C",
             {}},
        };

        // Every monitor answers on the same address, as on site.
        const QString host = closedHostPort();
        ToolConfig config = testConfig();
        config.setDashboardBaseUrl(QStringLiteral("https://dashboard.example"));
        TestApp app(host, config);
        app.platform().browserWorks = true;

        for (const Monitor &monitor : monitors) {
            MonitorSim sim;
            QVERIFY2(
                sim.start(monitor.arguments + QStringList{"--listen", host, "--verbose", "--state",
                                                          sim.path(QStringLiteral("state.json"))}),
                qPrintable(sim.failure()));
            SetupFormBuild *form = openConfigure(app);
            QVERIFY2(form, monitor.kind);
            typeInto(visibleField<TextField>(form, QStringLiteral("Device"))->lineEdit(),
                     monitor.name);
            auto *wifi = form->section<WifiForm>();
            typeInto(wifi->ssidField()->lineEdit(), monitor.ssid);
            typeInto(wifi->passwordField()->lineEdit(), QStringLiteral("site-password"));
            pressSave(form);
            QTRY_COMPARE_WITH_TIMEOUT(app.notice(),
                                      QStringLiteral("Your device has been configured."), 10000);
            QTRY_VERIFY(app.currentAs<NoConnected>());
            // Its access point is off, which frees the address for the next monitor.
            QTRY_VERIFY(!accepting(host));

            const Json sent = sentConfiguration(sim);
            QVERIFY2(sent.is_object(), monitor.kind);
            QCOMPARE(sent["dwifi"]["networks"][0]["ssid"], Json(monitor.ssid.toStdString()));
            for (const QString &member : monitor.unsupported)
                QVERIFY2(!sent.contains(member.toStdString()), qPrintable(member));
            // The name stays on this laptop.
            QVERIFY(!sim.output().contains(monitor.name));
        }

        auto *history = qobject_cast<History *>(app.navigator()->push(QStringLiteral("/history")));
        QVERIFY(history);
        HistoryController *controller = history->controller();
        QTRY_VERIFY(controller->isLoaded() && !controller->canFetchMore());
        QCOMPARE(controller->deviceCount(), 3);
        QStringList newestFirst;
        for (int row = 0; row < 3; ++row)
            newestFirst << controller->device(row).name;
        QCOMPARE(newestFirst, (QStringList{"Roof", "Meeting room 1", "Lobby"}));

        controller->selectedAllDevice();
        controller->exportCsv();
        const QStringList files = QDir(app.platform().downloadsDirectory())
                                      .entryList({QStringLiteral("device_export_*.csv")});
        QCOMPARE(files.size(), 1);
        QFile file(QDir(app.platform().downloadsDirectory()).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const DatePattern date{QStringLiteral("y/MM/dd HH:mm")};
        QByteArray expected = "updated_at;udid;name;model;sn;wifi_mac;ethernet_mac";
        const char *rows[] = {
            ";udid-av410p;Roof;AV-410P;AV41P00000003;3C:61:05:2A:00:04;3C:61:05:2A:00:05",
            ";udid-cu720;Meeting room 1;CU-720;CU72000000002;3C:61:05:2A:00:03;",
            ";udid-esp32;Lobby;AV-410;AV41000000001;3C:61:05:2A:00:01;3C:61:05:2A:00:02",
        };
        for (int row = 0; row < 3; ++row)
            expected += "\n" + date.format(controller->device(row).updated_at).toUtf8() + rows[row];
        QCOMPARE(file.readAll(), expected);

        controller->linkToDashboard();
        QCOMPARE(app.platform().launched.size(), 1);
        const QString link = app.platform().launched.first().toString();
        const QString prefix =
            QStringLiteral("https://dashboard.example/me/device/screenless/add/");
        QVERIFY2(link.startsWith(prefix), qPrintable(link));
        const Json selection =
            Json::parse(QByteArray::fromBase64(link.mid(prefix.size()).toLatin1()).toStdString());
        QCOMPARE(QString::fromStdString(selection.dump()),
                 QStringLiteral(R"([{"udid":"udid-av410p","name":"Roof"},)"
                                R"({"udid":"udid-cu720","name":"Meeting room 1"},)"
                                R"({"udid":"udid-esp32","name":"Lobby"}])"));
    }
};

QTEST_MAIN(TestInstallerLoop)
#include "tst_installerloop.moc"
