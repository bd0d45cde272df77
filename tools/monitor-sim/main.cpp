// norvessa-monitor-sim: a monitor that speaks the device protocol, for tests, demonstrations
// and practice without hardware.

#include "base/config.h"
#include "base/errors.h"
#include "console.h"
#include "faults.h"
#include "fleet.h"
#include "fleetserver.h"
#include "monitorstate.h"
#include "simserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// Holds everything the command line decides and is filled by readSettings. The server options
// serve the single monitor and are copied into FleetOptions for a fleet.
struct Settings {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8080;
    MonitorIdentity identity;
    MonitorBehaviour behaviour;
    QString stateFile;
    QString configFile;
    ServerOptions server;
    // A fleet instead of one monitor: generated (fleetSize > 0) or read from a file.
    int fleetSize = 0;
    QString fleetFile;
    QString reachControl;
    QString stateDirectory;

    bool isFleet() const { return fleetSize > 0 || !fleetFile.isEmpty(); }
};

// Every option error ends here. main catches the std::invalid_argument, prints its text and exits
// with 1.
[[noreturn]] void fail(const QString &message) {
    throw std::invalid_argument(message.toStdString());
}

void parseListen(const QString &text, Settings &settings) {
    // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:0" gives
    // host "[::1]" and port "0".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = colon < 0 ? 0 : text.mid(colon + 1).toUInt(&portOk);
    QString host = text.left(colon);
    // The brackets are stripped because QHostAddress::setAddress takes the bare IPv6 text.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // Only the name localhost is mapped by hand. Any other host must parse as a numeric address,
    // or portOk is cleared so that the same message reports it.
    if (host == QLatin1String("localhost"))
        settings.address = QHostAddress(QHostAddress::LocalHost);
    else if (!settings.address.setAddress(host))
        portOk = false;
    // colon <= 0 covers both a missing colon and an empty host. Port 0 passes and lets the server
    // pick a free port.
    if (colon <= 0 || !portOk || port > 65535)
        fail(QStringLiteral("--listen needs HOST:PORT with a numeric address, as in "
                            "127.0.0.1:8080 or [::1]:0; got \"%1\"")
                 .arg(text));
    settings.port = quint16(port);
}

