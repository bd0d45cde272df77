/*
 * Reads and writes the single value kept under "checked_version" in the store's updates table; a
 * missing entry gives none, and any non-text value throws in storedText.
 */
#include "updates.h"

#include "store.h"

namespace {

const QString checkedVersionKey = QStringLiteral("checked_version");

} // namespace

Updates::Updates(Store &store)
    : m_store(store) {}

std::optional<QString> Updates::getCheckedVersion() const {
    const std::optional<StoredValue> value = m_store.updates().get(checkedVersionKey);
    if (!value)
        return std::nullopt;
    return storedText(*value, checkedVersionKey);
}

void Updates::setCheckedVersion(const QString &version) {
    m_store.updates().put(checkedVersionKey, version);
}
