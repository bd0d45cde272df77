/*
 * Produces the fleet's monitor descriptions, either generated from a count or read from a JSON
 * fleet file. readFleetFile parses the file and checks that it is a non-empty list within
 * kMaxFleetSize. It hands each entry to readEntry for validation, then rejects udids and
 * access-point names that repeat across entries. Every rejection goes through fail as
 * std::invalid_argument, prefixed with the file and the one-based entry number. generateFleet
 * checks only its count, because every value it makes follows from the monitor's position.
 */
#include "fleet.h"

#include "base/json.h"
#include "net/models.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <stdexcept>

namespace {

constexpr std::array kModels = {"AV-410", "AV-410P", "CU-720", "CU-720D"};
// Three versions against four models, so that every model meets every version within twelve
// monitors: one with every gated feature, one without the newest, and the oldest accepted.
constexpr std::array kFirmware = {"3.1.2", "2.3.7", "1.0.25"};

[[noreturn]] void fail(const QString &message) {
    throw std::invalid_argument(message.toStdString());
}

// Either case is accepted; callers lower-case the text first, so stored addresses are lower-case.
bool isMac(const QString &text) {
    static const QRegularExpression twelveHex(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    return twelveHex.match(text).hasMatch();
}

bool isUdid(const QString &text) {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return safe.match(text).hasMatch();
}

// Absent and null are treated alike: a required member fails and an optional one yields an empty
// text. A present member that is not a string fails even when optional, so "sn": 5 is rejected
// while "sn": null falls back to the derived serial.
QString textMember(const Json &entry, const char *name, const QString &where, bool required) {
    const auto found = entry.find(name);
    if (found == entry.end() || found->is_null()) {
        if (required)
            fail(QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(name)));
        return {};
    }
    if (!found->is_string())
        fail(QStringLiteral("%1: \"%2\" must be a text").arg(where, QLatin1String(name)));
    return QString::fromStdString(found->get<std::string>());
}

FleetMonitor readEntry(const Json &entry, const QString &where) {
    if (!entry.is_object())
        fail(QStringLiteral("%1 is not an object").arg(where));
    // Unknown members are rejected before any value is read, even when their value is null. A
    // misspelt "serial" therefore fails instead of being ignored.
    static const QSet<QString> known{
        QStringLiteral("udid"),     QStringLiteral("model"),
        QStringLiteral("firmware"), QStringLiteral("mac"),
        QStringLiteral("sn"),       QStringLiteral("eth_mac"),
        QStringLiteral("fault"),    QStringLiteral("configuration"),
    };
    for (const auto &[name, value] : entry.items()) {
        if (!known.contains(QString::fromStdString(name)))
            fail(QStringLiteral("%1: unknown member \"%2\"")
                     .arg(where, QString::fromStdString(name)));
    }

    FleetMonitor monitor;
    MonitorIdentity &identity = monitor.identity;
    identity.udid = textMember(entry, "udid", where, true);
    if (!isUdid(identity.udid))
        fail(QStringLiteral("%1: \"udid\" must be 1 to 64 letters, digits, \"-\" or \"_\"")
                 .arg(where));
    identity.model = textMember(entry, "model", where, true);
    identity.firmware = textMember(entry, "firmware", where, true);
    // The texts are trimmed before the test, so a text of spaces only counts as empty.
    if (identity.model.trimmed().isEmpty() || identity.firmware.trimmed().isEmpty())
        fail(QStringLiteral("%1: \"model\" and \"firmware\" must not be empty").arg(where));
    // The address is lower-cased before the check, so it is stored in lower case whatever case the
    // file uses.
    identity.mac = textMember(entry, "mac", where, true).toLower();
    if (!isMac(identity.mac))
        fail(QStringLiteral("%1: \"mac\" must be twelve hexadecimal digits").arg(where));
    identity.ethMac = textMember(entry, "eth_mac", where, false).toLower();
    if (!identity.ethMac.isEmpty() && !isMac(identity.ethMac))
        fail(
            QStringLiteral("%1: \"eth_mac\" must be twelve hexadecimal digits or \"\"").arg(where));
    identity.serial = textMember(entry, "sn", where, false);
    // Example: model "CU-720" with mac "0011223344ab" gets the serial "CU720" + "3344ab", that is
    // "CU7203344ab".
    if (identity.serial.isEmpty())
        identity.serial = QString(identity.model).remove(QLatin1Char('-')) + identity.mac.right(6);

    if (const auto fault = entry.find("fault"); fault != entry.end() && !fault->is_null()) {
        // A single text is wrapped in a one-element array, so both accepted shapes go through the
        // same loop. Each text becomes one Fault, in the file's order.
        const Json list = fault->is_array() ? *fault : Json::array({*fault});
        for (const Json &item : list) {
            if (!item.is_string())
                fail(QStringLiteral("%1: \"fault\" must be a text or a list of texts").arg(where));
            try {
                monitor.faults.append(
                    Fault::parse(QString::fromStdString(item.get<std::string>())));
            } catch (const std::invalid_argument &error) {
                // Rethrows the parse message with the entry's location in front.
                fail(QStringLiteral("%1: %2").arg(where, QString::fromUtf8(error.what())));
            }
        }
    }
    if (const auto config = entry.find("configuration");
        config != entry.end() && !config->is_null()) {
        if (!config->is_object())
            fail(QStringLiteral("%1: \"configuration\" must be an object").arg(where));
        // The configuration is stored as given; its members are not checked here.
        monitor.configuration = *config;
    }
    return monitor;
}

} // namespace

