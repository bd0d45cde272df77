#include "awaitsync.h"
#include "profiles/secretvault.h"
#include "secretservice.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QtTest>

Q_DECLARE_METATYPE(ProfileSecrets)

// The vault against a real secret service: gnome-keyring in a private D-Bus session, its
// keyring file in a temporary HOME.
class TestSecretVault : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void overwrite();
    void profilesKeptApart();
    void emptySecretsRemove();
    void removeWhatIsNotThere();
    void noSecretInClearOnDisk();
    // Last: the keyring stays locked.
    void lockedKeyringIsNotAvailable();

private:
    SecretVault::Loaded load(const QString &profile) {
        return awaitSync(m_vault.load(profile), 10000);
    }
    SecretVault::Status store(const QString &profile, const ProfileSecrets &secrets) {
        return awaitSync(m_vault.store(profile, secrets), 10000);
    }
    SecretVault::Status remove(const QString &profile) {
        return awaitSync(m_vault.remove(profile), 10000);
    }

    SecretServiceSandbox m_sandbox;
    KeychainVault m_vault;
    bool m_ready = false;
};

namespace {

const QByteArray kKeyringPassword = "keyring-test-password-4u8";

ProfileSecrets secretsTagged(const QString &tag) {
    return {QStringLiteral("wifi-pass-") + tag, QStringLiteral("wifi-key-") + tag,
            QStringLiteral("mqtt-pass-") + tag, QStringLiteral("mqtt-key-") + tag};
}

} // namespace

void TestSecretVault::initTestCase() {
    if (!m_sandbox.startBus() || !m_sandbox.startKeyring(kKeyringPassword))
        QSKIP(qPrintable(QStringLiteral("no secret service in this environment: ") +
                         m_sandbox.error()));
    // The service is up; its default collection must take secrets before the cases run.
    QCOMPARE(load(QStringLiteral("warm-up")).status, SecretVault::Status::Done);
    m_ready = true;
}

void TestSecretVault::cleanupTestCase() {
    m_sandbox.stop();
}

void TestSecretVault::init() {
    QVERIFY(m_ready);
}

void TestSecretVault::roundTrip_data() {
    QTest::addColumn<ProfileSecrets>("secrets");
    QTest::newRow("all four") << secretsTagged(QStringLiteral("rt"));
    QTest::newRow("password only") << ProfileSecrets{QStringLiteral("only"), {}, {}, {}};
    QTest::newRow("private key only") << ProfileSecrets{
        {},
        {},
        {},
        QStringLiteral("-----BEGIN PRIVATE KEY-----\n") + QString(3000, QLatin1Char('k')) +
            QStringLiteral("\n-----END PRIVATE KEY-----")};
    QTest::newRow("non-ASCII and quotes")
        << ProfileSecrets{QStringLiteral("p\u00e4ss \"w\u00f6rd\" \u5bc6"), QString(),
                          QStringLiteral("{\"json\": 1}\n"), QString()};
}

void TestSecretVault::roundTrip() {
    QFETCH(ProfileSecrets, secrets);
    const QString profile = QStringLiteral("round trip ") + QTest::currentDataTag();
    QCOMPARE(store(profile, secrets), SecretVault::Status::Done);
    const SecretVault::Loaded loaded = load(profile);
    QCOMPARE(loaded.status, SecretVault::Status::Done);
    QVERIFY(loaded.secrets == secrets);
    QCOMPARE(remove(profile), SecretVault::Status::Done);
    const SecretVault::Loaded gone = load(profile);
    QCOMPARE(gone.status, SecretVault::Status::Done);
    QVERIFY(gone.secrets.isEmpty());
}

void TestSecretVault::overwrite() {
    const QString profile = QStringLiteral("Site overwrite");
    QCOMPARE(store(profile, secretsTagged(QStringLiteral("old"))), SecretVault::Status::Done);
    const ProfileSecrets newer{QStringLiteral("new-pass"), {}, QStringLiteral("new-mqtt"), {}};
    QCOMPARE(store(profile, newer), SecretVault::Status::Done);
    const SecretVault::Loaded loaded = load(profile);
    QCOMPARE(loaded.status, SecretVault::Status::Done);
    // Replaced whole: the secrets not given again are gone too.
    QVERIFY(loaded.secrets == newer);
}

