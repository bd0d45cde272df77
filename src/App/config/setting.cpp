/*
 * Implements the operations on the Setting declarations of settings(), reaching each value through
 * the SetupController member pointer held in the setting's variant. Type questions (typeOf,
 * isNullable, fitsType) are answered from that pointer's field type, and a std::optional<qint64>
 * field stands for a nullable integer whose empty state is std::monostate. hasHardware and
 * hasGates combine into isTaken, isEditable and applies, which decide whether a setting is sent,
 * editable or taking part at all. validate and saveAll walk settings() in order and use applies
 * and isEditable to pick the settings they check or save.
 */
#include "setting.h"

#include "base/messages.h"
#include "base/validators.h"
#include "setupcontroller.h"

#include <type_traits>

namespace {

using C = SetupController;

// The plain type of the field a member pointer names: for `double C::*` it is double, for the
// nullable pointer std::optional<qint64>.
template <typename Pointer>
using FieldOf = std::remove_cvref_t<decltype(std::declval<C>().*std::declval<Pointer>())>;

// A text beginning with '/' is a translation key looked up through msg; any other text is shown as
// it stands.
QString translated(const char *text) {
    const QString value = QString::fromUtf8(text);
    return value.startsWith(QLatin1Char('/')) ? msg(value) : value;
}

// An absent gate counts as met, so a setting with neither gate passes on any firmware.
bool hasGates(const Setting &setting, const Device &device) {
    return (!setting.gate || device.hasDconfigFeature(*setting.gate)) &&
           (!setting.alsoGate || device.hasDconfigFeature(*setting.alsoGate));
}

// Ethernet counts as present only when the device reported an Ethernet MAC address; Any needs
// nothing.
bool hasHardware(const Setting &setting, const Device &device) {
    switch (setting.hardware) {
    case Hardware::Ethernet:
        return device.dethmac.has_value();
    case Hardware::Esp32:
        return device.isESP32();
    case Hardware::Any:
        break;
    }
    return true;
}

} // namespace

// An invalid variant gives null even for a setting that is not nullable. The default branch covers
// Text, since typeOf never yields Null.
StoredValue fromVariant(const Setting &setting, const QVariant &value) {
    if (!value.isValid())
        return std::monostate{};
    switch (typeOf(setting)) {
    case ValueType::Bool:
        return value.toBool();
    case ValueType::Int:
        return qint64(value.toLongLong());
    case ValueType::Double:
        return value.toDouble();
    default:
        return value.toString();
    }
}

namespace {

// Writes a value for messages; null is "null", matching what parseValue reads, and a double uses
// QString::number's default of six significant digits, so 0.1234567 is written "0.123457".
QString written(const StoredValue &value) {
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QStringLiteral("null");
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else
                return QString();
        },
        value);
}

// Compares version texts that compareVersion reads; the later one of the two.
QString later(const QString &a, const QString &b) {
    // An empty text stands for no version yet, so the other one is taken as it is.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return compareVersion(a, b) ? a : b;
}

} // namespace

// A linear search in declaration order, comparing the whole key exactly, letter case included;
// with duplicate keys the first wins.
const Setting *findSetting(QStringView key) {
    for (const Setting &setting : settings()) {
        if (key == QLatin1String(setting.key))
            return &setting;
    }
    return nullptr;
}

// Decided from the field's type at compile time; a std::optional<qint64> field falls to Int, and
// its nullability is told by isNullable instead.
ValueType typeOf(const Setting &setting) {
    return std::visit(
        [](auto pointer) {
            using T = FieldOf<decltype(pointer)>;
            if constexpr (std::is_same_v<T, bool>)
                return ValueType::Bool;
            else if constexpr (std::is_same_v<T, double>)
                return ValueType::Double;
            else if constexpr (std::is_same_v<T, QString>)
                return ValueType::Text;
            else
                return ValueType::Int;
        },
        setting.member);
}

bool isNullable(const Setting &setting) {
    return std::holds_alternative<std::optional<qint64> C::*>(setting.member);
}

QString labelOf(const Setting &setting) {
    QString label = translated(setting.label);
    if (setting.cutAt) {
        const qsizetype cut = label.indexOf(QString::fromLatin1(setting.cutAt));
        if (cut > 0)
            label.truncate(cut);
    }
    return translated(setting.section) + QStringLiteral(": ") + label;
}

// An empty optional becomes null; every other field is returned as its own type.
StoredValue valueOf(const SetupController &controller, const Setting &setting) {
    return std::visit(
        [&](auto pointer) -> StoredValue {
            const auto &value = controller.*pointer;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::optional<qint64>>)
                return value ? StoredValue(*value) : StoredValue(std::monostate{});
            else
                return value;
        },
        setting.member);
}

// An integer does not fit a Double setting, and null fits only a nullable one.
bool fitsType(const Setting &setting, const StoredValue &value) {
    const ValueType type = valueType(value);
    return type == typeOf(setting) || (isNullable(setting) && type == ValueType::Null);
}

// A nullable field takes an integer, and any other value clears it. Any other field takes only a
// value of its own type; one of another type leaves the field as it was.
void setValue(SetupController &controller, const Setting &setting, const StoredValue &value) {
    std::visit(
        [&](auto pointer) {
            auto &field = controller.*pointer;
            using T = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<T, std::optional<qint64>>) {
                if (const qint64 *number = std::get_if<qint64>(&value))
                    field = *number;
                else
                    field = std::nullopt;
            } else if (const T *typed = std::get_if<T>(&value)) {
                field = *typed;
            }
        },
        setting.member);
}

