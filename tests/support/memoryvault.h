#pragma once

#include "profiles/secretvault.h"

#include <QMap>

// A secret vault kept in memory, for tests: `available` false behaves like a desktop without a
// secret service (every call Unavailable, nothing kept).
class MemoryVault : public SecretVault {
public:
    bool available = true;
    QMap<QString, ProfileSecrets> entries;

    QCoro::Task<Status> store(QString profile, ProfileSecrets secrets) override {
        if (!available)
            co_return Status::Unavailable;
        if (secrets.isEmpty())
            entries.remove(profile);
        else
            entries.insert(profile, secrets);
        co_return Status::Done;
    }
    QCoro::Task<Loaded> load(QString profile) override {
        if (!available)
            co_return Loaded{};
        co_return Loaded{Status::Done, entries.value(profile)};
    }
    QCoro::Task<Status> remove(QString profile) override {
        if (!available)
            co_return Status::Unavailable;
        entries.remove(profile);
        co_return Status::Done;
    }
};
