#pragma once

#include "envelope.h"
#include "faults.h"
#include "monitorstate.h"

#include <QList>
#include <QString>

// One monitor of a fleet: who it is, how it misbehaves, and what it stores when its state is
// new.
struct FleetMonitor {
    MonitorIdentity identity;
    QList<Fault> faults;
    // Merged over the factory configuration when the monitor's state is new; null for none.
    Json configuration;

    // The name of the access point the monitor opens ("Norvessa-" + model + "-" + the last six
    // digits of its Wi-Fi MAC address), as the tool derives it.
    QString apName() const;
};

// The largest fleet --fleet makes.
inline constexpr int kMaxFleetSize = 10000;

// `count` monitors of mixed models (AV-410, AV-410P, CU-720, CU-720D in turn) and firmware
// versions, with identifiers and MAC addresses that depend only on their place in the fleet:
// monitor n (from 1) has udid "f1ee7" followed by n in 19 digits, Wi-Fi MAC 3c6105a0xxxx
// (n in hexadecimal) and Ethernet MAC 3c6105b0xxxx. Throws std::invalid_argument for a count
// outside 1 to kMaxFleetSize.
QList<FleetMonitor> generateFleet(int count);

// Reads a fleet file: a JSON list of objects with "udid", "model", "firmware" and "mac"
// (twelve hexadecimal digits), and optionally "sn", "eth_mac" ("" or absent: no Ethernet),
// "configuration" (an object) and "fault" (a --fault text, or a list of them). A udid is 1 to
// 64 letters, digits, "-" or "_" (it names the monitor's state file). Throws
// std::invalid_argument naming the file and the entry for anything else, and for two monitors
// with the same udid or access-point name.
QList<FleetMonitor> readFleetFile(const QString &path);