bool isTaken(const Setting &setting, const Device &device) {
    return hasHardware(setting, device) && hasGates(setting, device);
}

// Takes the later of the versions the gates need for `model`; a gate with no version for the model
// means the setting is never taken, so the result is empty.
QString firmwareTaking(const Setting &setting, const QString &model) {
    QString version;
    for (const auto &gate : {setting.gate, setting.alsoGate}) {
        if (!gate)
            continue;
        const QString needed = getFeatureVersion(*gate, model);
        if (needed.isEmpty())
            return {};
        version = later(version, needed);
    }
    switch (setting.hardware) {
    // For example, an AV-410 gives the later of its gate version and "3.0.0"; any other model
    // gives empty.
    case Hardware::Esp32:
        // ESP32-based hardware: these two models, from the firmware that runs on it.
        if (model != QLatin1String("AV-410") && model != QLatin1String("AV-410P"))
            return {};
        version = later(version, QStringLiteral("3.0.0"));
        break;
    case Hardware::Ethernet:
        // A port the monitor has or has not; no firmware brings it.
        return {};
    case Hardware::Any:
        break;
    }
    return version;
}

// Ignores hardware; controlUngated keeps the control editable even though the value stays off the
// wire.
bool isEditable(const Setting &setting, const Device &device) {
    return setting.controlUngated || hasGates(setting, device);
}

// A setting without a control never takes part, and missing hardware always excludes it; a missing
// gate excludes it only when the setting hides without it.
bool applies(const Setting &setting, const SetupController &controller) {
    const Device &device = controller.device();
    if (!setting.control || !hasHardware(setting, device))
        return false;
    if (setting.hiddenWithoutGate && !hasGates(setting, device))
        return false;
    return !setting.when || setting.when(controller);
}

// The offered list is checked first, so a value the monitor does not offer is refused before the
// setting's own check runs.
QString checkValue(const Setting &setting, const SetupController &controller,
                   const StoredValue &value) {
    if (setting.offered) {
        const SetupOptions offered = setting.offered(controller);
        bool found = false;
        // Once a match is found, the || stops converting the remaining options.
        for (const SetupOption &option : offered)
            found = found || fromVariant(setting, option.value) == value;
        // Where the page shows "Auto" for no preference, no value is one of the choices.
        if (!found && !(isNullable(setting) && valueType(value) == ValueType::Null))
            return QStringLiteral("\u201c%1\u201d is not offered by this monitor")
                .arg(valueName(setting, controller, value));
    }
    return setting.check ? setting.check(controller, value) : QString();
}

StoredValue savedValue(const Setting &setting, const StoredValue &value) {
    return setting.onSave ? setting.onSave(value) : value;
}

QString valueName(const Setting &setting, const SetupController &controller,
                  const StoredValue &value) {
    // The known list comes first so that a value the monitor does not offer still gets its label
    // in messages.
    const auto list = setting.known ? setting.known : setting.offered;
    if (list) {
        for (const SetupOption &option : list(controller)) {
            if (fromVariant(setting, option.value) == value)
                return option.label;
        }
    }
    return written(value);
}

QString textOf(const Setting &setting, const StoredValue &value) {
    return setting.text ? setting.text->show(value) : written(value);
}

// A setting without a text form is read as the command line reads it.
std::optional<StoredValue> readText(const Setting &setting, const QString &text) {
    if (setting.text)
        return setting.text->read(text);
    return parseValue(setting, text);
}

// "null" is read as no value only for a nullable setting; a Text setting keeps "null" as text.
// Bool accepts only lowercase, so "True" gives none.
std::optional<StoredValue> parseValue(const Setting &setting, const QString &text) {
    if (isNullable(setting) && text == QLatin1String("null"))
        return std::monostate{};
    switch (typeOf(setting)) {
    case ValueType::Bool:
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
        return std::nullopt;
    case ValueType::Int:
        if (const auto number = parseInteger(text))
            return *number;
        return std::nullopt;
    case ValueType::Double:
        if (const auto number = parseDecimal(text))
            return *number;
        return std::nullopt;
    default:
        return text;
    }
}

// Checks the value the controller holds now, so fields not yet saved are checked in their current
// form.
QList<SettingFailure> validate(const SetupController &controller) {
    QList<SettingFailure> failures;
    const Device &device = controller.device();
    for (const Setting &setting : settings()) {
        if (!applies(setting, controller) || !isEditable(setting, device))
            continue;
        const QString message = checkValue(setting, controller, valueOf(controller, setting));
        if (!message.isEmpty())
            failures.append({&setting, message});
    }
    return failures;
}

void saveAll(SetupController &controller) {
    const Device &device = controller.device();
    // Whether a setting takes part is decided before any is saved, as on the page.
    QList<const Setting *> saved;
    for (const Setting &setting : settings()) {
        if (setting.onSave && applies(setting, controller) && isEditable(setting, device))
            saved.append(&setting);
    }
    for (const Setting *setting : saved)
        setValue(controller, *setting, savedValue(*setting, valueOf(controller, *setting)));
}