QString parseMac(const QString &option, const QString &text, bool mayBeEmpty) {
    // The pattern is anchored, so separators or extra characters fail. The value is stored in
    // lower case: "3C61052A9F1C" becomes "3c61052a9f1c".
    static const QRegularExpression twelveHex(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    // Only eth-mac passes mayBeEmpty, and there an empty value means a monitor without Ethernet.
    if (mayBeEmpty && text.isEmpty())
        return text;
    if (!twelveHex.match(text).hasMatch())
        fail(
            QStringLiteral("--%1 needs twelve hexadecimal digits without separators%2; got \"%3\"")
                .arg(option, mayBeEmpty ? QStringLiteral(" (or \"\" for none)") : QString(), text));
    return text.toLower();
}

QString parseText(const QString &option, const QString &text) {
    // Blank or whitespace-only text is refused, but an accepted value is kept untrimmed.
    if (text.trimmed().isEmpty())
        fail(QStringLiteral("--%1 must not be empty").arg(option));
    return text;
}

// Checks the fleet options against each other and against the single-monitor options. It runs last
// in readSettings, after the identity defaults have already been parsed.
void readFleetSettings(const QCommandLineParser &parser, Settings &settings) {
    const bool generated = parser.isSet(QStringLiteral("fleet"));
    const bool fromFile = parser.isSet(QStringLiteral("fleet-file"));
    if (generated && fromFile)
        fail(QStringLiteral("--fleet and --fleet-file do not go together"));
    if (generated) {
        bool ok = false;
        settings.fleetSize = parser.value(QStringLiteral("fleet")).toInt(&ok);
        // toInt leaves ok false on non-numeric text. The size must also lie from 1 to
        // kMaxFleetSize.
        if (!ok || settings.fleetSize < 1 || settings.fleetSize > kMaxFleetSize)
            fail(QStringLiteral("--fleet needs a number of monitors from 1 to %1")
                     .arg(kMaxFleetSize));
    }
    if (fromFile) {
        settings.fleetFile = parser.value(QStringLiteral("fleet-file"));
        if (settings.fleetFile.isEmpty())
            fail(QStringLiteral("--fleet-file needs a file"));
    }
    // Both values are read even without a fleet. Since neither option has a default, only an
    // explicit use is refused in that case.
    settings.reachControl = parser.value(QStringLiteral("reach-control"));
    settings.stateDirectory = parser.value(QStringLiteral("state-dir"));
    if (!settings.isFleet()) {
        for (const char *option : {"reach-control", "state-dir"}) {
            if (parser.isSet(QLatin1String(option)))
                fail(QStringLiteral("--%1 goes with --fleet or --fleet-file")
                         .arg(QLatin1String(option)));
        }
        return;
    }
    if (settings.reachControl.isEmpty())
        fail(QStringLiteral("a fleet needs --reach-control PATH: without it no monitor ever "
                            "comes in reach"));
    // isSet tells an explicit empty --state-dir apart from an absent option. An absent one leaves
    // options.stateDirectory unset in runFleet.
    if (parser.isSet(QStringLiteral("state-dir")) && settings.stateDirectory.isEmpty())
        fail(QStringLiteral("--state-dir needs a directory"));
    // Each monitor of a fleet has its own identity and state: the options of the single
    // monitor would be ambiguous.
    for (const char *option :
         {"model", "firmware", "udid", "sn", "mac", "eth-mac", "state", "no-dconfig"}) {
        // Only options given explicitly count, so the defaults already parsed into the identity do
        // not trip this check.
        if (parser.isSet(QLatin1String(option)))
            fail(QStringLiteral("--%1 does not go with a fleet; give each monitor's in a fleet "
                                "file")
                     .arg(QLatin1String(option)));
    }
}

// Parses the options in a fixed order. The first invalid one reported through fail stops the rest
// from being checked.
Settings readSettings(const QCommandLineParser &parser) {
    Settings settings;
    parseListen(parser.value(QStringLiteral("listen")), settings);
    settings.identity.model =
        parseText(QStringLiteral("model"), parser.value(QStringLiteral("model")));
    settings.identity.firmware =
        parseText(QStringLiteral("firmware"), parser.value(QStringLiteral("firmware")));
    settings.identity.udid =
        parseText(QStringLiteral("udid"), parser.value(QStringLiteral("udid")));
    settings.identity.serial = parseText(QStringLiteral("sn"), parser.value(QStringLiteral("sn")));
    settings.identity.mac =
        parseMac(QStringLiteral("mac"), parser.value(QStringLiteral("mac")), false);
    settings.identity.ethMac =
        parseMac(QStringLiteral("eth-mac"), parser.value(QStringLiteral("eth-mac")), true);

    // ok is shared by both numeric conversions, and each conversion sets it afresh.
    bool ok = false;
    settings.behaviour.autotestSeconds =
        parser.value(QStringLiteral("autotest-seconds")).toInt(&ok);
    if (!ok || settings.behaviour.autotestSeconds < 0 || settings.behaviour.autotestSeconds > 86400)
        fail(QStringLiteral("--autotest-seconds needs a whole number of seconds from 0 to 86400"));
    settings.behaviour.logLinesPerSecond =
        parser.value(QStringLiteral("log-lines-per-second")).toDouble(&ok);
    // The test is written as !(x >= 0) so that a NaN, which fails every comparison, is refused
    // along with a negative rate.
    if (!ok || !(settings.behaviour.logLinesPerSecond >= 0) ||
        settings.behaviour.logLinesPerSecond > 1000)
        fail(QStringLiteral("--log-lines-per-second needs a number from 0 to 1000"));
    settings.behaviour.reportsConfiguration = !parser.isSet(QStringLiteral("no-dconfig"));

    settings.stateFile = parser.value(QStringLiteral("state"));
    settings.configFile = parser.value(QStringLiteral("config"));
    // An empty --config would otherwise fall back silently to the tool's own configuration file in
    // main.
    if (parser.isSet(QStringLiteral("config")) && settings.configFile.isEmpty())
        fail(QStringLiteral("--config needs a file"));
    // --fault may be repeated; each occurrence is parsed on its own, and the faults are kept in
    // command-line order.
    for (const QString &fault : parser.values(QStringLiteral("fault")))
        settings.server.faults.append(Fault::parse(fault));
    settings.server.keepAccessPoint = parser.isSet(QStringLiteral("keep-ap"));
    settings.server.verbose = parser.isSet(QStringLiteral("verbose"));
    readFleetSettings(parser, settings);
    return settings;
}

// Registers every option. An option with a default always yields a value from the parser, so
// readSettings sees an empty listen, model and so on only when the user typed one.
void addOptions(QCommandLineParser &parser) {
    parser.setApplicationDescription(QStringLiteral(
        "A Norvessa air-quality monitor without hardware: answers the configuration tool's "
        "encrypted requests on POST /chochichaestli, using the AES key and vector of the "
        "tool's configuration file."));
    parser.addHelpOption();
    QList<QCommandLineOption> options{
        {QStringLiteral("listen"),
         QStringLiteral("Address and port to listen on; port 0 picks a free one. Prints "
                        "\"listening on HOST:PORT\" once ready."),
         QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:8080")},
        {QStringLiteral("model"), QStringLiteral("Model code (\"dmodel\")."),
         QStringLiteral("MODEL"), QStringLiteral("AV-410")},
        {QStringLiteral("firmware"), QStringLiteral("Firmware version (\"dfwv\")."),
         QStringLiteral("VERSION"), QStringLiteral("3.1.2")},
        {QStringLiteral("udid"), QStringLiteral("Unique identifier (\"dudid\")."),
         QStringLiteral("UDID"), QStringLiteral("e4b0c1a27f3d4c5a9b1e6d2f")},
        {QStringLiteral("sn"), QStringLiteral("Serial number (\"dsn\")."), QStringLiteral("SN"),
         QStringLiteral("AV41023110427")},
        {QStringLiteral("mac"), QStringLiteral("Wi-Fi MAC address, twelve hexadecimal digits."),
         QStringLiteral("MAC"), QStringLiteral("3c61052a9f1c")},
        {QStringLiteral("eth-mac"),
         QStringLiteral("Ethernet MAC address, twelve hexadecimal digits; \"\" for a monitor "
                        "without Ethernet."),
         QStringLiteral("MAC"), QStringLiteral("3c61052a9f1f")},
        {QStringLiteral("state"),
         QStringLiteral("Keep the stored configuration in this JSON file: read at start (the "
                        "factory configuration is written when it does not exist) and "
                        "rewritten after every change. Without it the configuration lives in "
                        "memory."),
         QStringLiteral("FILE")},
        {QStringLiteral("no-dconfig"),
         QStringLiteral("A monitor that reports no configuration (\"dconfig\" is left out of "
                        "replies).")},
        {QStringLiteral("config"),
         QStringLiteral("The tool's configuration file with device/aes_key and device/aes_iv; "
                        "default: the tool's own configuration file."),
         QStringLiteral("FILE")},
        {QStringLiteral("autotest-seconds"),
         QStringLiteral("Seconds after \"autotest\" until the self-test result appears."),
         QStringLiteral("N"), QStringLiteral("15")},
        {QStringLiteral("log-lines-per-second"),
         QStringLiteral("Routine log lines the monitor writes per second; each \"get\" of "
                        "\"log\" returns the lines that are new since the previous one."),
         QStringLiteral("N"), QStringLiteral("2")},
        {QStringLiteral("keep-ap"),
         QStringLiteral("Keep answering after \"dapoff\"; without it the listening socket is "
                        "closed and connections are refused.")},
        {QStringLiteral("fault"),
         QStringLiteral("Misbehave: refuse (no listening socket, or with an operation: close "
                        "the connection at once), hang (never answer), status500, garbage "
                        "(a body that is not whole cipher blocks), notjson (an encrypted text "
                        "that is not JSON) or slow:MILLISECONDS. OPERATION (get, set or "
                        "dconfig) limits it to that kind of request. May be repeated."),
         QStringLiteral("MODE[:OPERATION]")},
        {QStringLiteral("verbose"),
         QStringLiteral("Print every decrypted request and reply, with passwords and private "
                        "keys masked.")},
        {QStringLiteral("fleet"),
         QStringLiteral("Serve N monitors of mixed models and firmware on the one address; "
                        "only the one whose access point is in reach (see --reach-control) "
                        "answers."),
         QStringLiteral("N")},
        {QStringLiteral("fleet-file"),
         QStringLiteral("Serve the monitors of this JSON file (a list of objects with udid, "
                        "model, firmware, mac and optionally sn, eth_mac, configuration and "
                        "fault) like --fleet."),
         QStringLiteral("FILE")},
        {QStringLiteral("reach-control"),
         QStringLiteral("With a fleet: the local socket through which the network side says "
                        "which access point is joined (\"reach NAME\", \"reach\" for none, "
                        "\"fleet\" lists the monitors)."),
         QStringLiteral("PATH")},
        {QStringLiteral("state-dir"),
         QStringLiteral("With a fleet: keep each monitor's state in UDID.json in this "
                        "directory, like --state."),
         QStringLiteral("DIR")},
    };
    // The usage text shows each default, since the parser itself does not.
    for (QCommandLineOption &option : options) {
        const QStringList defaults = option.defaultValues();
        if (!defaults.isEmpty())
            option.setDescription(
                QStringLiteral("%1 Default: %2").arg(option.description(), defaults.first()));
        parser.addOption(option);
    }
}

// IPv6 addresses are bracketed so that the printed HOST:PORT has the form --listen accepts, as in
// "[::1]:8080".
QString hostText(const QHostAddress &address) {
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]").arg(address.toString())
               : address.toString();
}

// Serves a fleet in place of MonitorState plus SimServer. Returns 1 when the fleet server cannot
// start, and otherwise the event loop's exit code.
int runFleet(QCoreApplication &app, const Settings &settings, const AesParams &aes) {
    QList<FleetMonitor> monitors = settings.fleetFile.isEmpty() ? generateFleet(settings.fleetSize)
                                                                : readFleetFile(settings.fleetFile);
    FleetOptions options;
    options.behaviour = settings.behaviour;
    // Fleet monitors always count their configuration writes and persist the access point state,
    // whatever the single-monitor behaviour says.
    options.behaviour.keepsTally = true;
    options.faults = settings.server.faults;
    options.keepAccessPoint = settings.server.keepAccessPoint;
    options.verbose = settings.server.verbose;
    if (!settings.stateDirectory.isEmpty()) {
        // The state files hold the monitors' secrets: a directory made here is the user's
        // alone (each file is made owner-only in any case).
        const bool existed = QFileInfo(settings.stateDirectory).isDir();
        if (!existed && (!QDir().mkpath(settings.stateDirectory) ||
                         !QFile::setPermissions(settings.stateDirectory,
                                                QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner)))
            fail(QStringLiteral("cannot make the state directory %1").arg(settings.stateDirectory));
        options.stateDirectory = settings.stateDirectory;
    }

    // The monitor list is moved in and is not used after this.
    FleetServer fleet(std::move(monitors), aes, options);
    // The reach control path goes to start along with the address. fleet.port() is printed below
    // rather than settings.port, because port 0 is only resolved once the server is listening.
    if (!fleet.start(settings.address, settings.port, settings.reachControl)) {
        printErr(QStringLiteral("cannot serve the fleet on %1:%2: %3")
                     .arg(hostText(settings.address))
                     .arg(settings.port)
                     .arg(fleet.errorString()));
        return 1;
    }
    printOut(QStringLiteral("fleet of %1 monitors on %2:%3; nobody in reach")
                 .arg(fleet.size())
                 .arg(hostText(fleet.address()))
                 .arg(fleet.port()));
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    // The application object must exist before the parser processes its arguments.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvessa-monitor-sim"));

    QCommandLineParser parser;
    addOptions(parser);
    // process shows the help and exits for --help, and it reports an unknown option and exits, so
    // only positional arguments are left to refuse here.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        printErr(QStringLiteral("unexpected argument \"%1\"; see --help")
                     .arg(parser.positionalArguments().first()));
        return 1;
    }

    // Option parsing, loading the key file and loading state all sit inside this try, so whatever
    // they throw becomes a one-line message and exit code 1.
    try {
        const Settings settings = readSettings(parser);
        // Without --config, the tool's own configuration file supplies the AES key and vector.
        const ToolConfig config = settings.configFile.isEmpty()
                                      ? ToolConfig::load()
                                      : ToolConfig::fromFile(settings.configFile);
        const AesParams aes{config.aesKey(), config.aesIv()};
        // A fleet returns here and never builds the single MonitorState below.
        if (settings.isFleet())
            return runFleet(app, settings, aes);

        MonitorState monitor(settings.identity, settings.behaviour, settings.stateFile);
        // load reads or creates the state file before the server starts, so a bad file stops the
        // program before any request is answered.
        monitor.load();

        SimServer server(monitor, aes, settings.server);
        // start can fail before anything listens, for example when the port is taken; errorString
        // gives the reason.
        if (!server.start(settings.address, settings.port)) {
            printErr(QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(hostText(settings.address))
                         .arg(settings.port)
                         .arg(server.errorString()));
            return 1;
        }
        const QString where =
            QStringLiteral("%1:%2").arg(hostText(server.address())).arg(server.port());
        // With --fault refuse the server starts without a listening socket, and isListening tells
        // the two cases apart.
        printOut(server.isListening()
                     ? QStringLiteral("listening on %1").arg(where)
                     : QStringLiteral("refusing connections on %1 (--fault refuse)").arg(where));
        // The event loop runs until the application quits, and its code becomes the exit status.
        return app.exec();
    } catch (const std::exception &error) {
        // Bad options, a missing or malformed key or vector, an unusable state file.
        printErr(QString::fromUtf8(error.what()));
        return 1;
    }
}
