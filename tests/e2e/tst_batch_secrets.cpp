// The batch mode's secrets against a real secret service: the built program with
// --apply-profile on gnome-keyring in a private D-Bus session (tests/support/secretservice.h),
// first unlocked, then locked the way a desktop locks it. A locked keyring is no secret
// service: the run says so in its warning line instead of sending empty secrets.

#include "awaitsync.h"
#include "db/store.h"
#include "monitorsim.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"
#include "programrun.h"
#include "secretservice.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {

const QByteArray kKeyringPassword = "batch-keyring-password-7q";
const QString kProfile = QStringLiteral("Building 7");
const QString kWifiPassword = QStringLiteral("forklift-42-Kq9");
const QString kBrokerPassword = QStringLiteral("broker-secret-Kq9");

} // namespace

class TestBatchSecrets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void unlockedKeyringGivesTheSecrets();
    void lockedKeyringIsNoSecretService();

private:
    // Runs the program against a fresh simulator; `state` receives the monitor's stored
    // configuration afterwards.
    Run runAgainstMonitor(Json &state);

    SecretServiceSandbox m_sandbox;
    QString m_program;
    bool m_ready = false;
};

void TestBatchSecrets::initTestCase() {
    m_program = qEnvironmentVariable("NCT_APP");
    QVERIFY2(QFileInfo::exists(m_program), "NCT_APP must name the built program");
    if (!m_sandbox.startBus() || !m_sandbox.startKeyring(kKeyringPassword))
        QSKIP(qPrintable(QStringLiteral("no secret service in this environment: ") +
                         m_sandbox.error()));

    // The tool's configuration and the profile in the sandbox's home, which the program gets.
    const QString config = m_sandbox.home() + QStringLiteral("/.config/norvessa");
    QVERIFY(QDir().mkpath(config));
    QFile file(config + QStringLiteral("/configuration-tool.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[device]\naes_key=") + MonitorSim::kKeyBase64 +
               "\naes_iv=" + MonitorSim::kIvBase64 + "\n");
    file.close();
    Store store;
    store.init(m_sandbox.home() + QStringLiteral("/.local/share/norvessa/configuration-tool/"
                                                 "norvessa_configuration_tool"));
    Profile profile;
    profile.name = kProfile;
    profile.values.insert(QStringLiteral("wifiSsid"), QStringLiteral("Building-7"));
    profile.values.insert(QStringLiteral("brokerUri"), QStringLiteral("mqtt.example.com"));
    profile.values.insert(QStringLiteral("mqtt2ndUsername"), QStringLiteral("site7"));
    Profiles(store).save(profile);

    // Its secrets in the keyring, as "Save as profile…" leaves them.
    KeychainVault vault;
    ProfileSecrets secrets;
    secrets.wifiPassword = kWifiPassword;
    secrets.mqtt2ndPassword = kBrokerPassword;
    QCOMPARE(awaitSync(vault.store(kProfile, secrets), 10000), SecretVault::Status::Done);
    m_ready = true;
}

void TestBatchSecrets::cleanupTestCase() {
    m_sandbox.stop();
}

Run TestBatchSecrets::runAgainstMonitor(Json &state) {
    MonitorSim sim;
    Run result;
    if (!sim.start({"--state", sim.path(QStringLiteral("state.json"))})) {
        result.err << sim.failure();
        return result;
    }
    // The sandbox's home, configuration and session bus: this process's own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(m_program, {"--apply-profile", kProfile, "--device-host", sim.host()});
    result = outcomeOf(process, process.waitForFinished(60000));
    state = stateOf(sim);
    return result;
}

void TestBatchSecrets::unlockedKeyringGivesTheSecrets() {
    QVERIFY(m_ready);
    Json state;
    const Run result = runAgainstMonitor(state);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err.join('\n')));
    QCOMPARE(state["dconfig"]["dwifi"]["passwords"]["Building-7"]["plaintext"],
             Json(kWifiPassword.toStdString()));
    QCOMPARE(state["dconfig"]["dmqtt2nd"]["password"], Json(kBrokerPassword.toStdString()));
}

void TestBatchSecrets::lockedKeyringIsNoSecretService() {
    QVERIFY(m_ready);
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusReply<QDBusObjectPath> collection =
        service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    QVERIFY2(collection.isValid(), qPrintable(collection.error().message()));
    const QDBusMessage locked = service.call(
        QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));

    Json state;
    const Run result = runAgainstMonitor(state);
    // Treated as no secret service at all. The profile names a network the monitor holds no
    // password for, so without the keyring's password the check fails and nothing is sent;
    // the one line says why the secret is missing.
    QCOMPARE(result.status, 6);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.size() == 1, qPrintable(result.err.join('\n')));
    QVERIFY2(result.err.first().contains(QStringLiteral("no secret service is available")),
             qPrintable(result.err.first()));
    QVERIFY2(
        result.err.first().contains(QStringLiteral("Wi-Fi: Password: required (wifiPassword)")),
        qPrintable(result.err.first()));
    const std::string config = state["dconfig"].dump();
    QVERIFY(config.find(kWifiPassword.toStdString()) == std::string::npos);
    QVERIFY(config.find(kBrokerPassword.toStdString()) == std::string::npos);
}

QTEST_GUILESS_MAIN(TestBatchSecrets)
#include "tst_batch_secrets.moc"
