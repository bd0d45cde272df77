/*
 * Drives NetworkManager over D-Bus to find, scan and join the monitors' Wi-Fi access points, and
 * to put the machine's Wi-Fi back as it was. NearbyMonitors forwards every call to Private, which
 * holds its own named connection to the system bus and runs each step as a QCoro coroutine. call()
 * and property() wrap single method calls and turn error replies into WifiError. join() leaves any
 * earlier join, notes once which connection was active before, then adds and activates a new
 * connection and waits on a DbusSignalRelay until it is up. restore() deletes every connection
 * made and reactivates the noted one; the destructor does the same with blocking calls.
 */
#include "nearbymonitors.h"

#include "wifi/dbussignalrelay.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// A connection's settings as NetworkManager takes them: a{sa{sv}}.
using ConnectionSettings = QMap<QString, QVariantMap>;
// This declaration, with the registration in registerTypes, lets QVariant::fromValue wrap the
// settings and lets QtDBus send them as a{sa{sv}}.
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {

using std::chrono::milliseconds;
using Kind = WifiError::Kind;

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsConnection =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The system bus's address when DBUS_SYSTEM_BUS_ADDRESS is not set.
const QString kStandardSystemBus = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");

// NetworkManager's DeviceType value for a Wi-Fi device; wifiDevice takes the first device that
// reports it.
constexpr uint kDeviceTypeWifi = 2;

// NMActiveConnectionState
enum ActiveState : uint {
    // waitUntilActivated ends on Activated, fails on Deactivating or Deactivated, and keeps
    // waiting on any other value, this one included.
    Activating = 1,
    Activated = 2,
    Deactivating = 3,
    Deactivated = 4,
};

// Every error that stops the tool from using Wi-Fi at all ends with this clause.
const QString kDesktopInstead =
    QStringLiteral("join a monitor's network from the desktop's network menu instead.");

// Gives three significant digits: 2500 ms gives "2.5", 30000 ms gives "30" and 12345 ms gives
// "12.3".
QString seconds(milliseconds limit) {
    return QString::number(double(limit.count()) / 1000.0, 'g', 3);
}

// Why an active connection went down (NMActiveConnectionStateReason), in words.
QString reasonText(uint reason) {
    // Any reason not listed reads as no reason given. That includes 0, which lastReason returns
    // before any StateChanged has arrived.
    switch (reason) {
    case 2:
        return QStringLiteral("it was disconnected");
    case 3:
        return QStringLiteral("the Wi-Fi device lost the access point");
    case 4:
    case 7:
    case 8:
        return QStringLiteral("a network service did not start");
    case 5:
        return QStringLiteral("no IP address was obtained from the access point");
    case 6:
        return QStringLiteral("connecting took too long");
    case 9:
        return QStringLiteral("the access point asked for a passphrase that was not given");
    case 10:
        return QStringLiteral("the access point did not accept the passphrase");
    case 11:
        return QStringLiteral("the connection was deleted");
    case 12:
        return QStringLiteral("a connection it depends on failed");
    case 13:
    case 14:
        return QStringLiteral("the Wi-Fi device went away");
    default:
        return QStringLiteral("NetworkManager gave no reason");
    }
}

// Error names of D-Bus and NetworkManager that this client tells apart.
namespace DbusName {
const QString serviceUnknown = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
const QString nameHasNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
const QString noServer = QStringLiteral("org.freedesktop.DBus.Error.NoServer");
const QString disconnected = QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
const QString noReply = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
const QString timeout = QStringLiteral("org.freedesktop.DBus.Error.Timeout");
const QString accessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString unknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
const QString notAllowed = QStringLiteral("org.freedesktop.NetworkManager.Device.NotAllowed");
} // namespace DbusName

// One failed call to NetworkManager, in the installer's words.
WifiError errorOf(const QDBusMessage &reply, milliseconds callLimit) {
    // The groups below are tried in order; a name that matches none of them falls through to
    // Kind::Other with NetworkManager's own message.
    const QString name = reply.errorName();
    if (name == DbusName::serviceUnknown || name == DbusName::nameHasNoOwner ||
        name == DbusName::noServer || name == DbusName::disconnected) {
        return WifiError(Kind::NoNetworkManager,
                         QStringLiteral("NetworkManager is not running, so the tool cannot find or "
                                        "join the monitors' access points; ") +
                             kDesktopInstead,
                         name);
    }
    if (name == DbusName::noReply || name == DbusName::timeout) {
        return WifiError(Kind::NoNetworkManager,
                         QStringLiteral("NetworkManager did not answer within %1 seconds, so the "
                                        "tool cannot find or join the monitors' access points; ")
                                 .arg(seconds(callLimit)) +
                             kDesktopInstead,
                         name);
    }
    // The suffix test catches PermissionDenied from any interface, not from one only.
    if (name.endsWith(QLatin1String(".PermissionDenied")) || name == DbusName::accessDenied) {
        return WifiError(Kind::PermissionDenied,
                         QStringLiteral("NetworkManager does not allow this login to scan for or "
                                        "join Wi-Fi networks (a login without a local seat, such "
                                        "as one over SSH, is refused by default); ") +
                             kDesktopInstead,
                         name);
    }
    // Its first line: the sentence stays one line whatever the peer sends.
    return WifiError(Kind::Other,
                     QStringLiteral("NetworkManager refused the request: %1")
                         .arg(reply.errorMessage().section(QLatin1Char('\n'), 0, 0).trimmed()),
                     name);
}

// The object went away between the question and the answer.
bool isGone(const WifiError &error) {
    // Callers treat these errors as the object no longer existing. accessPoints skips the access
    // point, rememberPrevious and deleteConnection treat the step as done, and waitUntilActivated
    // treats the connection as deactivated.
    return error.dbusError() == DbusName::unknownObject ||
           error.dbusError() == DbusName::unknownMethod ||
           error.dbusError().endsWith(QLatin1String(".UnknownConnection")) ||
           error.dbusError().endsWith(QLatin1String(".InvalidConnection"));
}

// The login name for connection.permissions.
QString userName() {
    // Takes the effective user's entry from the password database, and falls back to $USER when
    // there is no entry or it has no name.
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

ConnectionSettings settingsFor(const AccessPoint &accessPoint, const QString &passphrase) {
    ConnectionSettings settings;
    // A fresh random uuid on each call makes every join a distinct connection. autoconnect false
    // keeps NetworkManager from activating it on its own later.
    settings[QStringLiteral("connection")] = QVariantMap{
        {QStringLiteral("id"), accessPoint.ssid},
        {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
        {QStringLiteral("autoconnect"), false},
        {QStringLiteral("permissions"), QStringList{QStringLiteral("user:") + userName()}},
    };
    // The SSID is sent as bytes (the name's UTF-8), since NetworkManager's ssid setting is a byte
    // array.
    settings[QStringLiteral("802-11-wireless")] = QVariantMap{
        {QStringLiteral("ssid"), accessPoint.ssid.toUtf8()},
        {QStringLiteral("mode"), QStringLiteral("infrastructure")},
    };
    // The security group is added only for a secured access point, carrying the passphrase as a
    // WPA pre-shared key.
    if (accessPoint.secured) {
        settings[QStringLiteral("802-11-wireless-security")] = QVariantMap{
            {QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
            {QStringLiteral("psk"), passphrase},
        };
    }
    settings[QStringLiteral("ipv4")] =
        QVariantMap{{QStringLiteral("method"), QStringLiteral("auto")}};
    return settings;
}

QVariantList addAndActivateArguments(const QString &device, const AccessPoint &accessPoint,
                                     const QString &passphrase) {
    // The arguments follow NetworkManager's order: settings, device, then the specific object.
    // Here the specific object is the access point's path, which ties the join to that radio.
    return {QVariant::fromValue(settingsFor(accessPoint, passphrase)),
            QVariant::fromValue(QDBusObjectPath(device)),
            QVariant::fromValue(QDBusObjectPath(accessPoint.path))};
}

// The arguments of AddAndActivateConnection2: a volatile connection (gone once it goes down)
// whose activation is bound to this client (it goes down when the tool does).
QVariantList withTemporaryOptions(QVariantList arguments) {
    // The options dictionary is the fourth argument, which only AddAndActivateConnection2 takes.
    arguments.append(QVariantMap{
        {QStringLiteral("persist"), QStringLiteral("volatile")},
        {QStringLiteral("bind-activation"), QStringLiteral("dbus-client")},
    });
    return arguments;
}

QVariantList activateArguments(const QDBusObjectPath &connection, const QString &device) {
    // "/" as the specific object leaves the choice of access point to NetworkManager.
    return {QVariant::fromValue(connection), QVariant::fromValue(QDBusObjectPath(device)),
            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))};
}

int nextConnectionNumber() {
    // Each Private takes the next number, starting at 1. connectToBus with a name already in use
    // returns the existing connection, and disconnectFromBus in one destructor would then close
    // the other's.
    static std::atomic<int> counter{0};
    return ++counter;
}

void registerTypes() {
    // The static is initialised once, on first use, and thread-safely under the language's rules
    // for local statics.
    static const bool registered = [] {
        qDBusRegisterMetaType<ConnectionSettings>();
        return true;
    }();
    Q_UNUSED(registered);
}

QVariantList propertyArguments(const QString &interface, const QString &name) {
    // The interface and property name that Properties.Get takes.
    return {interface, name};
}

// Awaits the relay's next change or the end of `limit`, whichever comes first. The coroutine
// resumes from the event loop, never from inside the delivery of a D-Bus signal, and the wait's
// connections go with the awaiter once it has resumed. (qCoro() on a signal with a time-out
// can call into a finished wait when both come at once.)
class NextChange {
public:
    // A negative limit is raised to zero, so the timer fires as soon as the event loop runs.
    NextChange(DbusSignalRelay &relay, milliseconds limit)
        : m_relay(&relay)
        , m_limit(std::max(limit, milliseconds(0))) {}

    // Always suspends, so a change that came before the await goes unnoticed here; scan and
    // waitUntilActivated therefore read the property they wait for before each await.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        Wait *wait = m_wait.get();
        // Both the signal and the timer call wake; the woken flag lets only the first of them
        // resume the coroutine.
        const auto wake = [wait, handle] {
            if (wait->woken)
                return;
            wait->woken = true;
            // The resume is queued without a context object, so it still runs after the wait's
            // connections are gone, and it never runs inside the slot that delivered the signal.
            QTimer::singleShot(0, [handle] { handle.resume(); });
        };
        // The connection and the timer both belong to wait->context, so destroying the last Wait
        // destroys both.
        QObject::connect(m_relay, &DbusSignalRelay::changed, &wait->context, wake);
        QTimer::singleShot(m_limit, &wait->context, wake);
    }
    void await_resume() const noexcept {}

private:
    // Shared by the copies the coroutine machinery makes of the awaiter.
    struct Wait {
        QObject context; // owns the connection and the timer
        bool woken = false;
    };

    DbusSignalRelay *m_relay;
    milliseconds m_limit;
    // Shared, so every copy of the awaiter refers to one Wait, and the raw pointer captured in
    // wake lives as long as the context that can call it.
    std::shared_ptr<Wait> m_wait = std::make_shared<Wait>();
};

template <typename T> T argumentAs(const QDBusMessage &reply, int index) {
    // A missing argument gives an invalid QVariant, which casts to a default-constructed T, such
    // as an empty path.
    return qdbus_cast<T>(reply.arguments().value(index));
}

} // namespace

