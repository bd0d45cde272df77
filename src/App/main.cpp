#include "main.h"

#include "accessibility.h"
#include "base/appversion.h"
#include "base/crash.h"
#include "base/device_support.h"
#include "base/messages.h"
#include "base/platform.h"
#include "batch/batchrun.h"
#include "config/setting.h"
#include "db/settings.h"
#include "db/store.h"
#include "myapp.h"
#include "navigator.h"
#include "net/analytics.h"
#include "net/net.h"
#include "pages/setup/unsavededits.h"
#include "profiles/secretvault.h"
#include "states.h"
#include "widgets/buttonkeys.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sqlite3.h>

namespace {

// Hands the heap's free pages back to the system; they would stay resident otherwise.
void releaseFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void print(FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The keys --set takes, one a line with the kind of value and the setting's label.
QString setKeysUsage() {
    QString usage = QStringLiteral("\nSettings for --set (* belongs to one monitor, never to a "
                                   "profile):\n");
    for (const Setting &setting : settings()) {
        if (!settableSetting(QString::fromLatin1(setting.key)))
            continue;
        QString kind;
        switch (typeOf(setting)) {
        case ValueType::Bool:
            kind = QStringLiteral("true|false");
            break;
        case ValueType::Int:
            kind = isNullable(setting) ? QStringLiteral("integer|null") : QStringLiteral("integer");
            break;
        case ValueType::Double:
            kind = QStringLiteral("number");
            break;
        default:
            kind = QStringLiteral("text");
            break;
        }
        const QString key = QString::fromLatin1(setting.key) +
                            (setting.perDevice ? QStringLiteral("*") : QString());
        usage += QStringLiteral("  %1 %2 %3\n")
                     .arg(key, -26)
                     .arg(kind, -13)
                     .arg(labelOf(setting).simplified());
    }
    return usage;
}

// The toolkit's options that the tool's own look overrides.
bool ownLook(const QString &name) {
    return name == QLatin1String("style") || name == QLatin1String("stylesheet");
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
    // Set before anything reads it: the usage, --version and the application object.
    QCoreApplication::setApplicationVersion(kAppVersion);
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
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("print the version and exit"));
    const QCommandLineOption debug(
        QStringLiteral("debug"),
        QStringLiteral("print each error on the console with its stack trace (as does the "
                       "environment variable NORVESSA_DEBUG=1); without it, one line per error"));
    const QCommandLineOption closeWhenShown(
        QStringLiteral("close-when-shown"),
        QStringLiteral("close the window once its first screen has been drawn and exit with "
                       "status 0: starts and stops the tool without a person (an installation "
                       "check, the demo's test)"));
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
    const QCommandLineOption set(
        QStringLiteral("set"),
        QStringLiteral("with --apply-profile: set the setting <key> to <value> for this monitor, "
                       "over what the profile holds; may be given many times (keys below)"),
        QStringLiteral("key=value"));
    const QCommandLineOption commission(
        QStringLiteral("commission"),
        QStringLiteral("commission a building without a window: join each monitor's access "
                       "point in turn and apply the saved installer profile <name> "
                       "(see below)"),
        QStringLiteral("name"));
    const QCommandLineOption plan(
        QStringLiteral("plan"),
        QStringLiteral("with --commission: the plan, a CSV file with one row per monitor"),
        QStringLiteral("file"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("with --commission: write the run's CSV report to <file> and its JSON "
                       "report beside it (defaults to the documents folder)"),
        QStringLiteral("file"));
    const QCommandLineOption allInRange(
        QStringLiteral("all-in-range"),
        QStringLiteral("with --commission and no plan: configure every monitor in range"));
    parser.addOption(deviceHost);
    parser.addOption(applyProfile);
    parser.addOption(commission);
    parser.addOption(plan);
    parser.addOption(report);
    parser.addOption(allInRange);
    parser.addOption(deviceName);
    parser.addOption(set);
    parser.addOption(debug);
    parser.addOption(closeWhenShown);
    parser.addOption(version);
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
            "\nBatch mode: %1 --apply-profile NAME [--device-name TEXT]\n"
            "              [--set KEY=VALUE ...] [--device-host HOST]\n"
            "reads the monitor, applies the profile (its secrets from the desktop's secret\n"
            "service when one is available), then the device name and every --set value, runs\n"
            "the checks of the Configure page, saves, records the monitor in the history and\n"
            "switches its access point off. No display is needed. On success it prints one\n"
            "line on standard output:\n"
            "  <udid> <model> <firmware> unsupported: <setting,setting,...|none>\n"
            "naming the settings given that the monitor does not take (they are not sent).\n"
            "A value the monitor does not offer, a password it cannot keep (the network\n"
            "changed) and every other failed check send nothing (status 6). Any failure\n"
            "prints one line on standard error.\n"
            "\nExit statuses:\n"
            "  0  the monitor was configured\n"
            "  1  cannot start (the store or the tool's configuration file cannot be used)\n"
            "  2  bad arguments\n"
            "  3  no profile of that name\n"
            "  4  the monitor cannot be reached or its reply cannot be read\n"
            "  5  the monitor's firmware is older than %2\n"
            "  6  a check of the Configure page failed; nothing was sent\n"
            "  7  saving failed\n"
            "\nCommissioning: %1 --commission NAME (--plan FILE | --all-in-range)\n"
            "              [--report FILE] [--device-host HOST]\n"
            "finds the monitors' access points through NetworkManager and, one monitor at a\n"
            "time, joins it, reads it, refuses old firmware, applies the profile and the\n"
            "monitor's row of the plan, checks, saves, records it in the history and switches\n"
            "its access point off; the Wi-Fi connection active before is brought back at the\n"
            "end. The plan is CSV (UTF-8, comma or semicolon, a header row): the column\n"
            "\"monitor\" names each monitor by access point name, MAC address, serial or\n"
            "\"next\" (the strongest one no row names); every other column is a setting key\n"
            "below. The whole plan is checked first: a failure names its row and column and\n"
            "nothing is sent. Without a plan, --all-in-range is required (a neighbour's\n"
            "monitors may be in range). A run that was interrupted or had failures is\n"
            "started again with the same profile and plan: it skips the monitors it\n"
            "finished. One line per monitor on standard output (done, failed or skipped),\n"
            "then a summary line and the report's files; each failure also on standard\n"
            "error. Exit statuses 0 to 3 as above, and:\n"
            "  8  some monitors failed (the others are configured)\n"
            "  9  the plan was refused; nothing was sent\n"
            "  10 no NetworkManager, no Wi-Fi device, Wi-Fi off, or no permission to join\n")
            .arg(program, kMinimumFirmware) +
        setKeysUsage();
    // A script that runs the batch mode reads one line of failure, not the whole usage.
    const bool batchRequested =
        std::any_of(arguments.begin() + std::min<qsizetype>(1, arguments.size()), arguments.end(),
                    [](const QString &argument) {
                        static const QRegularExpression batchOption(QStringLiteral(
                            "^--?(apply-profile|device-name|set|commission|plan|report|"
                            "all-in-range)(=.*)?$"));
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
        if (toolkitOption && name != QLatin1String("qmljsdebugger") && !ownLook(name)) {
            return reject(QStringLiteral("Option '%1' takes its value as the next argument, "
                                         "not after '='.")
                              .arg(argument.left(equals)));
        }
    }
    if (!parser.parse(arguments))
        return reject(parser.errorText());
    // The tool draws its own look over the toolkit's style and style sheet: either option would
    // be overridden in silence.
    for (const char *name : {"style", "stylesheet"}) {
        if (parser.isSet(QString::fromLatin1(name)))
            return reject(QStringLiteral("Option '-%1' is not taken: the tool draws its own look.")
                              .arg(QLatin1String(name)));
    }
    if (!parser.positionalArguments().isEmpty())
        return reject(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        print(stdout, usage);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2 (build %3)\n")
                          .arg(program, QCoreApplication::applicationVersion())
                          .arg(kAppBuildNumber));
        return 0;
    }
    GlobalVars vars;
    vars.deviceHost = parser.value(deviceHost);
    const QString debugVariable = qEnvironmentVariable("NORVESSA_DEBUG");
    vars.debug =
        parser.isSet(debug) || (!debugVariable.isEmpty() && debugVariable != QLatin1String("0"));
    vars.closeWhenShown = parser.isSet(closeWhenShown);
    if (parser.isSet(applyProfile)) {
        vars.applyProfile = parser.value(applyProfile);
        if (vars.applyProfile.trimmed().isEmpty())
            return reject(QStringLiteral("--apply-profile needs the name of a profile."));
    }
    if (parser.isSet(commission)) {
        if (vars.batch())
            return reject(
                QStringLiteral("--commission and --apply-profile are not taken together."));
        vars.commissionProfile = parser.value(commission);
        if (vars.commissionProfile.trimmed().isEmpty())
            return reject(QStringLiteral("--commission needs the name of a profile."));
    }
    for (const QCommandLineOption *option : {&plan, &report, &allInRange}) {
        if (parser.isSet(*option) && !vars.commission())
            return reject(QStringLiteral("--%1 is only taken with --commission.")
                              .arg(option->names().first()));
    }
    if (vars.commission()) {
        vars.planFile = parser.value(plan);
        vars.reportFile = parser.value(report);
        vars.allInRange = parser.isSet(allInRange);
        if (parser.isSet(plan) && vars.planFile.isEmpty())
            return reject(QStringLiteral("--plan needs a file."));
        if (parser.isSet(report) && vars.reportFile.isEmpty())
            return reject(QStringLiteral("--report needs a file."));
        if (vars.planFile.isEmpty() && !vars.allInRange)
            return reject(QStringLiteral("--commission without --plan needs --all-in-range: "
                                         "every monitor in range is configured, a neighbour's "
                                         "too."));
        if (!vars.planFile.isEmpty() && vars.allInRange)
            return reject(QStringLiteral("--all-in-range is only taken without --plan: a plan "
                                         "names its monitors (\"next\" takes the nearest)."));
    }
    if (parser.isSet(deviceName)) {
        if (!vars.batch())
            return reject(QStringLiteral("--device-name is only taken with --apply-profile."));
        vars.deviceName = parser.value(deviceName);
    }
    for (const QString &assignment : parser.values(set)) {
        if (!vars.batch())
            return reject(QStringLiteral("--set is only taken with --apply-profile."));
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return reject(QStringLiteral("--set takes KEY=VALUE, found '%1'.").arg(assignment));
        const QString key = assignment.left(equals);
        if (!settableSetting(key)) {
            return reject(findSetting(key)
                              ? QStringLiteral("--set %1: a secret is never taken from the "
                                               "command line.")
                                    .arg(key)
                              : QStringLiteral("--set %1: no such setting.").arg(key));
        }
        vars.settings.append({key, assignment.mid(equals + 1)});
    }
    return vars;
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
    // SQLite gives every open file a page cache of twenty pages up front, written through at
    // once; the four stores use a few pages each. Pages are then taken one at a time as they
    // are read. (Possible only before SQLite's first use in the process; later it is refused
    // and nothing changes.)
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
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

    // The profile for the next monitors holds from one run to the next. A choice that cannot be
    // read is no choice; one that cannot be written still holds for this run.
    try {
        m_controller->setNextProfile(settings.getNextProfile());
    } catch (...) {
        reportCrash(std::current_exception());
    }
    connect(m_controller.get(), &AppController::nextProfileChanged, this,
            [store = m_store.get()](const QString &name) {
                try {
                    Settings(*store).setNextProfile(name);
                } catch (...) {
                    reportCrash(std::current_exception());
                }
            });

    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        installButtonKeys(*app);
    installAccessibleInterfaces();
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
    // Closing the window does not drop the Configure page's edits without asking.
    guardWindowClose(navigator);
    return navigator;
}

void Application::finishStart() {
    if (m_finished)
        return;
    m_finished = true;
    // The window's icon in its large sizes too.
    completeProductIcon();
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
    // What the start drew and threw away (the window icon's sizes, drawn and converted for the
    // window system, above all) is let go once the event loop runs again: then it is handed back.
    QTimer::singleShot(0, this, &releaseFreedHeap);
}
