#include "main.h"

#include "base/analytics.h"
#include "base/messages.h"
#include "base/platform.h"
#include "db/settings.h"
#include "db/store.h"
#include "myapp.h"
#include "navigator.h"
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
    parser.addOption(deviceHost);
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
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"), program);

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
            print(stderr, QStringLiteral("Option '%1' takes its value as the next argument, "
                                         "not after '='.\n")
                                  .arg(argument.left(equals)) +
                              usage);
            return 2;
        }
    }
    if (!parser.parse(arguments)) {
        print(stderr, parser.errorText() + QLatin1Char('\n') + usage);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("Unexpected argument '%1'.\n")
                              .arg(parser.positionalArguments().first()) +
                          usage);
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, usage);
        return 0;
    }
    GlobalVars vars;
    vars.deviceHost = parser.value(deviceHost);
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
    m_store->init(storeDirectory(*m_context.services));
    m_context.store = m_store.get();
    m_vault = std::make_unique<KeychainVault>();
    m_context.vault = m_vault.get();

    MixpanelManager::init(m_context.config, m_context.timing);
    baseAnalitics();

    const Settings settings(*m_store);
    const auto [language, country] = settings.getLanguage();
    Messages::instance().setLanguage(language + QLatin1Char('_') + country);
    const bool eulaAccepted = settings.getEula();

    m_link =
        std::make_unique<DeviceLink>(m_context.vars.deviceHost, m_context.config, m_context.timing);
    m_context.link = m_link.get();
    m_controller = std::make_unique<AppController>();
    m_context.controller = m_controller.get();

    auto *navigator = new Navigator(m_context);
    navigator->setTransition(m_context.timing.routeTransition);
    m_context.navigator = navigator;
    addRoutes(*navigator);
    navigator->setRootFactory([](AppContext &context) { return new MyApp(context); });
    navigator->rebuild();
    if (!eulaAccepted) {
        // The first screen is there at once; only screens the user opens slide in.
        navigator->setTransition(std::chrono::milliseconds(0));
        navigator->push(QStringLiteral("/eula"));
        navigator->setTransition(m_context.timing.routeTransition);
    }
    return navigator;
}
