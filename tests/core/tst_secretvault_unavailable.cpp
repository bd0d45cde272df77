#include "awaitsync.h"
#include "profiles/secretvault.h"
#include "secretservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QtTest>

#include <atomic>

// The vault where no secret service answers: every call says so at once, and nothing is
// written anywhere instead (no plain-text fallback).
class TestSecretVaultUnavailable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noBus();
    void busWithoutService();
    void serviceThatNeverAnswers();
    void cleanupTestCase();

private:
    void everyCallUnavailable(SecretVault &vault);

    SecretServiceSandbox m_sandbox;
    KeychainVault m_vault;
};

namespace {

const ProfileSecrets kSecrets{QStringLiteral("nowhere-wifi-Q3v"), QStringLiteral("nowhere-key-Q3v"),
                              QStringLiteral("nowhere-mqtt-Q3v"),
                              QStringLiteral("nowhere-pkey-Q3v")};

// An absent service must answer well within this (and a silent one within its time-out).
constexpr int kAnswerWithinMs = 5000;

} // namespace

void TestSecretVaultUnavailable::initTestCase() {
    // A socket that does not exist first: a failed connection is not kept, so the private bus
    // can be used afterwards.
    QVERIFY2(m_sandbox.useBusAddress(QStringLiteral("unix:path=") + m_sandbox.root() +
                                     QStringLiteral("/no-such-bus")),
             qPrintable(m_sandbox.error()));
}

void TestSecretVaultUnavailable::everyCallUnavailable(SecretVault &vault) {
    using Status = SecretVault::Status;
    QCOMPARE(awaitSync(vault.store(QStringLiteral("Site"), kSecrets), kAnswerWithinMs),
             Status::Unavailable);
    const SecretVault::Loaded loaded =
        awaitSync(vault.load(QStringLiteral("Site")), kAnswerWithinMs);
    QCOMPARE(loaded.status, Status::Unavailable);
    QVERIFY(loaded.secrets.isEmpty());
    QCOMPARE(awaitSync(vault.remove(QStringLiteral("Site")), kAnswerWithinMs), Status::Unavailable);
    // Storing nothing is a removal, which cannot be done either.
    QCOMPARE(awaitSync(vault.store(QStringLiteral("Site"), {}), kAnswerWithinMs),
             Status::Unavailable);

    // No fallback file: nothing at all below HOME, and no file anywhere holds a secret.
    QCOMPARE(m_sandbox.files(m_sandbox.home()), QStringList{});
    for (const QString &secret : {kSecrets.wifiPassword, kSecrets.wifiKey, kSecrets.mqtt2ndPassword,
                                  kSecrets.mqtt2ndDevicePrivateKey})
        QCOMPARE(m_sandbox.filesContaining(secret), QStringList{});
}

void TestSecretVaultUnavailable::noBus() {
    everyCallUnavailable(m_vault);
}

void TestSecretVaultUnavailable::busWithoutService() {
    QVERIFY2(m_sandbox.startBus(), qPrintable(m_sandbox.error()));
    everyCallUnavailable(m_vault);
}

namespace {

// Takes every message and never answers one.
class BlackHole : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        ++taken;
        Q_UNUSED(message);
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
    std::atomic<int> taken{0};
};

} // namespace

void TestSecretVaultUnavailable::serviceThatNeverAnswers() {
    // The secret service's name is owned by a connection that takes every call and answers
    // none: a hung keyring daemon.
    QDBusConnection owner = QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("hung-secret-service"));
    QVERIFY(owner.isConnected());
    BlackHole hole;
    QVERIFY(owner.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &hole,
                                        QDBusConnection::SubPath));
    QVERIFY(owner.registerService(QStringLiteral("org.freedesktop.secrets")));

    // With a short time-out each call gives up on it in time (long before a D-Bus call's own
    // 25 seconds), and says so.
    KeychainVault vault(std::chrono::milliseconds(300));
    everyCallUnavailable(vault);
    QVERIFY(hole.taken > 0);

    owner.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    owner.unregisterObject(QStringLiteral("/org/freedesktop/secrets"),
                           QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("hung-secret-service"));
}

void TestSecretVaultUnavailable::cleanupTestCase() {
    m_sandbox.stop();
}

QTEST_GUILESS_MAIN(TestSecretVaultUnavailable)
#include "tst_secretvault_unavailable.moc"
