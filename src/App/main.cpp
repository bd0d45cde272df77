#include "main.h"

#include "base/device_support.h"
#include "base/messages.h"
#include "base/platform.h"
#include "db/settings.h"
#include "db/store.h"
#include "myapp.h"
#include "navigator.h"
#include "net/analytics.h"
#include "net/net.h"
#include "profiles/secretvault.h"
#include "states.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

void print(FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

const std::vector<std::pair<const char *, bool>> &toolkitOptions() {
    // The options QGuiApplication and QApplication take (with the X11 ones), and whether each
    // takes a value. "-style=fusion" and "--style fusion" are read like "-style fusion".
    static const std::vector<std::pair<const char *, bool>> options = {
        {"platform", true},      {"platformpluginpath", true},
        {"platformtheme", true}, {"plugin", true},
        {"qmljsdebugger", true}, {"qwindowgeometry", true},
        {"qwindowicon", true},   {"qwindowtitle", true},
        {"session", true},       {"display", true},
        {"geometry", true},      {"style", true},
        {"stylesheet", true},    {"reverse", false},
        {"widgetcount", false},  {"nograb", false},
        {"dograb", false},       {"sync", false},
    };
    return options;
}

std::variant<GlobalVars, int> initGlobalVars(const QStringList &arguments) {
    const GlobalVars defaults;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption deviceHost(
        QStringLiteral("device-host"),
        QStringLiteral("<ip:port> the config tool should connect to (defaults to \"%1\")")
            .arg(defaults.deviceHost),
        QStringLiteral("ip:port"), defaults.deviceHost);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this message"));
    const QCommandLineOption applyProfile(
        QStringLiteral("apply-profile"),
        QStringLiteral("apply the saved installer profile <name> to the monitor without a "
                       "window, save it there and exit (batch mode, see below)"),
        QStringLiteral("name"));
    const QCommandLineOption deviceName(
        QStringLiteral("device-name"),
        QStringLiteral("with --apply-profile: the name the monitor is saved under (defaults to "
                       "its name in the history)"),
        QStringLiteral("text"));
    parser.addOption(deviceHost);
    parser.addOption(applyProfile);
    parser.addOption(deviceName);
    parser.addOption(help);
    // The toolkit's own options, as every Qt program takes them; the application object reads
    // them from the same command line.
    for (const auto &[name, takesValue] : toolkitOptions()) {
        QCommandLineOption option(QString::fromLatin1(name), QString(),
                                  takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // The parser names the program from the application object, which does not exist yet.
    const QString program = arguments.isEmpty()
                                ? QStringLiteral("Norvessa_Enterprise_Configuration")
                                : QFileInfo(arguments.first()).fileName();
    const QString usage =
        parser.helpText().replace(QStringLiteral("<executable_name>"), program) +
        QStringLiteral(
            "\nBatch mode: %1 --apply-profile NAME [--device-name TEXT] [--device-host HOST]\n"
            "reads the monitor, applies the profile (its secrets from the desktop's secret\n"
            "service when one is available), runs the Configure page's checks, saves, records\n"
            "the monitor in the history and switches its access point off. No display is\n"
            "needed. On success it prints one line on standard output:\n"
            "  <udid> <model> <firmware> unsupported: <setting,setting,...|none>\n"
            "naming the profile's settings that the monitor's firmware does not take. Any\n"
            "failure prints one line on standard error.\n"
            "\nExit statuses:\n"
            "  0  the monitor was configured\n"
            "  1  cannot start (the store or the tool's configuration file cannot be used)\n"
            "  2  bad arguments\n"
            "  3  no profile of that name\n"
            "  4  the monitor cannot be reached or its reply cannot be read\n"
            "  5  the monitor's firmware is older than %2\n"
            "  6  a check of the Configure page failed; nothing was sent\n"
            "  7  saving failed\n")
            .arg(program, kMinimumFirmware);
    // A script that runs the batch mode reads one line of failure, not the whole usage.
    const bool batchRequested =
        std::any_of(arguments.begin() + std::min<qsizetype>(1, arguments.size()), arguments.end(),
                    [](const QString &argument) {
                        static const QRegularExpression batchOption(
                            QStringLiteral("^--?(apply-profile|device-name)(=.*)?$"));
                        return batchOption.match(argument).hasMatch();
                    });
    const auto reject = [&](const QString &error) {
        if (batchRequested)
            print(stderr, QStringLiteral("%1: %2 (--help lists the options)\n")
                              .arg(program, error.simplified()));
        else
            print(stderr, error + QLatin1Char('\n') + usage);
        return 2;
    };

    // The toolkit takes "name=value" only for a few of its options; any other such form would
    // pass here and then be ignored by the toolkit.
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (!argument.startsWith(QLatin1Char('-')) || equals < 0)
            continue;
        const QString name =
            argument.left(equals).remove(QRegularExpression(QStringLiteral("^--?")));
        const bool toolkitOption =
            std::any_of(toolkitOptions().begin(), toolkitOptions().end(),
                        [&](const auto &option) { return name == QLatin1String(option.first); });
        if (toolkitOption && name != QLatin1String("style") &&
            name != QLatin1String("stylesheet") && name != QLatin1String("qmljsdebugger")) {
            return reject(QStringLiteral("Option '%1' takes its value as the next argument, "
                                         "not after '='.")
                              .arg(argument.left(equals)));
        }
    }
    if (!parser.parse(arguments))
        return reject(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return reject(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        print(stdout, usage);
        return 0;
    }
    GlobalVars vars;
    vars.deviceHost = parser.value(deviceHost);
    if (parser.isSet(applyProfile)) {
        vars.applyProfile = parser.value(applyProfile);
        if (vars.applyProfile.trimmed().isEmpty())
            return reject(QStringLiteral("--apply-profile needs the name of a profile."));
    }
    if (parser.isSet(deviceName)) {
        if (!vars.batch())
            return reject(QStringLiteral("--device-name is only taken with --apply-profile."));
        vars.deviceName = parser.value(deviceName);
    }
    return vars;
}

QString storeDirectory(const PlatformServices &services) {
    const QString base = services.applicationDataDirectory();
    if (base.isEmpty())
        throw StoreError("the platform reports no application data directory");
    return QDir(base).filePath(QStringLiteral("norvessa_configuration_tool"));
}

Application::Application(GlobalVars vars, PlatformServices &services, ToolConfig config,
                         Timing timing) {
    m_context.vars = std::move(vars);
    m_context.config = std::move(config);
    m_context.timing = timing;
    m_context.services = &services;
}

Application::~Application() = default;

QWidget *Application::start() {
    m_store = std::make_unique<Store>();
    m_store->init(storeDirectory(*m_context.services), m_context.timing.storeBusy);
    m_context.store = m_store.get();

    const Settings settings(*m_store);
    const auto [language, country] = settings.getLanguage();
    Messages::instance().setLanguage(language + QLatin1Char('_') + country);
    const bool eulaAccepted = settings.getEula();

    m_link =
        std::make_unique<DeviceLink>(m_context.vars.deviceHost, m_context.config, m_context.timing);
    m_context.link = m_link.get();
    m_controller = std::make_unique<AppController>();
    m_context.controller = m_controller.get();

    // Only the first screen is built before the first frame: the agreement when it is still to
    // be accepted, else the root view. The rest follows once that frame is out (finishStart).
    auto *navigator = new Navigator(m_context);
    navigator->setTransition(m_context.timing.routeTransition);
    m_context.navigator = navigator;
    addRoutes(*navigator);
    navigator->setRootFactory([](AppContext &context) { return new MyApp(context); });
    navigator->rebuild(eulaAccepted);
    if (!eulaAccepted) {
        // The first screen is there at once; only screens the user opens slide in.
        navigator->setTransition(std::chrono::milliseconds(0));
        navigator->push(QStringLiteral("/eula"));
        navigator->setTransition(m_context.timing.routeTransition);
    }
    navigator->afterFirstFrame(this, [this] { finishStart(); });
    return navigator;
}

void Application::finishStart() {
    if (m_finished)
        return;
    m_finished = true;
    // The secret service is asked only when a profile with secrets is used; the vault that asks
    // it is made now, not before the window shows (unless one was handed in meanwhile).
    if (!m_context.vault) {
        m_vault = std::make_unique<KeychainVault>(m_context.timing.secretService);
        m_context.vault = m_vault.get();
    }
    // Analytics sends nothing before its first upload interval; the start event is queued now.
    MixpanelManager::init(m_context.config, m_context.timing);
    baseAnalitics();
    // The root view beneath the agreement, which starts the update check.
    if (m_context.navigator)
        m_context.navigator->buildRoot();
}