// Everything that speaks D-Bus, kept out of the header so that users of NearbyMonitors need
// not compile against QtDBus.
class NearbyMonitors::Private {
public:
    explicit Private(Timing timing);
    ~Private();

    QCoro::Task<> check();
    QCoro::Task<QList<AccessPoint>> accessPoints();
    QCoro::Task<> scan();
    QCoro::Task<> join(AccessPoint accessPoint, QString passphrase);
    QCoro::Task<> leave();
    QCoro::Task<> restore();
    // Deletes and reactivates with blocking calls, for the destructor.
    void restoreNow();

    // The current join: the access point, the settings connection made for it, and the active
    // connection that NetworkManager returned for it.
    struct Joined {
        AccessPoint accessPoint;
        QDBusObjectPath connection;
        QDBusObjectPath active;
    };
    // The connection active before the first join, with the name used in restore's error messages.
    struct Previous {
        QDBusObjectPath connection;
        QString name;
    };

    Timing m_timing;
    QString m_busName;
    // A connection of its own, named m_busName, so it can be closed in the destructor without
    // touching anything else that uses the system bus.
    QDBusConnection m_bus;
    // The Wi-Fi device's path, filled by the first wifiDevice() and read by restoreNow; empty
    // until then.
    QString m_device;
    // Unknown until the first join; false for a NetworkManager older than 1.16.
    std::optional<bool> m_hasAddAndActivate2;
    std::optional<Joined> m_joined;
    // Every connection made and not yet deleted.
    QList<QDBusObjectPath> m_made;
    // Whether the connection active before the first join was looked up, and which it was
    // (none when nothing was active on the Wi-Fi device).
    bool m_previousKnown = false;
    std::optional<Previous> m_previous;

private:
    // One method call to NetworkManager; an error reply is thrown as a WifiError.
    QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method,
                                   QVariantList arguments);
    QCoro::Task<QVariant> property(QString path, QString interface, QString name);
    // The Wi-Fi device's path; checks the radio each time.
    QCoro::Task<QString> wifiDevice();
    QCoro::Task<> rememberPrevious(QString device);
    // Returns the new connection and active connection.
    QCoro::Task<std::pair<QDBusObjectPath, QDBusObjectPath>>
    addAndActivate(QString device, AccessPoint accessPoint, QString passphrase);
    // Waits until the active connection is activated; throws `failKind` (or its time-out
    // kind) naming `what` when it fails or the time is up. The relay was made before the
    // activation was asked for.
    QCoro::Task<> waitUntilActivated(DbusSignalRelay &relay, QDBusObjectPath active, QString what,
                                     std::chrono::milliseconds limit, WifiError::Kind failKind,
                                     WifiError::Kind timeoutKind);
    // Deletes one of our connections; one that is already gone counts as deleted.
    QCoro::Task<> deleteConnection(QDBusObjectPath connection);
};

