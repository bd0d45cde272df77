#pragma once

#include "commission/commissioner.h"

#include <QByteArray>
#include <QString>

// The report of a commissioning run, per monitor: the access point's name, the plan's row, udid,
// model, firmware, outcome and its reason, the settings applied, the secrets applied (their names
// only, never their values), the settings its firmware did not take, and the time it took.

// CSV: a header row, then one row per monitor; comma-separated, UTF-8, lists inside a cell
// separated by spaces. Text from a monitor is escaped (base/foreigntext.h), and a cell a
// spreadsheet would run as a formula is written as text.
QByteArray commissionReportCsv(const CommissionSummary &summary);
// JSON: the run (id, profile, plan hash, started, finished) and a list of monitors, with four-space
// indentation.
QByteArray commissionReportJson(const CommissionSummary &summary);

// Where a run's report goes when no file is named: the documents folder, a name with the run's
// start time and the beginning of its id, ending in ".csv".
QString defaultCommissionReportPath(const QString &documentsDirectory, const CommissioningRun &run);
// The JSON report's path beside the CSV one at `csvPath`: its suffix ".csv" (or, without one,
// nothing) replaced by ".json".
QString jsonReportPath(const QString &csvPath);
// Writes both reports (the CSV one at `csvPath`, the JSON one beside it), each readable and
// writable by its owner alone, each whole or not at all. Throws std::runtime_error naming the
// file that could not be written.
void writeCommissionReport(const CommissionSummary &summary, const QString &csvPath);
