#pragma once

#include "appcontext.h"
#include "net/models.h"
#include "profiles/profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class PlatformServices;
class SecretVault;
struct Setting;

// Exit statuses of the batch mode (--apply-profile), as --help and the README list them.
enum class BatchStatus : int {
    Configured = 0,
    CannotStart = 1,  // the store or the tool's configuration file cannot be used
    BadArguments = 2, // the command line (initGlobalVars), an unknown --set key
    UnknownProfile = 3,
    // No answer, a time-out or a reply that cannot be read (a firmware version that cannot be
    // compared included).
    Unreachable = 4,
    OldFirmware = 5, // below the tool's minimum
    CheckFailed = 6, // a check of the configuration; nothing sent
    SaveFailed = 7,  // sending the configuration or recording it in the history
};

// What a batch run ends with.
struct BatchOutcome {
    BatchStatus status = BatchStatus::CannotStart;
    // On success the result line for standard output,
    //   "<udid> <model> <firmware> unsupported: <setting,setting,...|none>",
    // otherwise the one failure line for standard error.
    QString line;
    // On success, lines for standard error that did not make the run fail (no secret
    // service). A failure has its one line only.
    QStringList warnings;
};

// What is applied to one monitor: a profile with its secrets, then settings given for this
// monitor alone (--set values, a plan's row), each as text read as --set reads it.
struct MonitorJob {
    Profile profile;
    ProfileSecrets secrets;
    // The secret service answered; without it the monitor keeps its own secrets and the
    // outcome warns.
    bool secretsAvailable = false;
    QList<std::pair<const Setting *, QString>> given;
};

// Where a caller follows one monitor's configuration. Each may throw to stop the monitor
// before the next step (the outcome then has the status of the step and the error's text).
struct MonitorHooks {
    // The monitor was read and its firmware is recent enough. An outcome ends the monitor there
    // with it, before anything is checked or sent.
    std::function<std::optional<BatchOutcome>(const Device &)> afterRead;
    // The checks passed; the configuration goes out next.
    std::function<void(const Device &)> beforeSend;
    // The monitor took the configuration and the history records it; its access point goes off
    // next.
    std::function<void(const Device &)> afterSave;
};

// What configuring one monitor ends with, and what was applied.
struct MonitorOutcome {
    BatchOutcome outcome;
    // Once the monitor was read.
    std::optional<Device> device;
    // Keys of the settings applied (the profile's and the given ones the monitor takes), the
    // labels of the profile's secrets applied (never their values), and the keys of the
    // settings the monitor's firmware does not take.
    QStringList applied;
    QStringList secrets;
    QStringList unsupported;
};

// Configures the monitor at context.link as the batch mode does, from reading it on: refuses
// firmware below the minimum, loads its configuration, applies `job`, runs every check, sends,
// records the history and switches its access point off. Throws nothing: every failure is the
// outcome's status and line. Needs context.store and context.link.
QCoro::Task<MonitorOutcome> configureMonitor(AppContext &context, const MonitorJob &job,
                                             MonitorHooks hooks = {});

// The setting that --set may set under `key`, or null: any setting of the configuration model
// but a secret (a secret on a command line would be seen by every user of the machine; it comes
// from the profile's entry in the secret service).
const Setting *settableSetting(const QString &key);

// What a caught exception says, on one line, with foreign text escaped: "unknown error" for one
// that is no std::exception.
QString errorText(std::exception_ptr error);

// Applies the profile `profile` to the monitor at context.vars.deviceHost through the
// configuration model, without showing anything: reads the monitor, refuses firmware below the
// minimum, loads the monitor's configuration, applies the profile and its secrets from
// context.vault (without a secret service it goes on without them, and warns), then
// `deviceName` and every --set value in `settings`; runs every check of the model, then saves
// as the Configure page does (configuration, history record, access point off). A setting the
// monitor does not take is not sent and is named in the result line; a value the monitor does
// not offer, a secret it cannot keep and every other failed check end the run with nothing
// sent. Needs context.store, context.vault and context.link. Throws nothing: whatever fails
// ends the run with a status and its one line (an error nobody expected with the status of the
// step it came from), so that a waiting caller always gets an outcome. Text from the monitor
// or the command line is escaped in the lines (base/foreigntext.h).
QCoro::Task<BatchOutcome> applyProfileBatch(AppContext &context, QString profile,
                                            std::optional<QString> deviceName,
                                            QList<std::pair<QString, QString>> settings = {});

// Readies the process for the batch mode, before the application object is made: neither
// console diagnostics nor the toolkit's own messages, so that the run's line is all a script
// reads.
void prepareBatchProcess();

// The batch mode of the program: opens the store in the window's directory, runs
// applyProfileBatch, writes its line to standard output or standard error, and returns the
// exit status. Sends no analytics. Needs a QCoreApplication; no display and no platform
// plug-in.
int runBatch(const GlobalVars &vars, PlatformServices &services, const ToolConfig &config,
             SecretVault &vault, Timing timing = {});
