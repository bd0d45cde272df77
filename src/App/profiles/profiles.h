#pragma once

#include "profile.h"

#include <QList>
#include <QStringList>

#include <optional>

class Store;

// The "profiles" store: installer profiles keyed by name, in the store's typed encoding. Writes
// are on disk when they return. Secrets never reach it.
class Profiles {
public:
    explicit Profiles(Store &store);

    // Names in ascending order.
    QStringList names() const;
    bool contains(const QString &name) const;
    // Throws FormatError naming the profile when its record cannot be read.
    std::optional<Profile> get(const QString &name) const;
    // Stores under profile.name, replacing a profile of that name. Throws StoreError.
    void save(const Profile &profile);
    void remove(const QString &name);

private:
    Store &m_store;
};