NearbyMonitors::NearbyMonitors(Timing timing, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(timing)) {}

// Defaulted here, where Private is complete, as std::unique_ptr's deleter needs.
NearbyMonitors::~NearbyMonitors() = default;

// connectToBus returns a connection object even when the bus cannot be reached; call() checks
// isConnected before each call.
NearbyMonitors::Private::Private(Timing timing)
    : m_timing(timing)
    , m_busName(QStringLiteral("norvessa-networkmanager-%1").arg(nextConnectionNumber()))
    , m_bus(QDBusConnection::connectToBus(systemBusAddress(), m_busName)) {
    // Registers the types before any call can send ConnectionSettings.
    registerTypes();
}

NearbyMonitors::Private::~Private() {
    // Restores while the connection is still open, and closes it only afterwards.
    restoreNow();
    QDBusConnection::disconnectFromBus(m_busName);
}

QString NearbyMonitors::systemBusAddress() {
    // An empty variable and an unset one both lead to the standard socket.
    const QString fromEnvironment = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return fromEnvironment.isEmpty() ? kStandardSystemBus : fromEnvironment;
}

std::optional<AccessPoint> NearbyMonitors::joined() const {
    if (!d->m_joined)
        return std::nullopt;
    return d->m_joined->accessPoint;
}

