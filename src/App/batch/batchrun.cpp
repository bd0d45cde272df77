/*
 * Runs the batch mode in three layers. runBatch opens the store, builds an AppContext and blocks
 * on applyProfileBatch. applyProfileSteps checks the command-line keys, loads the profile and its
 * secrets, and hands a MonitorJob to configureMonitorSteps. That function reads the monitor, gates
 * on firmware, applies the profile and the given values to a SetupController, validates, sends and
 * switches the access point off. Both outer entry points share a BatchStatus variable, failingAs,
 * with their step functions, which reset it before each phase, so a stray exception is reported
 * with the status of the phase it escaped from.
 */
#include "batchrun.h"

#include "base/crash.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "base/foreigntext.h"
#include "config/checks.h"
#include "config/keepsentinel.h"
#include "config/sendconfiguration.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/store.h"
#include "db/storedirectory.h"
#include "net/net.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <cstdio>
#include <exception>

namespace {

// An outcome carrying one failure line and no warnings.
BatchOutcome failure(BatchStatus status, const QString &line) {
    return {status, line, {}};
}

// The labels of the monitor's own secrets that the configuration will keep, because the
// monitor reported them as stored and nothing replaced them.
QStringList keptSecrets(const SetupController &controller) {
    // Each field gets a fixed text or stays empty, by whether keepUnchanged holds. The labels are
    // then taken from this copy, so no real secret value is copied into it.
    const auto kept = [](const QString &value) {
        return keepUnchanged(value) ? QStringLiteral("kept") : QString();
    };
    ProfileSecrets secrets;
    secrets.wifiPassword = kept(controller.wifiPassword);
    secrets.wifiKey = kept(controller.wifiKey);
    secrets.mqtt2ndPassword = kept(controller.mqtt2ndPassword);
    secrets.mqtt2ndDevicePrivateKey = kept(controller.mqtt2ndDevicePrivateKey);
    return secrets.labels();
}

// "<label>: <message> (<key>)", for each failure.
QString describe(const QList<SettingFailure> &failures) {
    QStringList parts;
    for (const SettingFailure &failure : failures) {
        // simplified() folds newlines and runs of blanks, so a multi-line message from a check
        // still yields one line.
        parts << QStringLiteral("%1: %2 (%3)")
                     .arg(labelOf(*failure.setting).simplified(), failure.message.simplified(),
                          QString::fromLatin1(failure.setting->key));
    }
    return parts.join(QStringLiteral("; "));
}

// Whatever a line quotes from the monitor or the command line, it stays one line and cannot
// steer the terminal.
void writeLine(FILE *stream, const QString &line) {
    // The stream is flushed after every line, so warnings on stderr and the result line come out
    // in the order written, even though the streams are buffered separately.
    std::fputs((escapeForeign(line) + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The toolkit's own warnings (D-Bus, the secret service) would mix with the one line a script
// reads; only a fatal message still goes out.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    // Every other message type is dropped.
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

QString errorText(std::exception_ptr error) {
    // Rethrowing is the only way to inspect what an exception_ptr holds.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return escapeForeign(QString::fromUtf8(e.what()).simplified());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

const Setting *settableSetting(const QString &key) {
    const Setting *setting = findSetting(key);
    // Only settings with Secrecy::None qualify. A known secret key and an unknown key both give
    // null here, and applyProfileSteps tells the two apart with findSetting.
    return setting && setting->secrecy == Secrecy::None ? setting : nullptr;
}

namespace {

QCoro::Task<MonitorOutcome> configureMonitorSteps(AppContext &context, const MonitorJob &job,
                                                  MonitorHooks hooks, BatchStatus &failingAs);

// The steps of a batch run. `failingAs` follows the run: it is the status that an exception
// nobody expected ends the run with, by the step it comes from.
QCoro::Task<BatchOutcome> applyProfileSteps(AppContext &context, QString profileName,
                                            std::optional<QString> deviceName,
                                            QList<std::pair<QString, QString>> settings,
                                            BatchStatus &failingAs) {
    const QString shownProfile = quoteForeign(profileName);
    // Argument errors come first, before the store or the monitor is touched.
    failingAs = BatchStatus::BadArguments;
    // What the command line sets, known before anything is read.
    QList<std::pair<const Setting *, QString>> given;
    // deviceName is queued before the --set values. Since later entries overwrite earlier ones in
    // configureMonitorSteps, a --set deviceName given as well wins over it.
    if (deviceName)
        given.append({findSetting(u"deviceName"), *deviceName});
    for (const auto &[key, text] : std::as_const(settings)) {
        const Setting *setting = settableSetting(key);
        if (!setting) {
            // The run stops at the first key that cannot be set, so only that key is reported.
            co_return failure(BatchStatus::BadArguments,
                              findSetting(key)
                                  ? QStringLiteral("--set %1: a secret is never taken from the "
                                                   "command line; it comes from the profile's "
                                                   "secret service entry")
                                        .arg(quoteForeign(key))
                                  : QStringLiteral("--set %1: no such setting (--help lists them)")
                                        .arg(quoteForeign(key)));
        }
        given.append({setting, text});
    }

    // The profile first: a typing mistake in its name should not cost a connection.
    failingAs = BatchStatus::CannotStart;
    // From here an unexpected throw counts as CannotStart, the store being the next thing used.
    std::optional<Profile> profile;
    try {
        Profiles profiles(*context.store);
        profile = profiles.get(profileName);
        if (!profile) {
            // Names are quoted for display only; the lookup above uses the raw name.
            QStringList names = profiles.names();
            for (QString &name : names)
                name = quoteForeign(name);
            co_return failure(BatchStatus::UnknownProfile,
                              QStringLiteral("no profile named \"%1\" (saved profiles: %2)")
                                  .arg(shownProfile, names.isEmpty()
                                                         ? QStringLiteral("none")
                                                         : names.join(QStringLiteral(", "))));
        }
    } catch (...) {
        co_return failure(BatchStatus::CannotStart,
                          QStringLiteral("cannot read the profile \"%1\" from the store: %2")
                              .arg(shownProfile, errorText(std::current_exception())));
    }

    MonitorJob job;
    job.profile = *profile;
    job.given = given;
    // Secrets are loaded only once the profile exists. Any status other than Done leaves
    // job.secrets empty and marks them unavailable; the run goes on.
    const SecretVault::Loaded secrets = co_await context.vault->load(profileName);
    job.secretsAvailable = secrets.status == SecretVault::Status::Done;
    if (job.secretsAvailable)
        job.secrets = secrets.secrets;
    // configureMonitorSteps advances failingAs itself, so an exception thrown out of it reaches
    // the caller's catch with the status of its last phase.
    MonitorOutcome result = co_await configureMonitorSteps(context, job, {}, failingAs);
    co_return result.outcome;
}

// From reading the monitor on. `failingAs` follows the steps, as in applyProfileSteps.
QCoro::Task<MonitorOutcome> configureMonitorSteps(AppContext &context, const MonitorJob &job,
                                                  MonitorHooks hooks, BatchStatus &failingAs) {
    MonitorOutcome result;
    // Stores the failure in result and returns a copy, so that everything recorded before it, such
    // as the device, stays in the outcome.
    const auto failed = [&](BatchStatus status, const QString &line) {
        result.outcome = failure(status, line);
        return result;
    };
    // From here on everything depends on what the monitor sent.
    failingAs = BatchStatus::Unreachable;
    // Taken before the read so the failure line can name the host even when getDevice throws.
    const QString host = context.link->deviceHost();
    std::optional<Device> read;
    try {
        read = co_await context.link->getDevice();
    } catch (const ConfigError &error) {
        co_return failed(BatchStatus::CannotStart,
                         QStringLiteral("the tool's configuration file cannot be used: %1")
                             .arg(QString::fromUtf8(error.what()).simplified()));
    } catch (...) {
        co_return failed(BatchStatus::Unreachable,
                         QStringLiteral("the monitor at %1 cannot be read: %2")
                             .arg(host, errorText(std::current_exception())));
    }
    const Device device = *read;
    // Recorded at once, so every later failure, including a stop from afterRead, still reports
    // which monitor was read.
    result.device = device;
    const QString udid = quoteForeign(device.dudid);
    const QString model = quoteForeign(device.dmodel);
    const QString firmware = quoteForeign(device.dfwv);
    // A version that cannot be compared is a reply that cannot be read, and no gate below
    // could be decided on it.
    bool recentEnough = false;
    // isMinimumFirmware may throw on a version string it cannot parse. That is classed as
    // Unreachable, an unreadable reply, and not as old firmware.
    try {
        recentEnough = isMinimumFirmware(device.dfwv);
    } catch (...) {
        co_return failed(BatchStatus::Unreachable,
                         QStringLiteral("the monitor %1 (%2) at %3 reports the firmware version "
                                        "\"%4\", which cannot be read")
                             .arg(udid, model, host, firmware));
    }
    if (!recentEnough) {
        co_return failed(
            BatchStatus::OldFirmware,
            QStringLiteral("the monitor %1 (%2) at %3 has firmware %4; %5 or later is needed")
                .arg(udid, model, host, firmware, kMinimumFirmware));
    }

    if (hooks.afterRead) {
        // A returned outcome ends the monitor here, unchanged, before the controller loads
        // anything.
        if (std::optional<BatchOutcome> stop = hooks.afterRead(device)) {
            result.outcome = *stop;
            co_return result;
        }
    }

    SetupController controller(device, *context.store);
    // The controller must finish onInit before any value is applied, because applyProfile and
    // setValue write into what it loaded.
    co_await controller.onInit();

    BatchOutcome &outcome = result.outcome;
    const bool vaultAvailable = job.secretsAvailable;
    const Profile &profile = job.profile;

    QStringList unsupported;
    QList<SettingFailure> failures;
    {
        // Without a vault answer an empty ProfileSecrets is applied, so the profile's plain values
        // still go in while the monitor's secrets are left to keepSentinel handling.
        applyProfile(profile, vaultAvailable ? job.secrets : ProfileSecrets{}, controller);
        if (vaultAvailable)
            result.secrets = job.secrets.labels();
        // What is given for this monitor comes after the profile, and overrides it.
        QMap<QString, StoredValue> carried = profile.values;
        for (const auto &[setting, text] : job.given) {
            const std::optional<StoredValue> value = parseValue(*setting, text);
            // A value that does not parse is recorded and the loop goes on, so every bad value is
            // reported in one line.
            if (!value) {
                failures.append({setting, invalidValue});
                continue;
            }
            carried.insert(QString::fromLatin1(setting->key), *value);
            // Only settings the device takes reach the controller. The others stay in carried, so
            // unsupportedSettings can name them.
            if (isTaken(*setting, device))
                setValue(controller, *setting, *value);
        }
        for (const UnsupportedSetting &setting : unsupportedSettings(carried, device))
            unsupported << setting.key;
        // applied is carried minus the unsupported keys, covering both profile and given settings.
        for (auto it = carried.cbegin(); it != carried.cend(); ++it) {
            if (!unsupported.contains(it.key()))
                result.applied << it.key();
        }
        result.unsupported = unsupported;
        // The model's checks run only when every given value parsed. Otherwise the parse failures
        // are reported alone.
        if (failures.isEmpty())
            failures = validate(controller);
    }
    if (!failures.isEmpty()) {
        // A secret the check asks for may be missing only because the vault could not give it.
        const QString vaultNote =
            vaultAvailable ? QString()
                           : QStringLiteral(" (no secret service is available, so the profile's "
                                            "secrets were not applied)");
        co_return failed(BatchStatus::CheckFailed,
                         QStringLiteral("check failed, nothing was sent to the monitor %1: %2%3")
                             .arg(udid, describe(failures), vaultNote));
    }
    // saveAll comes before keptSecrets, so the kept list reflects the controller as it will be
    // sent.
    saveAll(controller);
    if (!vaultAvailable) {
        const QStringList kept = keptSecrets(controller);
        QString warning = QStringLiteral("warning: no secret service is available, so the "
                                         "profile's secrets were not applied");
        if (!kept.isEmpty())
            warning +=
                QStringLiteral("; the monitor keeps its own: ") + kept.join(QStringLiteral(", "));
        outcome.warnings << warning;
    }

    // From here, including a throw from beforeSend, afterSave or the send itself, an unexpected
    // error counts as SaveFailed.
    failingAs = BatchStatus::SaveFailed;
    if (hooks.beforeSend)
        hooks.beforeSend(device);
    try {
        // Made before it is awaited: GCC 12 destroys temporaries of a co_await expression twice.
        const Dconfig config = controller.toDconfig();
        QCoro::Task<bool> sending =
            sendConfiguration(*context.link, *context.store, device, config, controller.projectName,
                              controller.deviceName);
        // The bool the task yields is not looked at; only an exception counts as failure.
        co_await std::move(sending);
    } catch (const StoreError &error) {
        // sendConfiguration's StoreError is reported as the monitor having taken the configuration
        // while the history write failed.
        co_return failed(BatchStatus::SaveFailed,
                         QStringLiteral("the monitor %1 took the configuration, but the "
                                        "history could not record it: %2")
                             .arg(udid, QString::fromUtf8(error.what()).simplified()));
    } catch (...) {
        co_return failed(BatchStatus::SaveFailed,
                         QStringLiteral("the configuration of the monitor %1 was not saved: %2")
                             .arg(udid, errorText(std::current_exception())));
    }
    if (hooks.afterSave)
        hooks.afterSave(device);
    // Never fails: a monitor that stops answering now keeps its access point on a while.
    co_await context.link->disableAP();

    outcome.status = BatchStatus::Configured;
    // Unsupported keys are joined with a bare comma and no space, or shown as "none", so the line
    // splits on spaces into exactly five fields.
    outcome.line = QStringLiteral("%1 %2 %3 unsupported: %4")
                       .arg(udid, model, firmware,
                            unsupported.isEmpty() ? QStringLiteral("none")
                                                  : unsupported.join(QLatin1Char(',')));
    co_return result;
}

} // namespace

QCoro::Task<BatchOutcome> applyProfileBatch(AppContext &context, QString profileName,
                                            std::optional<QString> deviceName,
                                            QList<std::pair<QString, QString>> settings) {
    // Nothing may escape: the task is waited for at the top of the process, where an exception
    // would leave it waiting for ever instead of ending the run.
    BatchStatus failingAs = BatchStatus::CannotStart;
    try {
        co_return co_await applyProfileSteps(context, profileName, deviceName, settings, failingAs);
    } catch (...) {
        co_return failure(failingAs, QStringLiteral("the run stopped on an unexpected error: %1")
                                         .arg(errorText(std::current_exception())));
    }
}

QCoro::Task<MonitorOutcome> configureMonitor(AppContext &context, const MonitorJob &job,
                                             MonitorHooks hooks) {
    BatchStatus failingAs = BatchStatus::CannotStart;
    try {
        co_return co_await configureMonitorSteps(context, job, std::move(hooks), failingAs);
    } catch (...) {
        // A fresh outcome: on this path device, applied, secrets and unsupported are all empty,
        // whatever had been recorded before the throw.
        MonitorOutcome result;
        result.outcome =
            failure(failingAs, QStringLiteral("the run stopped on an unexpected error: %1")
                                   .arg(errorText(std::current_exception())));
        co_return result;
    }
}

void prepareBatchProcess() {
    setConsoleDiagnostics(false);
    qInstallMessageHandler(quietMessages);
}

int runBatch(const GlobalVars &vars, PlatformServices &services, const ToolConfig &config,
             SecretVault &vault, Timing timing) {
    BatchOutcome outcome;
    Store store;
    try {
        // timing.storeBusy sets how long a write waits on another process's lock before it fails.
        store.init(storeDirectory(services), timing.storeBusy);
    } catch (...) {
        outcome = failure(
            BatchStatus::CannotStart,
            QStringLiteral("cannot open the store: %1").arg(errorText(std::current_exception())));
    }
    // outcome.line is empty by default, so an empty line here means the store opened.
    if (outcome.line.isEmpty()) {
        DeviceLink link(vars.deviceHost, config, timing);
        AppContext context;
        context.vars = vars;
        context.config = config;
        context.timing = timing;
        context.store = &store;
        context.services = &services;
        context.vault = &vault;
        context.link = &link;
        // waitFor runs an event loop until the task ends. applyProfileBatch throws nothing, so
        // this always returns an outcome.
        outcome = QCoro::waitFor(
            applyProfileBatch(context, vars.applyProfile, vars.deviceName, vars.settings));
    }

    const QString program = QStringLiteral("Norvessa_Enterprise_Configuration");
    // Warnings go to stderr before the result line. Only standard error lines carry the
    // program-name prefix, keeping stdout to the bare result line.
    for (const QString &warning : std::as_const(outcome.warnings))
        writeLine(stderr, QStringLiteral("%1: %2").arg(program, warning));
    if (outcome.status == BatchStatus::Configured)
        writeLine(stdout, outcome.line);
    else
        writeLine(stderr, QStringLiteral("%1: %2").arg(program, outcome.line));
    // The exit code is the enum's value, 0 to 7.
    return int(outcome.status);
}
