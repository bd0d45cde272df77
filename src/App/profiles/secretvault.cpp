#include "secretvault.h"

#include <QCoro/QCoroSignal>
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

// Runs the job and waits for it; the job is valid until control returns to the event loop.
QCoro::Task<QKeychain::Error> run(QKeychain::Job *job) {
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    co_return job->error();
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
    auto *job = makeJob<QKeychain::WritePasswordJob>(profile);
    job->setBinaryData(encode(secrets));
    const QKeychain::Error error = co_await run(job);
    co_return error == QKeychain::NoError ? Status::Done : Status::Unavailable;
}

QCoro::Task<SecretVault::Loaded> KeychainVault::load(QString profile) {
    auto *job = makeJob<QKeychain::ReadPasswordJob>(profile);
    const QKeychain::Error error = co_await run(job);
    if (error == QKeychain::EntryNotFound)
        co_return Loaded{Status::Done, {}};
    if (error != QKeychain::NoError)
        co_return Loaded{};
    co_return Loaded{Status::Done, decode(job->binaryData())};
}

QCoro::Task<SecretVault::Status> KeychainVault::remove(QString profile) {
    auto *job = makeJob<QKeychain::DeletePasswordJob>(profile);
    const QKeychain::Error error = co_await run(job);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound
        ? Status::Done
        : Status::Unavailable;
}
