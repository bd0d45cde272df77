#include "setupfields.h"

#include "base/validators.h"

DropdownField::Options dropdownOptions(const SetupOptions &options) {
    DropdownField::Options entries;
    entries.reserve(options.size());
    for (const SetupOption &option : options)
        entries.append({option.label, option.value});
    return entries;
}

QString ipCheck(const QString &text) {
    return isValidIp(text) ? QString() : QStringLiteral("invalid IP");
}

QString optionalIpCheck(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QString() : ipCheck(trimmed);
}
