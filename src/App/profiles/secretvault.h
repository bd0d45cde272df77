#pragma once

#include "base/timing.h"
#include "profile.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Where profile secrets live: the desktop's secret service, never a file of the tool's.
class SecretVault {
public:
    virtual ~SecretVault() = default;

    enum class Status {
        Done, // stored, read (possibly nothing) or removed
        // No secret service on this desktop, or it refused, is locked or did not answer in
        // time; nothing was written
        Unavailable,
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
//
// A locked keyring is not available: before each call the Secret Service on the session bus
// is asked whether the collection that holds the entries (its default one), or the entry
// itself, is locked, and a locked one is never unlocked from here (no password prompt). Every
// call ends within `timeout`; a service that has not answered by then is not available.
class KeychainVault : public SecretVault {
public:
    explicit KeychainVault(Timing::ms timeout = Timing().secretService)
        : m_timeout(timeout) {}

    QCoro::Task<Status> store(QString profile, ProfileSecrets secrets) override;
    QCoro::Task<Loaded> load(QString profile) override;
    QCoro::Task<Status> remove(QString profile) override;

private:
    Timing::ms m_timeout;
};