std::optional<QString> NearbyMonitors::previousConnection() const {
    if (!d->m_previous)
        return std::nullopt;
    return d->m_previous->name;
}

// Each public coroutine returns Private's task without awaiting it, so it runs when the caller
// awaits.
QCoro::Task<> NearbyMonitors::check() {
    return d->check();
}

QCoro::Task<QList<AccessPoint>> NearbyMonitors::accessPoints() {
    return d->accessPoints();
}

QCoro::Task<> NearbyMonitors::scan() {
    return d->scan();
}

QCoro::Task<> NearbyMonitors::join(AccessPoint accessPoint, QString passphrase) {
    return d->join(std::move(accessPoint), std::move(passphrase));
}

QCoro::Task<> NearbyMonitors::leave() {
    return d->leave();
}

QCoro::Task<> NearbyMonitors::restore() {
    return d->restore();
}

QCoro::Task<QDBusMessage> NearbyMonitors::Private::call(QString path, QString interface,
                                                        QString method, QVariantList arguments) {
    // A bus that cannot be reached is reported like a missing NetworkManager, under the noServer
    // error name, so isGone and the callers' checks treat it the same way.
    if (!m_bus.isConnected()) {
        throw WifiError(Kind::NoNetworkManager,
                        QStringLiteral("The system bus (%1) cannot be reached, so the tool cannot "
                                       "find or join the monitors' access points; ")
                                .arg(systemBusAddress()) +
                            kDesktopInstead,
                        DbusName::noServer);
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // The reply limit is the wifiCall timing in milliseconds. Past it QtDBus delivers an error
    // reply, which errorOf words as NetworkManager not answering.
    const QDBusPendingCall pending = m_bus.asyncCall(message, int(m_timing.wifiCall.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw errorOf(reply, m_timing.wifiCall);
    co_return reply;
}

QCoro::Task<QVariant> NearbyMonitors::Private::property(QString path, QString interface,
                                                        QString name) {
    const QDBusMessage reply =
        co_await call(path, kProperties, QStringLiteral("Get"), propertyArguments(interface, name));
    // Get returns the value wrapped in a D-Bus variant, unwrapped here.
    co_return argumentAs<QDBusVariant>(reply, 0).variant();
}

QCoro::Task<QString> NearbyMonitors::Private::wifiDevice() {
    // The device is looked up once; later calls reuse it and repeat only the two radio checks.
    if (m_device.isEmpty()) {
        const QDBusMessage reply =
            co_await call(kManagerPath, kManager, QStringLiteral("GetDevices"), QVariantList());
        for (const QDBusObjectPath &path : argumentAs<QList<QDBusObjectPath>>(reply, 0)) {
            const QVariant type =
                co_await property(path.path(), kDevice, QStringLiteral("DeviceType"));
            // Devices are asked in turn, and the first one reporting the Wi-Fi type wins.
            if (type.toUInt() == kDeviceTypeWifi) {
                m_device = path.path();
                break;
            }
        }
        if (m_device.isEmpty()) {
            throw WifiError(Kind::NoWifiDevice,
                            QStringLiteral("This computer has no Wi-Fi device that NetworkManager "
                                           "manages, so the tool cannot find or join the "
                                           "monitors' access points."));
        }
    }
    // The hardware switch is checked before the software setting, so a radio cut by the switch is
    // blamed on the switch.
    const bool hardware =
        (co_await property(kManagerPath, kManager, QStringLiteral("WirelessHardwareEnabled")))
            .toBool();
    if (!hardware) {
        throw WifiError(Kind::RadioOff,
                        QStringLiteral("Wi-Fi is switched off by the computer's wireless switch; "
                                       "switch it on to find and join the monitors' access "
                                       "points."));
    }
    const bool enabled =
        (co_await property(kManagerPath, kManager, QStringLiteral("WirelessEnabled"))).toBool();
    if (!enabled) {
        throw WifiError(Kind::RadioOff,
                        QStringLiteral("Wi-Fi is switched off; switch it on to find and join the "
                                       "monitors' access points."));
    }
    // A copy: QCoro moves from an lvalue that is co_returned, and the member must stay.
    co_return QString(m_device);
}

QCoro::Task<> NearbyMonitors::Private::check() {
    co_await wifiDevice();
}

QCoro::Task<QList<AccessPoint>> NearbyMonitors::Private::accessPoints() {
    const QString device = co_await wifiDevice();
    const QDBusMessage reply =
        co_await call(device, kWireless, QStringLiteral("GetAccessPoints"), QVariantList());

    // Every access point's properties are asked for at once; one that goes out of range
    // meanwhile is left out.
    std::vector<std::pair<QString, QDBusPendingCall>> pending;
    // Every GetAll is sent before the first is awaited, so the calls run together; their answers
    // are then taken in list order.
    for (const QDBusObjectPath &path : argumentAs<QList<QDBusObjectPath>>(reply, 0)) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path.path(), kProperties,
                                                              QStringLiteral("GetAll"));
        message.setArguments({kAccessPointInterface});
        pending.emplace_back(path.path(), m_bus.asyncCall(message, int(m_timing.wifiCall.count())));
    }
    QList<AccessPoint> inRange;
    for (const auto &[path, call] : pending) {
        const QDBusMessage answer = co_await call;
        if (answer.type() == QDBusMessage::ErrorMessage) {
            const WifiError error = errorOf(answer, m_timing.wifiCall);
            // An access point that is gone meanwhile is skipped; any other error ends the whole
            // listing.
            if (isGone(error))
                continue;
            throw error;
        }
        const QVariantMap properties = argumentAs<QVariantMap>(answer, 0);
        AccessPoint accessPoint;
        accessPoint.path = path;
        accessPoint.ssid =
            QString::fromUtf8(properties.value(QStringLiteral("Ssid")).toByteArray());
        // Clamped into 0 to 100, the range that AccessPoint::strength promises.
        accessPoint.strength =
            std::clamp(int(properties.value(QStringLiteral("Strength")).toUInt()), 0, 100);
        accessPoint.bssid = properties.value(QStringLiteral("HwAddress")).toString();
        // The low bit of Flags marks WEP privacy; any WPA or RSN flag marks WPA or WPA2.
        accessPoint.secured = (properties.value(QStringLiteral("Flags")).toUInt() & 0x1) != 0 ||
                              properties.value(QStringLiteral("WpaFlags")).toUInt() != 0 ||
                              properties.value(QStringLiteral("RsnFlags")).toUInt() != 0;
        inRange.append(accessPoint);
    }
    // Only access points with the monitor prefix come back, one per name and strongest first.
    co_return monitorAccessPoints(inRange);
}

QCoro::Task<> NearbyMonitors::Private::scan() {
    const QString device = co_await wifiDevice();
    // A NetworkManager older than 1.12 has no LastScan: the scan is asked for, not waited for.
    std::optional<qint64> before;
    try {
        before = (co_await property(device, kWireless, QStringLiteral("LastScan"))).toLongLong();
    } catch (const WifiError &error) {
        // An error for which blocksJoining() holds ends the scan. Any other leaves `before` empty,
        // and the scan is then only asked for.
        if (error.blocksJoining())
            throw;
    }

    // The relay watches the device's properties from before RequestScan, so a LastScan change
    // right after the request still wakes the loop.
    DbusSignalRelay relay(m_bus, kService, device);
    bool allowed = true;
    try {
        co_await call(device, kWireless, QStringLiteral("RequestScan"),
                      QVariantList() << QVariant::fromValue(QVariantMap()));
    } catch (const WifiError &error) {
        // Not now (a scan was just made, or the device is busy connecting): what
        // NetworkManager holds is recent enough.
        if (error.dbusError() != DbusName::notAllowed)
            throw;
        allowed = false;
    }
    // With the request refused, or no LastScan to compare, there is nothing to wait for.
    if (!allowed || !before)
        co_return;

    const QDeadlineTimer deadline(m_timing.wifiScan);
    for (;;) {
        const qint64 now =
            (co_await property(device, kWireless, QStringLiteral("LastScan"))).toLongLong();
        // Any change of LastScan, not only an increase, counts as the scan being finished.
        if (now != *before)
            co_return;
        if (deadline.hasExpired()) {
            throw WifiError(Kind::ScanTimedOut,
                            QStringLiteral("The Wi-Fi scan did not finish within %1 seconds.")
                                .arg(seconds(m_timing.wifiScan)));
        }
        // Each wait lasts at most the poll interval and never past the deadline. With a 10 s scan
        // limit and a 0.5 s poll, LastScan is reread at least every 0.5 s even when no signal
        // comes.
        co_await NextChange(
            relay, std::min(milliseconds(deadline.remainingTime()), m_timing.wifiStatePoll));
    }
}

QCoro::Task<> NearbyMonitors::Private::rememberPrevious(QString device) {
    // ActiveConnection is "/" when nothing is active on the device.
    const QString active = (co_await property(device, kDevice, QStringLiteral("ActiveConnection")))
                               .value<QDBusObjectPath>()
                               .path();
    // Set before the checks below, so finding nothing active also counts as known and is not asked
    // again until restore().
    m_previousKnown = true;
    if (active.isEmpty() || active == QLatin1String("/"))
        co_return;
    try {
        const QDBusObjectPath connection =
            (co_await property(active, kActive, QStringLiteral("Connection")))
                .value<QDBusObjectPath>();
        const QString name = (co_await property(active, kActive, QStringLiteral("Id"))).toString();
        // Both properties are read before m_previous is set, so a connection that vanishes between
        // the two reads leaves m_previous empty rather than half filled.
        m_previous = Previous{connection, name};
    } catch (const WifiError &error) {
        // Gone since: there is nothing to bring back.
        if (!isGone(error))
            throw;
    }
}

QCoro::Task<std::pair<QDBusObjectPath, QDBusObjectPath>>
NearbyMonitors::Private::addAndActivate(QString device, AccessPoint accessPoint,
                                        QString passphrase) {
    // Initializer lists stay out of this coroutine: GCC 12 cannot keep their arrays in the
    // coroutine's frame.
    const QVariantList arguments = addAndActivateArguments(device, accessPoint, passphrase);
    // With value_or(true) the newer method is tried while it is unknown whether NetworkManager has
    // it, and skipped for good once it turned out missing.
    if (m_hasAddAndActivate2.value_or(true)) {
        bool unknownMethod = false;
        try {
            const QDBusMessage reply =
                co_await call(kManagerPath, kManager, QStringLiteral("AddAndActivateConnection2"),
                              withTemporaryOptions(arguments));
            m_hasAddAndActivate2 = true;
            co_return std::make_pair(argumentAs<QDBusObjectPath>(reply, 0),
                                     argumentAs<QDBusObjectPath>(reply, 1));
        } catch (const WifiError &error) {
            if (error.dbusError() != DbusName::unknownMethod)
                throw;
            // co_await may not appear inside a catch handler, so the fallback call waits for the
            // flag, after the try.
            unknownMethod = true;
        }
        if (unknownMethod)
            m_hasAddAndActivate2 = false;
    }
    // The older method takes the same arguments without the options, so its connection lacks the
    // temporary settings; it is deleted through m_made like any other.
    const QDBusMessage reply = co_await call(kManagerPath, kManager,
                                             QStringLiteral("AddAndActivateConnection"), arguments);
    co_return std::make_pair(argumentAs<QDBusObjectPath>(reply, 0),
                             argumentAs<QDBusObjectPath>(reply, 1));
}

QCoro::Task<> NearbyMonitors::Private::join(AccessPoint accessPoint, QString passphrase) {
    const QString device = co_await wifiDevice();
    // leave() first drops any earlier join, so m_joined never holds more than one.
    co_await leave();
    // Only the first join after construction or restore() notes the previous connection, so
    // m_previous stays the one from before the tool's first join.
    if (!m_previousKnown)
        co_await rememberPrevious(device);
    const QString ssid = accessPoint.ssid;
    // Checked after leaving, so a secured join refused here still ends the earlier join.
    if (accessPoint.secured && passphrase.isEmpty()) {
        throw WifiError(Kind::JoinFailed,
                        QStringLiteral("The access point \"%1\" asks for a passphrase; set "
                                       "ap_passphrase in the [device] group of the tool's "
                                       "configuration file.")
                            .arg(ssid));
    }

    // The relay is made before the activation is asked for; the empty path means it watches only
    // StateChanged of active connections.
    DbusSignalRelay relay(m_bus, kService, QString());
    std::pair<QDBusObjectPath, QDBusObjectPath> made;
    try {
        made = co_await addAndActivate(device, accessPoint, std::move(passphrase));
    } catch (const WifiError &error) {
        // An error for which blocksJoining() holds passes unchanged; any other is reworded as a
        // failed join that keeps its D-Bus name.
        if (error.blocksJoining())
            throw;
        throw WifiError(Kind::JoinFailed,
                        QStringLiteral("Joining the access point \"%1\" failed: %2")
                            .arg(ssid, error.sentence()),
                        error.dbusError());
    }
    const auto &[connection, active] = made;
    // Recorded before waiting, so if the deletion below fails, restore() or the destructor still
    // deletes the connection later.
    m_made.append(connection);
    m_joined = Joined{std::move(accessPoint), connection, active};

    // The failure is kept and handled after the catch, because co_await cannot appear inside a
    // handler.
    std::exception_ptr failure;
    try {
        co_await waitUntilActivated(relay, active, ssid, m_timing.wifiJoin, Kind::JoinFailed,
                                    Kind::JoinTimedOut);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_joined.reset();
        try {
            co_await deleteConnection(connection);
        } catch (const WifiError &) {
            // Why the join failed says more than why the cleaning did; restore() and the
            // destructor try the deletion again.
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> NearbyMonitors::Private::waitUntilActivated(DbusSignalRelay &relay,
                                                          QDBusObjectPath active, QString what,
                                                          milliseconds limit,
                                                          WifiError::Kind failKind,
                                                          WifiError::Kind timeoutKind) {
    // failKind picks the wording: RestoreFailed gives the restore sentence, and any other kind the
    // join sentence.
    const auto failed = [&](const QString &why) {
        return failKind == Kind::RestoreFailed
                   ? WifiError(failKind,
                               QStringLiteral("The Wi-Fi connection \"%1\" that was active "
                                              "before could not be activated again: %2.")
                                   .arg(what, why))
                   : WifiError(failKind, QStringLiteral("Joining the access point \"%1\" failed: "
                                                        "%2.")
                                             .arg(what, why));
    };
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // Starts as Deactivated, so an active connection that is gone counts as gone down, not as
        // still activating.
        uint state = Deactivated;
        try {
            state = (co_await property(active.path(), kActive, QStringLiteral("State"))).toUInt();
        } catch (const WifiError &error) {
            // NetworkManager removes an active connection soon after it went down.
            if (!isGone(error))
                throw;
        }
        if (state == Activated)
            co_return;
        // lastReason is 0 when no StateChanged has arrived for this path, and reasonText words 0
        // as no reason given.
        if (state == Deactivating || state == Deactivated)
            throw failed(reasonText(relay.lastReason(active.path())));
        if (deadline.hasExpired()) {
            // For a restore the time-out is worded as a restore failure; for a join it gets its
            // own sentence and timeoutKind.
            if (timeoutKind == Kind::RestoreFailed)
                throw failed(QStringLiteral("it was not up within %1 seconds").arg(seconds(limit)));
            throw WifiError(timeoutKind,
                            QStringLiteral("Joining the access point \"%1\" did not finish within "
                                           "%2 seconds.")
                                .arg(what, seconds(limit)));
        }
        // The deadline is checked only after the state is read, so even a zero limit reads the
        // state once; each wait is capped by the poll interval and by the time left.
        co_await NextChange(
            relay, std::min(milliseconds(deadline.remainingTime()), m_timing.wifiStatePoll));
    }
}

QCoro::Task<> NearbyMonitors::Private::deleteConnection(QDBusObjectPath connection) {
    try {
        co_await call(connection.path(), kSettingsConnection, QStringLiteral("Delete"),
                      QVariantList());
    } catch (const WifiError &error) {
        // A volatile connection is gone as soon as it went down.
        if (!isGone(error))
            throw;
    }
    // The connection is removed only after it was deleted or found gone; after any other error it
    // stays in m_made for a later try.
    m_made.removeAll(connection);
}

QCoro::Task<> NearbyMonitors::Private::leave() {
    if (!m_joined)
        co_return;
    const QDBusObjectPath connection = m_joined->connection;
    // m_joined is cleared before the deletion, so a failed deletion still leaves the tool not
    // joined, with the connection kept in m_made.
    m_joined.reset();
    co_await deleteConnection(connection);
}

QCoro::Task<> NearbyMonitors::Private::restore() {
    co_await leave();
    // Each pass deletes the first entry. A deletion that throws ends restore() with the rest kept
    // and m_previous untouched, ready for the next restore().
    while (!m_made.isEmpty())
        co_await deleteConnection(m_made.constFirst());

    // The previous connection is taken and forgotten before reactivation, so a failed reactivation
    // is not tried again by a later restore() or by the destructor.
    const std::optional<Previous> previous = m_previous;
    m_previousKnown = false;
    m_previous.reset();
    if (!previous)
        co_return;
    DbusSignalRelay relay(m_bus, kService, QString());
    QDBusObjectPath active;
    try {
        // wifiDevice also rechecks the radio here; any error in this block, those included, is
        // reported as a restore failure naming the previous connection.
        const QString device = co_await wifiDevice();
        const QDBusMessage reply =
            co_await call(kManagerPath, kManager, QStringLiteral("ActivateConnection"),
                          activateArguments(previous->connection, device));
        active = argumentAs<QDBusObjectPath>(reply, 0);
    } catch (const WifiError &error) {
        throw WifiError(Kind::RestoreFailed,
                        QStringLiteral("The Wi-Fi connection \"%1\" that was active before could "
                                       "not be activated again: %2")
                            .arg(previous->name, error.sentence()),
                        error.dbusError());
    }
    // A restore uses RestoreFailed both for a failed activation and for a time-out.
    co_await waitUntilActivated(relay, active, previous->name, m_timing.wifiRestore,
                                Kind::RestoreFailed, Kind::RestoreFailed);
}

void NearbyMonitors::Private::restoreNow() {
    // With no connected bus nothing can be sent, and the state is left as it is.
    if (!m_bus.isConnected())
        return;
    const auto blocking = [this](const QString &path, const QString &interface,
                                 const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        // Replies, errors included, are ignored; each call blocks for at most the wifiCall time.
        m_bus.call(message, QDBus::Block, int(m_timing.wifiCall.count()));
    };
    m_joined.reset();
    for (const QDBusObjectPath &connection : std::as_const(m_made))
        blocking(connection.path(), kSettingsConnection, QStringLiteral("Delete"), {});
    m_made.clear();
    // Reactivation needs the device path, which is known only once wifiDevice has run; the
    // activation is asked for but not waited for.
    if (m_previous && !m_device.isEmpty()) {
        blocking(kManagerPath, kManager, QStringLiteral("ActivateConnection"),
                 activateArguments(m_previous->connection, m_device));
    }
    m_previous.reset();
    // Leaves the object as a fresh one, so a later join notes the previous connection again.
    m_previousKnown = false;
}
