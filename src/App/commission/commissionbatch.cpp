/*
 * Runs one headless commissioning pass and turns it into an exit status: it opens the store, loads
 * the named profile, reads an optional plan file, checks Wi-Fi, loads the profile's secrets, then
 * blocks in QCoro::waitFor while a Commissioner works through the monitors. Each step that fails
 * returns its own CommissionStatus after a line on standard error, so the order of the steps
 * decides which status a caller sees. During the run, a handler on monitorChanged prints each
 * monitor as it reaches a final step. A summary line, any warnings and the report come last.
 */
#include "commissionbatch.h"

#include "base/foreigntext.h"
#include "base/platform.h"
#include "commission/commissioner.h"
#include "commission/commissionreport.h"
#include "commission/plan.h"
#include "db/commissioning.h"
#include "db/store.h"
#include "db/storedirectory.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"
#include "wifi/nearbymonitors.h"

#include <QCoro/QCoroTask>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

const QString program = QStringLiteral("Norvessa_Enterprise_Configuration");

void writeLine(FILE *stream, const QString &line) {
    // The text is escaped before it is encoded to the local 8-bit charset. The flush lets each
    // monitor's line show as soon as it ends, even when the stream is a pipe or a file.
    std::fputs((escapeForeign(line) + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void problem(const QString &line) {
    // Every standard-error line starts with the program string and a colon, so it can be told
    // apart from the monitor lines on standard output.
    writeLine(stderr, QStringLiteral("%1: %2").arg(program, line));
}

// Rethrows only to reach the message. simplified() folds newlines and runs of spaces, so a
// multi-line what() stays on one output line.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what()).simplified();
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The line a monitor ends with on standard output.
QString monitorLine(const CommissionedMonitor &m) {
    // A planRow of 0 means the monitor has no plan row. For example, access point "AP-1" on row 4
    // gives "AP-1 (row 4)".
    const QString where =
        m.planRow > 0 ? QStringLiteral("%1 (row %2)").arg(m.apName).arg(m.planRow) : m.apName;
    switch (m.step) {
    case MonitorStep::Done:
        // An empty unsupported list prints as "none", so the last field is never blank.
        return QStringLiteral("done %1 %2 %3 %4 unsupported: %5")
            .arg(where, m.udid, m.model, m.firmware,
                 m.unsupported.isEmpty() ? QStringLiteral("none")
                                         : m.unsupported.join(QLatin1Char(',')));
    case MonitorStep::Failed:
        return QStringLiteral("failed %1: %2").arg(where, m.reason);
    // Covers Skipped and any other step; the handler below passes only final monitors here.
    default:
        return QStringLiteral("skipped %1: %2").arg(where, m.reason);
    }
}

// What the run ends with: a summary, or why it stopped. QCoro::waitFor never returns when the
// task it waits for throws, so nothing may escape.
struct Ending {
    std::optional<CommissionSummary> summary;
    QString stopped;
    CommissionStatus status = CommissionStatus::AllDone;
};

QCoro::Task<Ending> checkWifi(NearbyMonitors &wifi) {
    Ending ending;
    // Here every failure maps to NoWifi, whether or not it is a WifiError.
    try {
        co_await wifi.check();
    } catch (const WifiError &error) {
        ending.stopped = error.sentence();
        ending.status = CommissionStatus::NoWifi;
    } catch (...) {
        ending.stopped = errorText(std::current_exception());
        ending.status = CommissionStatus::NoWifi;
    }
    co_return ending;
}

QCoro::Task<Ending> runAll(Commissioner &commissioner, Commissioner::Setup setup) {
    Ending ending;
    // Unlike checkWifi, only a WifiError gives NoWifi here; any other exception from the run gives
    // CannotStart.
    try {
        ending.summary = co_await commissioner.run(std::move(setup));
    } catch (const WifiError &error) {
        ending.stopped = error.sentence();
        ending.status = CommissionStatus::NoWifi;
    } catch (...) {
        ending.stopped = errorText(std::current_exception());
        ending.status = CommissionStatus::CannotStart;
    }
    co_return ending;
}

} // namespace

int runCommission(const GlobalVars &vars, PlatformServices &services, const ToolConfig &config,
                  SecretVault &vault, Timing timing) {
    Store store;
    try {
        // A store that cannot be opened stops the run before the profile is looked up.
        store.init(storeDirectory(services), timing.storeBusy);
    } catch (...) {
        problem(
            QStringLiteral("cannot open the store: %1").arg(errorText(std::current_exception())));
        return int(CommissionStatus::CannotStart);
    }

    const QString profileName = vars.commissionProfile;
    Commissioner::Setup setup;
    try {
        // Profiles is used inside the try, so a store error gives CannotStart, while a profile
        // that simply is not there gives UnknownProfile. The saved names are listed to help the
        // user pick one.
        Profiles profiles(store);
        std::optional<Profile> profile = profiles.get(profileName);
        if (!profile) {
            QStringList names = profiles.names();
            for (QString &name : names)
                name = quoteForeign(name);
            problem(QStringLiteral("no profile named \"%1\" (saved profiles: %2)")
                        .arg(quoteForeign(profileName), names.isEmpty()
                                                            ? QStringLiteral("none")
                                                            : names.join(QStringLiteral(", "))));
            return int(CommissionStatus::UnknownProfile);
        }
        setup.profile = *profile;
    } catch (...) {
        problem(QStringLiteral("cannot read the profile \"%1\" from the store: %2")
                    .arg(quoteForeign(profileName), errorText(std::current_exception())));
        return int(CommissionStatus::CannotStart);
    }

    if (!vars.planFile.isEmpty()) {
        QByteArray bytes;
        // Keeps the file's raw bytes so the hash is taken from exactly what was read. The same
        // file then gives the same planHash, which the Commissioner uses to find an unfinished
        // run.
        PlanReading reading = readPlanFile(vars.planFile, &setup.profile, &bytes);
        if (!reading.plan) {
            for (const PlanFailure &failure : std::as_const(reading.failures))
                problem(QStringLiteral("plan: %1").arg(failure.text()));
            // With 3 failures, three "plan:" lines come first, then "refused (3 failures)". The
            // run returns before Wi-Fi is touched.
            problem(QStringLiteral("the plan was refused (%1 failures); nothing was sent")
                        .arg(reading.failures.size()));
            return int(CommissionStatus::PlanRefused);
        }
        setup.plan = std::move(reading.plan);
        setup.planHash = CommissioningStore::planHash(bytes);
    }

    std::unique_ptr<CommissioningStore> runs;
    try {
        runs = std::make_unique<CommissioningStore>(store);
    } catch (...) {
        problem(QStringLiteral("cannot open the commissioning store: %1")
                    .arg(errorText(std::current_exception())));
        return int(CommissionStatus::CannotStart);
    }

    // Nothing can be joined: said before anything else is asked (the secret service).
    NearbyMonitors wifi(timing);
    if (const Ending checked = QCoro::waitFor(checkWifi(wifi)); !checked.stopped.isEmpty()) {
        problem(checked.stopped);
        return int(checked.status);
    }

    // A vault that does not load is not fatal: only Status::Done counts as available. The flag is
    // copied out because setup is moved into runAll.
    const SecretVault::Loaded secrets = QCoro::waitFor(vault.load(profileName));
    setup.secretsAvailable = secrets.status == SecretVault::Status::Done;
    setup.secrets = secrets.secrets;
    const bool secretsAvailable = setup.secretsAvailable;

    AppContext context;
    context.vars = vars;
    context.config = config;
    context.timing = timing;
    context.store = &store;
    context.services = &services;
    context.vault = &vault;
    Commissioner commissioner(context, wifi, *runs);
    QObject::connect(&commissioner, &Commissioner::monitorChanged,
                     [](const CommissionedMonitor &monitor) {
                         if (!monitor.isFinal())
                             return;
                         const QString line = monitorLine(monitor);
                         writeLine(stdout, line);
                         if (monitor.step == MonitorStep::Failed)
                             problem(line);
                     });

    Ending ending = QCoro::waitFor(runAll(commissioner, std::move(setup)));
    // No summary means runAll caught an exception; stopped and status were set there.
    if (!ending.summary) {
        problem(ending.stopped);
        return int(ending.status);
    }
    std::optional<CommissionSummary> &summary = ending.summary;

    // Said once monitors were configured without them, after their lines.
    if (!secretsAvailable && summary->count(MonitorStep::Done) > 0) {
        problem(QStringLiteral("warning: no secret service is available, so the profile's "
                               "secrets were not applied; each monitor keeps its own"));
    }
    // A Wi-Fi restore that failed is only a warning and does not change the exit status.
    if (!summary->restoreProblem.isEmpty())
        problem(QStringLiteral("warning: %1").arg(summary->restoreProblem));
    const int failed = summary->count(MonitorStep::Failed);
    writeLine(stdout, QStringLiteral("commissioning run %1: %2 done, %3 failed, %4 skipped")
                          .arg(summary->run.id)
                          .arg(summary->count(MonitorStep::Done))
                          .arg(failed)
                          .arg(summary->count(MonitorStep::Skipped)));
    // Without --report, the path comes from the documents directory and the run record.
    const QString reportPath =
        vars.reportFile.isEmpty()
            ? defaultCommissionReportPath(services.documentsDirectory(), summary->run)
            : vars.reportFile;
    try {
        writeCommissionReport(*summary, reportPath);
        writeLine(stdout,
                  QStringLiteral("report: %1 %2").arg(reportPath, jsonReportPath(reportPath)));
    } catch (...) {
        problem(errorText(std::current_exception()));
        // When the report cannot be written, failed monitors still give SomeFailed; otherwise the
        // report error gives CannotStart.
        return int(failed > 0 ? CommissionStatus::SomeFailed : CommissionStatus::CannotStart);
    }
    return int(failed > 0 ? CommissionStatus::SomeFailed : CommissionStatus::AllDone);
}
