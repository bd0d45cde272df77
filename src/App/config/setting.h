#pragma once

#include "base/device_support.h"
#include "db/storedvalue.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>
#include <variant>
#include <vector>

class SetupController;
struct Device;
struct SetupOption;
using SetupOptions = QList<SetupOption>;

// One setting of a monitor's configuration as the Configure page, profiles and the batch mode
// all know it: where its value lives in the controller, what the monitor needs to take it,
// when it takes part, how it is checked and saved, and how a secret is kept. Every setting is
// declared once, in settings(); everything else reads that declaration.

// How the monitor keeps a secret that it reports only as the keep sentinel.
enum class Secrecy {
    None,           // not a secret
    Kept,           // sent back as the sentinel, the monitor keeps it
    KeptForNetwork, // kept only under the Wi-Fi network (SSID) it was stored for
};

// Hardware that a setting needs besides firmware.
enum class Hardware {
    Any,
    Ethernet, // an Ethernet port (the monitor reports its MAC address)
    Esp32,    // ESP32-based hardware (AV-410 and AV-410P from firmware 3.0.0)
};

// How a setting edited in a text field is shown, read on save and read while typed.
struct TextForm {
    QString (*show)(const StoredValue &value);
    // The value the text stands for when saved; none when it stands for no value ("invalid
    // value").
    std::optional<StoredValue> (*read)(const QString &text);
    // The value written while the text is typed, for settings that follow typing; none leaves
    // the value as it is.
    std::optional<StoredValue> (*typing)(const QString &text);
};

// Where a setting's value lives in the controller.
using SettingMember =
    std::variant<bool SetupController::*, qint64 SetupController::*, double SetupController::*,
                 QString SetupController::*, std::optional<qint64> SetupController::*>;

struct Setting {
    // The name profiles, exported files and --set use: the controller field's name.
    const char *key;
    SettingMember member;
    // The section heading and the field's label, as translation keys (a label that is not a
    // key is shown as written); a label that is a whole sentence is cut before `cutAt`.
    const char *section;
    const char *label;
    const char *cutAt = nullptr;
    // The firmware features the monitor needs to take the setting; without them the value is
    // left off the wire (and the page's control is disabled, with the notice for `gate`).
    std::optional<DCONFIG_FEATURE> gate = std::nullopt;
    std::optional<DCONFIG_FEATURE> alsoGate = std::nullopt;
    Hardware hardware = Hardware::Any;
    // Whether the page has a control for it; without one the value read goes back as read.
    bool control = true;
    // A missing gate hides the control instead of disabling it.
    bool hiddenWithoutGate = false;
    // The control stays enabled without the gate (what it holds is still left off the wire).
    bool controlUngated = false;
    // When it takes part, from the values of the others (what the page's sections show and
    // hide by); none: always.
    bool (*when)(const SetupController &) = nullptr;
    // The check of a value, given the rest of the configuration: the message, or empty.
    QString (*check)(const SetupController &, const StoredValue &) = nullptr;
    // For a choice: the values this monitor offers, with their labels.
    SetupOptions (*offered)(const SetupController &) = nullptr;
    // For a choice: every value the tool can name, offered or not; none: the offered ones.
    SetupOptions (*known)(const SetupController &) = nullptr;
    // What saving makes of the value entered (trimming, "0.0.0.0"); none: kept as entered.
    StoredValue (*onSave)(const StoredValue &) = nullptr;
    // How a text field shows and reads it; none for choices and check boxes.
    const TextForm *text = nullptr;
    // The controller follows the field while it is typed into, not only on save.
    bool followsTyping = false;
    Secrecy secrecy = Secrecy::None;
    // Belongs to one monitor (never in a profile).
    bool perDevice = false;
};

// Every setting, in the page's order.
const std::vector<Setting> &settings();
// The setting with that key, or null.
const Setting *findSetting(QStringView key);

// The value's type (Bool, Int, Double or Text) and whether it may be absent (null).
ValueType typeOf(const Setting &setting);
bool isNullable(const Setting &setting);
// "Section: Label" in the current language ("Wi-Fi: SSID").
QString labelOf(const Setting &setting);

StoredValue valueOf(const SetupController &controller, const Setting &setting);
// `value` must have the setting's type (null only where nullable).
void setValue(SetupController &controller, const Setting &setting, const StoredValue &value);
// Whether `value` has the setting's type.
bool fitsType(const Setting &setting, const StoredValue &value);
// A control's or a choice's value as the setting's type; an invalid one is null.
StoredValue fromVariant(const Setting &setting, const QVariant &value);

// Whether the monitor takes the setting: its firmware has the gates, it has the hardware.
// Throws FormatError for a firmware version that cannot be compared.
bool isTaken(const Setting &setting, const Device &device);
// The firmware version of `model` from which it takes the setting; empty when it never does.
QString firmwareTaking(const Setting &setting, const QString &model);
// Whether the page's control can be edited (disabled ones show the upgrade notice).
bool isEditable(const Setting &setting, const Device &device);
// Whether it takes part now: the page shows its control, its check runs, saving writes it.
bool applies(const Setting &setting, const SetupController &controller);

// The check of `value` as the value of `setting`, the rest of the configuration being
// `controller`'s: a value the monitor's list does not offer, then the setting's own check.
QString checkValue(const Setting &setting, const SetupController &controller,
                   const StoredValue &value);
// What saving makes of an entered value.
StoredValue savedValue(const Setting &setting, const StoredValue &value);
// The label of a choice's value ("WPA2 Enterprise"), or the value written out.
QString valueName(const Setting &setting, const SetupController &controller,
                  const StoredValue &value);

// The text a field shows for the value, and the value a text stands for on save (none: no
// value, the field shows "invalid value").
QString textOf(const Setting &setting, const StoredValue &value);
std::optional<StoredValue> readText(const Setting &setting, const QString &text);
// A value given on the command line: "true"/"false", a decimal number, "null" where nullable,
// text as it stands. None when the text is not of the setting's type.
std::optional<StoredValue> parseValue(const Setting &setting, const QString &text);

struct SettingFailure {
    const Setting *setting;
    QString message;
};
// Every check that fails now, in the page's order: the settings that take part and can be
// edited (a control the monitor's firmware disables is never checked; its value goes back as
// read).
QList<SettingFailure> validate(const SetupController &controller);
// What saving the page does to the controller: every setting that takes part and can be edited
// takes its saved form.
void saveAll(SetupController &controller);