// Fills only the model and MAC of a Device and uses its naming, so the name comes from the same
// derivation as elsewhere.
QString FleetMonitor::apName() const {
    Device device;
    device.dmodel = identity.model;
    device.dmac = toMac(identity.mac);
    return device.apName();
}

QList<FleetMonitor> generateFleet(int count) {
    if (count < 1 || count > kMaxFleetSize)
        fail(QStringLiteral("--fleet needs a number of monitors from 1 to %1").arg(kMaxFleetSize));
    QList<FleetMonitor> fleet;
    fleet.reserve(count);
    for (int n = 1; n <= count; ++n) {
        FleetMonitor monitor;
        MonitorIdentity &identity = monitor.identity;
        // n is written in four lower-case hexadecimal digits, so n = 26 gives "001a".
        // kMaxFleetSize, 10000, is 0x2710, so four digits suffice for every allowed n.
        const QString hex = QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0'));
        // Models and firmware cycle independently from n - 1. For n = 5 that gives kModels[0],
        // "AV-410", and kFirmware[1], "2.3.7".
        identity.model = QLatin1String(kModels[size_t(n - 1) % kModels.size()]);
        identity.firmware = QLatin1String(kFirmware[size_t(n - 1) % kFirmware.size()]);
        // n is padded to 19 decimal digits after the five-character prefix, which gives a
        // 24-character udid; for n = 7 it ends in "...0007".
        identity.udid = QStringLiteral("f1ee7%1").arg(n, 19, 10, QLatin1Char('0'));
        // Example: n = 3 is a CU-720 and gets the serial "CU720" + "26" + "000003".
        identity.serial = QString(identity.model).remove(QLatin1Char('-')) +
                          QStringLiteral("26%1").arg(n, 6, 10, QLatin1Char('0'));
        identity.mac = QStringLiteral("3c6105a0") + hex;
        identity.ethMac = QStringLiteral("3c6105b0") + hex;
        fleet.append(monitor);
    }
    return fleet;
}

QList<FleetMonitor> readFleetFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the fleet file %1: %2").arg(path, file.errorString()));
    Json list;
    try {
        list = parseJson(file.readAll().toStdString());
    } catch (const std::exception &error) {
        fail(QStringLiteral("the fleet file %1 is not JSON: %2")
                 .arg(path, QString::fromUtf8(error.what())));
    }
    // An empty list is refused as well as a value that is not a list.
    if (!list.is_array() || list.empty())
        fail(QStringLiteral("the fleet file %1 must hold a list of monitors").arg(path));
    if (list.size() > size_t(kMaxFleetSize))
        fail(QStringLiteral("the fleet file %1 holds more than %2 monitors")
                 .arg(path)
                 .arg(kMaxFleetSize));

    QList<FleetMonitor> fleet;
    QSet<QString> udids;
    QSet<QString> apNames;
    // i + 1 makes the entry numbers in messages start from 1.
    for (size_t i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("%1, monitor %2").arg(path).arg(i + 1);
        FleetMonitor monitor = readEntry(list[i], where);
        // Duplicates are checked before the entry is recorded, so the error names the later of the
        // two entries.
        if (udids.contains(monitor.identity.udid))
            fail(QStringLiteral("%1: udid %2 is given twice").arg(where, monitor.identity.udid));
        // Access-point names must be unique because FleetServer finds monitors by that name in
        // m_byApName.
        if (apNames.contains(monitor.apName()))
            fail(QStringLiteral("%1: another monitor opens the access point %2 as well")
                     .arg(where, monitor.apName()));
        udids.insert(monitor.identity.udid);
        apNames.insert(monitor.apName());
        fleet.append(std::move(monitor));
    }
    return fleet;
}