void TestSecretVault::profilesKeptApart() {
    const QString a = QStringLiteral("Building A");
    const QString b = QStringLiteral("Building B");
    // A name that only extends another must not reach its entry.
    const QString ab = QStringLiteral("Building A ");
    QCOMPARE(store(a, secretsTagged(QStringLiteral("a"))), SecretVault::Status::Done);
    QCOMPARE(store(b, secretsTagged(QStringLiteral("b"))), SecretVault::Status::Done);
    QVERIFY(load(a).secrets == secretsTagged(QStringLiteral("a")));
    QVERIFY(load(b).secrets == secretsTagged(QStringLiteral("b")));
    QVERIFY(load(ab).secrets.isEmpty());

    QCOMPARE(remove(a), SecretVault::Status::Done);
    QVERIFY(load(a).secrets.isEmpty());
    QVERIFY(load(b).secrets == secretsTagged(QStringLiteral("b")));
    QCOMPARE(remove(b), SecretVault::Status::Done);
}

void TestSecretVault::emptySecretsRemove() {
    const QString profile = QStringLiteral("Site emptied");
    QCOMPARE(store(profile, secretsTagged(QStringLiteral("e"))), SecretVault::Status::Done);
    QCOMPARE(store(profile, ProfileSecrets{}), SecretVault::Status::Done);
    const SecretVault::Loaded loaded = load(profile);
    QCOMPARE(loaded.status, SecretVault::Status::Done);
    QVERIFY(loaded.secrets.isEmpty());
}

void TestSecretVault::removeWhatIsNotThere() {
    QCOMPARE(remove(QStringLiteral("never stored")), SecretVault::Status::Done);
    QCOMPARE(store(QStringLiteral("never stored"), {}), SecretVault::Status::Done);
}

void TestSecretVault::noSecretInClearOnDisk() {
    const ProfileSecrets secrets = secretsTagged(QStringLiteral("Zx7q-on-disk"));
    QCOMPARE(store(QStringLiteral("Site disk"), secrets), SecretVault::Status::Done);
    QCOMPARE(store(QStringLiteral("Site disk 2"), secretsTagged(QStringLiteral("Zx7q-2"))),
             SecretVault::Status::Done);
    // The keyring keeps them in its file under the sandbox's HOME...
    QElapsedTimer clock;
    clock.start();
    QStringList keyrings;
    while (keyrings.isEmpty() && clock.elapsed() < 10000) {
        keyrings = m_sandbox.files(m_sandbox.home() + QStringLiteral("/.local/share/keyrings"));
        if (keyrings.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!keyrings.isEmpty(), "the keyring wrote no file");
    // ... encrypted: no file anywhere below the sandbox holds one of them in clear.
    for (const QString &secret : {secrets.wifiPassword, secrets.wifiKey, secrets.mqtt2ndPassword,
                                  secrets.mqtt2ndDevicePrivateKey, QStringLiteral("Zx7q")}) {
        const QStringList found = m_sandbox.filesContaining(secret);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char(' '))));
    }
}

void TestSecretVault::lockedKeyringIsNotAvailable() {
    const QString profile = QStringLiteral("Site locked");
    QCOMPARE(store(profile, secretsTagged(QStringLiteral("locked"))), SecretVault::Status::Done);

    // Locked the way the desktop locks it (screen lock, "Lock" in the keyring manager): by the
    // Secret Service's own Lock method on the collection the entries are in.
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusReply<QDBusObjectPath> alias =
        service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    QVERIFY2(alias.isValid(), qPrintable(alias.error().message()));
    const QDBusObjectPath collection = alias.value();
    const QDBusMessage locked = service.call(
        QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection}));
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
    QDBusInterface properties(QStringLiteral("org.freedesktop.secrets"), collection.path(),
                              QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusReply<QDBusVariant> state =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"),
                        QStringLiteral("Locked"));
    QVERIFY(state.isValid());
    QVERIFY(state.value().variant().toBool());

    // Not "nothing stored": not available, for a stored profile and for any other.
    for (const QString &name : {profile, QStringLiteral("never stored")}) {
        const SecretVault::Loaded loaded = load(name);
        QCOMPARE(loaded.status, SecretVault::Status::Unavailable);
        QVERIFY(loaded.secrets.isEmpty());
    }
    QCOMPARE(store(profile, secretsTagged(QStringLiteral("newer"))),
             SecretVault::Status::Unavailable);
    QCOMPARE(remove(profile), SecretVault::Status::Unavailable);
    // Nothing was unlocked on the way.
    const QDBusReply<QDBusVariant> after =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"),
                        QStringLiteral("Locked"));
    QVERIFY(after.value().variant().toBool());
}

QTEST_GUILESS_MAIN(TestSecretVault)
#include "tst_secretvault.moc"
