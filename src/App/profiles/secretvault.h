#pragma once

#include "profile.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Where profile secrets live: the desktop's secret service, never a file of the tool's.
class SecretVault {
public:
    virtual ~SecretVault() = default;

    enum class Status {
        Done,        // stored, read (possibly nothing) or removed
        Unavailable, // no secret service on this desktop (or it refused); nothing was written
    };
    struct Loaded {
        Status status = Status::Unavailable;
        ProfileSecrets secrets; // empty unless Done
    };

    // Stores the profile's secrets, replacing earlier ones; with all four empty it removes them.
    virtual QCoro::Task<Status> store(QString profile, ProfileSecrets secrets) = 0;
    // The profile's secrets; Done with empty secrets when it has none.
    virtual QCoro::Task<Loaded> load(QString profile) = 0;
    // Removes them; none stored is Done.
    virtual QCoro::Task<Status> remove(QString profile) = 0;
};

// The secret service through QtKeychain (no plain-text fallback): one entry per profile,
// service "com.norvessa.EnterpriseConfiguration", key "profile:<name>".
class KeychainVault : public SecretVault {
public:
    QCoro::Task<Status> store(QString profile, ProfileSecrets secrets) override;
    QCoro::Task<Loaded> load(QString profile) override;
    QCoro::Task<Status> remove(QString profile) override;
};
