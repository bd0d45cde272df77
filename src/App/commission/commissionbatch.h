#pragma once

#include "appcontext.h"

class PlatformServices;
class SecretVault;

// Exit statuses of a headless commissioning run beyond the batch mode's (BatchStatus).
enum class CommissionStatus : int {
    AllDone = 0,
    CannotStart = 1, // the store, the tool's configuration file or the report
    BadArguments = 2,
    UnknownProfile = 3,
    SomeFailed = 8,  // at least one monitor failed; the others are configured
    PlanRefused = 9, // the plan has failures; nothing was sent
    NoWifi = 10,     // no NetworkManager, no Wi-Fi device, Wi-Fi off, or no permission
};

// The headless commissioning run (--commission PROFILE [--plan FILE] [--report FILE]
// [--all-in-range]): opens the store in the window's directory, reads the profile and its
// secrets and the plan, then runs Commissioner over the monitors in range. Writes one line per
// monitor on standard output as it ends ("done", "failed" or "skipped", its access point's name,
// then what it came to), one line per failure on standard error, a summary line on standard
// output, and the report (CSV and JSON) to --report or the documents folder. Returns the exit
// status. Needs a QCoreApplication; no display.
int runCommission(const GlobalVars &vars, PlatformServices &services, const ToolConfig &config,
                  SecretVault &vault, Timing timing = {});
