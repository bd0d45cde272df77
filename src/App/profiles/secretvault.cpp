#include "secretvault.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("com.norvessa.EnterpriseConfiguration");

QString entryKey(const QString &profile) {
    return QStringLiteral("profile:") + profile;
}

// Every job goes to the secret service only: QtKeychain's plain-text fallback would keep the
// secrets in a settings file.
template <typename Job> Job *makeJob(const QString &profile) {
    auto *job = new Job(kService);
    job->setAutoDelete(true); // deleted after `finished`, once the awaiting code has read it
    job->setInsecureFallback(false);
    job->setKey(entryKey(profile));
    return job;
}

// Runs the job and waits for it until the deadline; the job is valid until control returns
// to the event loop. A job that has not finished by then is left to finish (and delete itself)
// on its own; its result is no longer wanted.
QCoro::Task<std::optional<QKeychain::Error>> run(QKeychain::Job *job, QDeadlineTimer deadline) {
    auto finished = qCoro(job, &QKeychain::Job::finished,
                          std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
    job->start();
    const auto done = co_await std::move(finished);
    if (!done)
        co_return std::nullopt;
    co_return job->error();
}

// What the Secret Service says about the entry of a profile.
enum class Lock {
    Open,      // it can be read and written (or there is nothing of it yet)
    Locked,    // its collection or the entry itself is locked
    NoAnswer,  // the service is there but did not answer in time
    NoService, // no session bus or no Secret Service on it: QtKeychain finds out the rest
};

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// One call on the session bus, answered or failed by the deadline.
QCoro::Task<QDBusMessage> call(QDBusMessage message, QDeadlineTimer deadline) {
    const int timeout = int(std::clamp<qint64>(deadline.remainingTime(), 1, 3'600'000));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, timeout));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

// How a failed call counts: a name nobody owns is no service; no reply is no answer.
Lock failureOf(const QDBusMessage &reply) {
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
        name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return Lock::NoAnswer;
    return Lock::NoService;
}

// Asks the Secret Service whether the collection QtKeychain keeps entries in (the "default"
// alias) is locked, and whether an entry for `key` is found only locked. The attributes are
// the ones QtKeychain stores with every entry ("server" the service, "user" the key).
QCoro::Task<Lock> lockOf(QString key, QDeadlineTimer deadline) {
    if (!QDBusConnection::sessionBus().isConnected())
        co_return Lock::NoService;

    QDBusMessage alias = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, kServiceInterface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await call(alias, deadline);
    if (aliasReply.type() != QDBusMessage::ReplyMessage)
        co_return failureOf(aliasReply);
    const QString collection = aliasReply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!collection.isEmpty() && collection != QLatin1String("/")) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kSecretsName, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage locked = co_await call(get, deadline);
        if (locked.type() != QDBusMessage::ReplyMessage)
            co_return failureOf(locked);
        if (locked.arguments().value(0).value<QDBusVariant>().variant().toBool())
            co_return Lock::Locked;
    }

    QDBusMessage search = QDBusMessage::createMethodCall(
        kSecretsName, kSecretsPath, kServiceInterface, QStringLiteral("SearchItems"));
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    const QMap<QString, QString> attributes{{QStringLiteral("server"), kService},
                                            {QStringLiteral("user"), key}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = co_await call(search, deadline);
    if (found.type() != QDBusMessage::ReplyMessage)
        co_return failureOf(found);
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(1));
    co_return locked.isEmpty() ? Lock::Open : Lock::Locked;
}

// Whether the job for `profile` may go ahead: not when the service is locked or silent.
QCoro::Task<bool> mayAsk(QString profile, QDeadlineTimer deadline) {
    // Made before it is awaited: GCC 12 destroys temporaries of a co_await expression twice.
    const QString key = entryKey(profile);
    const Lock lock = co_await lockOf(key, deadline);
    co_return lock == Lock::Open || lock == Lock::NoService;
}

QByteArray encode(const ProfileSecrets &secrets) {
    const QJsonObject object{
        {QStringLiteral("wifiPassword"), secrets.wifiPassword},
        {QStringLiteral("wifiKey"), secrets.wifiKey},
        {QStringLiteral("mqtt2ndPassword"), secrets.mqtt2ndPassword},
        {QStringLiteral("mqtt2ndDevicePrivateKey"), secrets.mqtt2ndDevicePrivateKey},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An entry that is not such a document (written by something else) reads as no secrets.
ProfileSecrets decode(const QByteArray &data) {
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const auto text = [&](const char *name) {
        return object.value(QLatin1String(name)).toString();
    };
    return {text("wifiPassword"), text("wifiKey"), text("mqtt2ndPassword"),
            text("mqtt2ndDevicePrivateKey")};
}

} // namespace

QCoro::Task<SecretVault::Status> KeychainVault::store(QString profile, ProfileSecrets secrets) {
    if (secrets.isEmpty())
        co_return co_await remove(profile);
    const QDeadlineTimer deadline(m_timeout);
    if (!co_await mayAsk(profile, deadline))
        co_return Status::Unavailable;
    auto *job = makeJob<QKeychain::WritePasswordJob>(profile);
    job->setBinaryData(encode(secrets));
    const auto error = co_await run(job, deadline);
    co_return error == QKeychain::NoError ? Status::Done : Status::Unavailable;
}

QCoro::Task<SecretVault::Loaded> KeychainVault::load(QString profile) {
    const QDeadlineTimer deadline(m_timeout);
    // A locked keyring would read as "nothing stored": the secrets would be dropped in silence.
    if (!co_await mayAsk(profile, deadline))
        co_return Loaded{};
    auto *job = makeJob<QKeychain::ReadPasswordJob>(profile);
    const auto error = co_await run(job, deadline);
    if (error == QKeychain::EntryNotFound)
        co_return Loaded{Status::Done, {}};
    if (error != QKeychain::NoError)
        co_return Loaded{};
    co_return Loaded{Status::Done, decode(job->binaryData())};
}

QCoro::Task<SecretVault::Status> KeychainVault::remove(QString profile) {
    const QDeadlineTimer deadline(m_timeout);
    if (!co_await mayAsk(profile, deadline))
        co_return Status::Unavailable;
    auto *job = makeJob<QKeychain::DeletePasswordJob>(profile);
    const auto error = co_await run(job, deadline);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound
        ? Status::Done
        : Status::Unavailable;
}
