/*
 * Thin layer over the store's profiles table: each method forwards to m_store.profiles(), while
 * get and save convert between Profile and StoredValue, and get returns no value when the name is
 * absent.
 */
#include "profiles.h"

#include "db/store.h"

Profiles::Profiles(Store &store)
    : m_store(store) {}

QStringList Profiles::names() const {
    return m_store.profiles().keys();
}

bool Profiles::contains(const QString &name) const {
    return m_store.profiles().contains(name);
}

std::optional<Profile> Profiles::get(const QString &name) const {
    const std::optional<StoredValue> value = m_store.profiles().get(name);
    if (!value)
        return std::nullopt;
    return Profile::fromStoredValue(*value, name);
}

void Profiles::save(const Profile &profile) {
    m_store.profiles().put(profile.name, profile.toStoredValue());
}

void Profiles::remove(const QString &name) {
    m_store.profiles().remove(name);
}
