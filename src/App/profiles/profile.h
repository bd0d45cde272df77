#pragma once

#include "base/device_support.h"
#include "db/storedvalue.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class SetupController;

// An installer profile: the Configure page's settings that a whole building shares (Wi-Fi,
// brokers, NTP, proxy, Modbus and BACnet options, system options), without the ones that
// belong to one monitor (device name, static IP addresses, BACnet instance number and name,
// MS/TP MAC address, Modbus address) and without its secrets, which live in the desktop's
// secret service (see SecretVault).

// One shared setting a profile can carry. The table of them is fixed; a setting's field number
// and key never change once released, since stored profiles and exported files use them.
struct ProfileSetting {
    std::uint8_t field; // field number in the stored record
    QString key;        // member name in an exported file: the controller field's name
    ValueType type;     // Bool, Int, Double or Text
    bool nullable;      // may be null (only the preferred connection)
    std::optional<DCONFIG_FEATURE> feature; // the firmware feature that carries it, if any
    QString label;                          // as the page names it, for messages
};
// Every shared setting, in the page's order.
const std::vector<ProfileSetting> &profileSettings();
// The setting with that key, or null.
const ProfileSetting *findProfileSetting(const QString &key);

// The four secrets a profile may have. Empty means "not known": never the keep sentinel.
struct ProfileSecrets {
    QString wifiPassword;
    QString wifiKey;                 // enterprise Wi-Fi private key
    QString mqtt2ndPassword;         // secondary broker password
    QString mqtt2ndDevicePrivateKey; // secondary broker client private key

    bool isEmpty() const;
    // The page's labels of the secrets that are set, in the order above.
    QStringList labels() const;
    bool operator==(const ProfileSecrets &) const = default;
};

// Longest profile name, in characters.
inline constexpr qsizetype kMaxProfileNameChars = 64;
// Why `name` cannot name a new profile, or empty when it can. A profile name is printable
// text of 1 to kMaxProfileNameChars characters, without the path separators "/" and "\" and
// without control or other invisible formatting characters (bidirectional overrides
// included). Callers trim it first. Profiles stored under other names before keep working.
QString profileNameProblem(const QString &name);

struct Profile {
    // The record type number under which a profile is stored.
    static constexpr std::uint8_t recordType = 2;

    QString name;
    // The settings the profile carries, by key; values have their setting's type (null only
    // where nullable). A profile made from the page carries every shared setting; an imported
    // one may carry fewer, and applying it leaves the others as they are.
    QMap<QString, StoredValue> values;

    bool operator==(const Profile &) const = default;

    // The record written to the "profiles" store: one field per carried setting, numbered as in
    // profileSettings(). Throws FormatError naming the profile on a value of the wrong type.
    StoredValue toStoredValue() const;
    // Reads a stored record; unknown field numbers are ignored (a newer tool wrote them), a
    // known one with a value of the wrong type or a record of another type throws FormatError
    // naming `key`.
    static Profile fromStoredValue(const StoredValue &value, const QString &key);
};

// A profile named `name` from the controller's shared settings (text as the controller holds
// it; trimmed where the page trims on save).
Profile captureProfile(const QString &name, const SetupController &controller);
// The controller's secrets; a secret that is the keep sentinel (the monitor keeps it and never
// told its value) counts as empty.
ProfileSecrets captureSecrets(const SetupController &controller);

// Writes every carried setting into the controller, as if typed; per-device fields are not
// touched. Non-empty secrets replace the controller's; empty ones leave them as they are.
void applyProfile(const Profile &profile, const ProfileSecrets &secrets,
                  SetupController &controller);

// A carried setting that the connected monitor's firmware does not take.
struct UnsupportedSetting {
    QString key;
    QString label;
    // The firmware version of this model that brings it; empty when this model never does.
    QString firmware;
};
// The carried settings whose value differs from a new controller's initial value and whose
// feature the model/firmware lacks, in the page's order. Throws FormatError (base/errors.h) for
// a firmware version that cannot be read.
QList<UnsupportedSetting> unsupportedSettings(const Profile &profile, const QString &model,
                                              const QString &firmware);
// "3 settings need newer firmware: Proxy host (3.0.0), NTP server (2.3.1), ..." style one-line
// summary, for the page and the batch mode. Empty for an empty list.
QString describeUnsupported(const QList<UnsupportedSetting> &settings);
