#include "awaitsync.h"
#include "profiles/secretvault.h"
#include "secretservice.h"

#include <QtTest>

// The vault where no secret service answers: every call says so at once, and nothing is
// written anywhere instead (no plain-text fallback).
class TestSecretVaultUnavailable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noBus();
    void busWithoutService();
    void cleanupTestCase();

private:
    void everyCallUnavailable();

    SecretServiceSandbox m_sandbox;
    KeychainVault m_vault;
};

namespace {

const ProfileSecrets kSecrets{QStringLiteral("nowhere-wifi-Q3v"), QStringLiteral("nowhere-key-Q3v"),
                              QStringLiteral("nowhere-mqtt-Q3v"),
                              QStringLiteral("nowhere-pkey-Q3v")};

// An absent service must answer well within this.
constexpr int kAnswerWithinMs = 5000;

} // namespace

void TestSecretVaultUnavailable::initTestCase() {
    // A socket that does not exist first: a failed connection is not kept, so the private bus
    // can be used afterwards.
    QVERIFY2(m_sandbox.useBusAddress(QStringLiteral("unix:path=") + m_sandbox.root() +
                                     QStringLiteral("/no-such-bus")),
             qPrintable(m_sandbox.error()));
}

void TestSecretVaultUnavailable::everyCallUnavailable() {
    using Status = SecretVault::Status;
    QCOMPARE(awaitSync(m_vault.store(QStringLiteral("Site"), kSecrets), kAnswerWithinMs),
             Status::Unavailable);
    const SecretVault::Loaded loaded =
        awaitSync(m_vault.load(QStringLiteral("Site")), kAnswerWithinMs);
    QCOMPARE(loaded.status, Status::Unavailable);
    QVERIFY(loaded.secrets.isEmpty());
    QCOMPARE(awaitSync(m_vault.remove(QStringLiteral("Site")), kAnswerWithinMs),
             Status::Unavailable);
    // Storing nothing is a removal, which cannot be done either.
    QCOMPARE(awaitSync(m_vault.store(QStringLiteral("Site"), {}), kAnswerWithinMs),
             Status::Unavailable);

    // No fallback file: nothing at all below HOME, and no file anywhere holds a secret.
    QCOMPARE(m_sandbox.files(m_sandbox.home()), QStringList{});
    for (const QString &secret : {kSecrets.wifiPassword, kSecrets.wifiKey, kSecrets.mqtt2ndPassword,
                                  kSecrets.mqtt2ndDevicePrivateKey})
        QCOMPARE(m_sandbox.filesContaining(secret), QStringList{});
}

void TestSecretVaultUnavailable::noBus() {
    everyCallUnavailable();
}

void TestSecretVaultUnavailable::busWithoutService() {
    QVERIFY2(m_sandbox.startBus(), qPrintable(m_sandbox.error()));
    everyCallUnavailable();
}

void TestSecretVaultUnavailable::cleanupTestCase() {
    m_sandbox.stop();
}

QTEST_GUILESS_MAIN(TestSecretVaultUnavailable)
#include "tst_secretvault_unavailable.moc"
