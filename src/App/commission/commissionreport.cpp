/*
 * Turns the summary of a commissioning run into two reports, CSV and JSON, and writes both to
 * disk. Every text taken from a monitor or the run goes through escapeForeign before it enters
 * either form. The CSV path adds quoting and formula guarding per cell. The JSON path builds an
 * ordered object, so keys come out in the order they are set. writeCommissionReport writes the CSV
 * first and then the JSON beside it, each through a save file that replaces its target only on
 * commit.
 */
#include "commissionreport.h"

#include "base/foreigntext.h"

#include <QDir>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// Quotes a cell only when it must: a cell holding a comma or a double quote, or starting like a
// formula, is wrapped in double quotes with inner quotes doubled. For example =SUM(A1) becomes
// "'=SUM(A1)" and a,b becomes "a,b", while plain text comes back escaped and bare.
QString cell(const QString &raw) {
    const QString text = escapeForeign(raw);
    // A spreadsheet runs a cell that starts with one of these as a formula; a leading apostrophe
    // makes it text.
    static const QString formulaStarts = QStringLiteral("=+-@");
    const bool formula = !text.isEmpty() && formulaStarts.contains(text.front());
    if (!formula && !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = formula ? QLatin1Char('\'') + text : text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::string utf8(const QString &text) {
    return escapeForeign(text).toStdString();
}

// Each item is escaped and stored as a JSON string in the list's order; an empty list gives []
// rather than null.
Json list(const QStringList &items) {
    Json array = Json::array();
    for (const QString &item : items)
        array.push_back(utf8(item));
    return array;
}

// Always three decimals: 1234 ms gives "1.234" and 5 ms gives "0.005".
QString seconds(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// QSaveFile writes to a temporary file and replaces `path` only on commit(). A throw at any step
// leaves an earlier file at `path` as it was, and the destructor discards the uncommitted
// temporary. Owner-only permissions are asked for right after opening, before any content is
// written.
void writePrivate(const QString &path, const QByteArray &content) {
    QSaveFile file(path);
    // Throws with the step that failed, the path and the file's own error text.
    const auto failed = [&](const char *what) {
        throw std::runtime_error(QStringLiteral("cannot %1 the report %2: %3")
                                     .arg(QLatin1String(what), path, file.errorString())
                                     .toStdString());
    };
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        failed("create");
    if (file.write(content) != content.size())
        failed("write");
    if (!file.commit())
        failed("save");
}

} // namespace

// One header line, then one line per monitor in the summary's order. Text cells go through cell();
// the plan row, the outcome name and the seconds are written as they are. A plan row of 0 leaves
// its cell empty, and secret labels are joined with "; " rather than a space. Every line ends in
// CRLF, the last one included.
QByteArray commissionReportCsv(const CommissionSummary &summary) {
    QStringList lines;
    lines << QStringLiteral("ap_name,plan_row,udid,model,firmware,outcome,reason,"
                            "settings_applied,secrets_applied,settings_not_taken,seconds");
    for (const CommissionedMonitor &m : summary.monitors) {
        lines << QStringList{cell(m.apName),
                             m.planRow > 0 ? QString::number(m.planRow) : QString(),
                             cell(m.udid),
                             cell(m.model),
                             cell(m.firmware),
                             monitorStepName(m.step),
                             cell(m.reason),
                             cell(m.applied.join(QLatin1Char(' '))),
                             cell(m.secrets.join(QStringLiteral("; "))),
                             cell(m.unsupported.join(QLatin1Char(' '))),
                             seconds(m.elapsedMs)}
                     .join(QLatin1Char(','));
    }
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// A missing plan hash, an unfinished run and a plan row of 0 become null rather than empty text.
// The three counts come from summary.count for each step.
QByteArray commissionReportJson(const CommissionSummary &summary) {
    const CommissioningRun &run = summary.run;
    Json json;
    json["run"] = utf8(run.id);
    json["profile"] = utf8(run.profile);
    json["plan_sha256"] = run.planHash.isEmpty() ? Json() : Json(utf8(run.planHash));
    json["started"] = utf8(run.startedAt.toString(Qt::ISODate));
    json["finished"] = run.finishedAt ? Json(utf8(run.finishedAt->toString(Qt::ISODate))) : Json();
    json["done"] = summary.count(MonitorStep::Done);
    json["failed"] = summary.count(MonitorStep::Failed);
    json["skipped"] = summary.count(MonitorStep::Skipped);
    Json monitors = Json::array();
    for (const CommissionedMonitor &m : summary.monitors) {
        Json entry;
        entry["ap_name"] = utf8(m.apName);
        entry["plan_row"] = m.planRow > 0 ? Json(m.planRow) : Json();
        entry["udid"] = utf8(m.udid);
        entry["model"] = utf8(m.model);
        entry["firmware"] = utf8(m.firmware);
        entry["outcome"] = utf8(monitorStepName(m.step));
        entry["reason"] = utf8(m.reason);
        entry["settings_applied"] = list(m.applied);
        entry["secrets_applied"] = list(m.secrets);
        entry["settings_not_taken"] = list(m.unsupported);
        // A number, not text: 1500 ms gives 1.5.
        entry["seconds"] = double(m.elapsedMs) / 1000.0;
        monitors.push_back(std::move(entry));
    }
    json["monitors"] = std::move(monitors);
    return QByteArray::fromStdString(json.dump(4) + "\n");
}

// The start time is written as yyyyMMdd-HHmmss, followed by the first eight characters of the id;
// an id shorter than eight characters is used whole.
QString defaultCommissionReportPath(const QString &documentsDirectory,
                                    const CommissioningRun &run) {
    return QDir(documentsDirectory)
        .filePath(
            QStringLiteral("commissioning-%1-%2.csv")
                .arg(run.startedAt.toString(QStringLiteral("yyyyMMdd-HHmmss")), run.id.left(8)));
}

// report.csv gives report.json, and REPORT.CSV gives REPORT.json; report.txt gives
// report.txt.json.
QString jsonReportPath(const QString &csvPath) {
    QString path = csvPath;
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path.chop(4);
    return path + QStringLiteral(".json");
}

// If the CSV write throws, no JSON is written. If the JSON write throws, the CSV already committed
// stays.
void writeCommissionReport(const CommissionSummary &summary, const QString &csvPath) {
    writePrivate(csvPath, commissionReportCsv(summary));
    writePrivate(jsonReportPath(csvPath), commissionReportJson(summary));
}
