#pragma once

#include "db/storedvalue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct Profile;
struct Setting;

// A commissioning plan: a CSV file with a header row and one row per monitor. The column
// "monitor" names the monitor; every other column is a setting of the configuration model by
// its key, read and checked as --set reads and checks it. The file is UTF-8 (a byte order mark
// is skipped); fields are separated by commas or by semicolons (whichever the header row uses),
// may be quoted with double quotes ("" inside quotes is one quote) and may then hold line breaks
// and separators. An empty cell gives no value: the profile's or the monitor's own stands.

// How a plan row names its monitor.
struct PlanTarget {
    enum class Kind {
        ApName, // the access point's name, "Norvessa-<model>-<last six MAC digits>"
        Mac,    // the Wi-Fi MAC address, matched through the access point name's suffix
        Serial, // the udid, known only once the monitor has been joined and read
        Next,   // "next": the strongest monitor in range that no row names
    };
    Kind kind = Kind::Next;
    // The access point's name as written, the MAC address as twelve upper-case hexadecimal
    // digits, or the udid as written; empty for Next.
    QString text;

    // Whether a monitor with this access point name may be the one named (always for Next and
    // Serial, which are decided later). Letter case does not count.
    bool matchesApName(const QString &apName) const;
    // The plan's own spelling of the target, for messages and reports.
    QString shown() const;
    bool operator==(const PlanTarget &) const = default;
};

// One setting a row gives.
struct PlanValue {
    const Setting *setting = nullptr;
    // The value as parsed from the cell (the setting's type).
    StoredValue value;
    // The cell's text.
    QString text;
};

struct PlanRow {
    // The row's number as a spreadsheet shows it: the header row is 1.
    int row = 0;
    PlanTarget target;
    QList<PlanValue> values;
};

// One reason a plan is refused: the row (1 for the header) and column it is in.
struct PlanFailure {
    int row = 0;
    // The column's name from the header, or "column N" (from 1) where the header has none.
    QString column;
    QString message;

    // "row 4, column \"bacnetId\": 70 is also given in row 2" (text from the file escaped).
    QString text() const;
    bool operator==(const PlanFailure &) const = default;
};

struct Plan {
    // The setting columns in the file's order (the monitor column left out).
    QList<const Setting *> columns;
    QList<PlanRow> rows;
};

// The outcome of reading a plan: a plan with no failure, or every failure found (and no plan).
struct PlanReading {
    std::optional<Plan> plan;
    QList<PlanFailure> failures;
};

// The largest plan file read, in bytes, and the most rows a plan may have.
inline constexpr qsizetype kMaxPlanBytes = 4 * 1024 * 1024;
inline constexpr int kMaxPlanRows = 10000;

// Reads and checks a whole plan from the file's bytes: its form (encoding, quoting, header,
// columns), each cell as --set reads it (type) and as the configuration model checks it (range
// and form, with `profile`'s values and the row's own ones as the rest of the configuration),
// no monitor named twice, and no value that must differ from one monitor of a building to the
// next (static IP addresses, BACnet instance numbers, MS/TP MAC addresses, Modbus addresses)
// given in two rows. Checks that depend on a monitor's model or firmware are left for its turn.
PlanReading readPlan(const QByteArray &bytes, const Profile *profile = nullptr);

// Reads the file at `path` (at most kMaxPlanBytes) and then as readPlan. A file that cannot be
// read is one failure of row 0 naming the file.
PlanReading readPlanFile(const QString &path, const Profile *profile = nullptr,
                         QByteArray *bytes = nullptr);
