#pragma once

#include <QString>

#include <optional>

class Store;

// The "updates" store: the release version whose update offer the user dismissed.
class Updates {
public:
    explicit Updates(Store &store);

    // The dismissed version, or none. Throws FormatError naming "checked_version" when the
    // stored value is not a text.
    std::optional<QString> getCheckedVersion() const;
    // Replaces the dismissed version; on disk when it returns.
    void setCheckedVersion(const QString &version);

private:
    Store &m_store;
};
