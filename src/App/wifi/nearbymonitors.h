#pragma once

#include "base/timing.h"
#include "wifi/accesspoint.h"
#include "wifi/wifierror.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The monitors' access points in range, and joining them, through NetworkManager on the system
// bus (DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket).
//
// The connections it makes are its own: user-owned (connection.permissions), never connected
// automatically, volatile and bound to this client's D-Bus connection where NetworkManager has
// AddAndActivateConnection2 (so NetworkManager removes them even when the tool is killed),
// else saved ones that leave() deletes. The Wi-Fi connection that was active before the first
// join is activated again by restore(), or, when the object goes before that, by its
// destructor.
//
// Every failure is a WifiError whose text is one sentence for the installer. The object must
// outlive the tasks it starts; they run on the event loop and run one at a time.
class NearbyMonitors : public QObject {
    Q_OBJECT
public:
    // Opens its own connection to the system bus; a bus that cannot be reached shows as
    // NoNetworkManager on the first call.
    explicit NearbyMonitors(Timing timing = {}, QObject *parent = nullptr);
    // Deletes the connections it made and asks NetworkManager to activate the one that was
    // active before (without waiting for it to come up).
    ~NearbyMonitors() override;
    NearbyMonitors(const NearbyMonitors &) = delete;
    NearbyMonitors &operator=(const NearbyMonitors &) = delete;

    // DBUS_SYSTEM_BUS_ADDRESS, or the system bus's standard address.
    static QString systemBusAddress();

    // Checks that NetworkManager answers, manages a Wi-Fi device, and Wi-Fi is on.
    QCoro::Task<> check();
    // The monitors' access points as NetworkManager last saw them: names starting with
    // "Norvessa", strongest first (monitorAccessPoints), without history marks.
    QCoro::Task<QList<AccessPoint>> accessPoints();
    // Asks NetworkManager for a fresh scan and waits until its results are in (LastScan
    // changes), at most Timing::wifiScan (ScanTimedOut). Where NetworkManager does not allow a
    // scan right now, the results it holds stand and this returns at once.
    QCoro::Task<> scan();
    // Joins the access point: leaves the one joined before, makes a connection to it (with the
    // passphrase when the access point asks for one) and waits until the connection is up, at
    // most Timing::wifiJoin. On failure the connection is deleted again and the error says
    // why (JoinFailed, JoinTimedOut, PermissionDenied, ...). The passphrase is never logged.
    QCoro::Task<> join(AccessPoint accessPoint, QString passphrase = {});
    // Leaves the joined access point: deletes the connection made for it.
    QCoro::Task<> leave();
    // Leaves, deletes every connection this object made, and activates the connection that was
    // active before the first join, waiting at most Timing::wifiRestore for it (RestoreFailed).
    // Nothing to bring back: returns after the cleaning.
    QCoro::Task<> restore();

    // The access point joined now, if any.
    std::optional<AccessPoint> joined() const;
    // The name of the connection that restore() brings back, if one was active before the
    // first join.
    std::optional<QString> previousConnection() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};
