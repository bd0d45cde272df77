#pragma once

#include "appcontext.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class PlatformServices;
class SecretVault;

// Exit statuses of the batch mode (--apply-profile), as --help and the README list them.
enum class BatchStatus : int {
    Configured = 0,
    CannotStart = 1,  // the store or the tool's configuration file cannot be used
    BadArguments = 2, // the command line (initGlobalVars)
    UnknownProfile = 3,
    // No answer, a time-out or a reply that cannot be read (a firmware version that cannot be
    // compared included).
    Unreachable = 4,
    OldFirmware = 5, // below the tool's minimum
    CheckFailed = 6, // a check of the Configure page; nothing sent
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

// Applies the profile `profile` to the monitor at context.vars.deviceHost the way the
// Configure page would, without showing anything: reads the monitor, refuses firmware below
// the minimum, loads the page's state for it, applies the profile and its secrets from
// context.vault (without a secret service it goes on without them, and warns), sets the
// device name when one is given, runs the page's own checks on its sections built but never
// shown, then saves as the page does (configuration, history record, access point off).
// Needs context.store, context.vault and context.link. Throws nothing: whatever fails ends the
// run with a status and its one line (an error nobody expected with the status of the step it
// came from), so that a waiting caller always gets an outcome. Text from the monitor or the
// command line is escaped in the lines (base/foreigntext.h).
QCoro::Task<BatchOutcome> applyProfileBatch(AppContext &context, QString profile,
                                            std::optional<QString> deviceName);

// Readies the process for the batch mode, before the application object is made: the
// toolkit's offscreen platform, so that no display is needed, and neither console diagnostics
// nor the toolkit's own messages, so that the run's line is all a script reads.
void prepareBatchProcess();

// The batch mode of the program: opens the store in the window's directory, runs
// applyProfileBatch, writes its line to standard output or standard error, and returns the
// exit status. Sends no analytics. Needs an application object (offscreen is enough).
int runBatch(const GlobalVars &vars, PlatformServices &services, const ToolConfig &config,
             SecretVault &vault, Timing timing = {});
