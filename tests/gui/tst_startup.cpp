/*
 * Exercises the application's start-up in two parts: command-line parsing through initGlobalVars,
 * and what Application::start builds before and after the first frame is shown. The parsing cases
 * either compare the exit status that stops start-up, or build a DeviceLink from the parsed host
 * and compare its endpoint. Each GUI case makes its own FakePlatform, and storeDirectory(platform)
 * is where settings live; one case seeds that store through Store and Settings before start to
 * pick the agreement state and language. The remaining cases check that the agreement sits above a
 * root view built lazily, that closing it reveals the root, that idle start-up loads no cipher or
 * HTTP library, and that an unreadable store throws and is left byte for byte as it was.
 */
#include "base/messages.h"
#include "db/settings.h"
#include "db/store.h"
#include "fakeplatform.h"
#include "main.h"
#include "myapp.h"
#include "navigator.h"
#include "net/net.h"
#include "pages/connect/noconnected.h"
#include "widgets/appdrawer.h"
#include "widgets/icons.h"

#include <QtTest>

namespace {

// Whether a shared object whose file name contains `name` is mapped into this process.
bool mapped(const char *name) {
    // The maps file lists every mapping of this process with its path, so a substring match on the
    // whole text finds any library whose path contains `name`; where the file cannot be opened the
    // answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

// QTest runs these slots in the order declared, so the agreement-closing case runs before the
// French one, which sets the shared Messages language and resets it at its end.
class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void firstRunShowsTheAgreementAboveTheRoot();
    void agreementAcceptedBeforeTheFirstFrameRevealsTheRoot();
    void acceptedAgreementAndFrenchGoStraightToTheRoot();
    void unreadableStoreStopsStartUpAndIsLeftAlone();
};

// Rows fall into three outcomes: start-up goes on with a host, 0 for help or version, and 2 for
// any usage error.
void TestStartup::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status"); // -1: start-up goes on
    QTest::addColumn<QString>("endpoint");
    // With no --device-host the parsed host gives this default endpoint.
    QTest::newRow("no arguments") << QStringList{"tool"} << -1
                                  << "http://192.168.10.1:80/chochichaestli";
    QTest::newRow("device host") << QStringList{"tool", "--device-host", "10.0.0.5:8080"} << -1
                                 << "http://10.0.0.5:8080/chochichaestli";
    // Both the "--option value" and "--option=value" forms give the same host.
    QTest::newRow("device host with =") << QStringList{"tool", "--device-host=10.0.0.5:8080"} << -1
                                        << "http://10.0.0.5:8080/chochichaestli";
    // The host is taken as given, with no check for a port, so the endpoint simply has none.
    QTest::newRow("not validated")
        << QStringList{"tool", "--device-host", "monitor"} << -1 << "http://monitor/chochichaestli";
    QTest::newRow("-h") << QStringList{"tool", "-h"} << 0 << QString();
    QTest::newRow("--help") << QStringList{"tool", "--help"} << 0 << QString();
    // Help ends parsing with status 0 even after a valid option has been read.
    QTest::newRow("help wins") << QStringList{"tool", "--device-host", "x:1", "--help"} << 0
                               << QString();
    QTest::newRow("unknown option") << QStringList{"tool", "--bogus"} << 2 << QString();
    QTest::newRow("missing value") << QStringList{"tool", "--device-host"} << 2 << QString();
    QTest::newRow("stray argument") << QStringList{"tool", "extra"} << 2 << QString();
    // The toolkit's own options are left to it.
    QTest::newRow("-platform") << QStringList{"tool", "-platform", "offscreen", "--device-host",
                                              "10.0.0.5:8080"}
                               << -1 << "http://10.0.0.5:8080/chochichaestli";
    // -reverse takes no value and -qwindowtitle takes one ("T"), and neither changes the default
    // endpoint.
    QTest::newRow("-reverse, -qwindowtitle")
        << QStringList{"tool", "-reverse", "-qwindowtitle", "T"} << -1
        << "http://192.168.10.1:80/chochichaestli";
    // The tool draws its own look: a style or style sheet would be overridden in silence.
    QTest::newRow("-style= refused")
        << QStringList{"tool", "-style=fusion", "-reverse"} << 2 << QString();
    QTest::newRow("--style refused") << QStringList{"tool", "--style", "fusion"} << 2 << QString();
    QTest::newRow("-stylesheet refused")
        << QStringList{"tool", "-stylesheet", "x.qss", "-qwindowtitle", "T"} << 2 << QString();
    QTest::newRow("--version") << QStringList{"tool", "--version"} << 0 << QString();
    QTest::newRow("--version with another option")
        << QStringList{"tool", "--device-host", "x:1", "--version"} << 0 << QString();
    QTest::newRow("--debug, --close-when-shown")
        << QStringList{"tool", "--debug", "--close-when-shown", "--device-host", "10.0.0.5:8080"}
        << -1 << "http://10.0.0.5:8080/chochichaestli";
    // Help still wins when it follows a toolkit option and its value.
    QTest::newRow("-platform and --help")
        << QStringList{"tool", "-platform", "xcb", "--help"} << 0 << QString();
    // A toolkit option missing its value is a usage error here, not something left to the toolkit.
    QTest::newRow("-platform without its value")
        << QStringList{"tool", "-platform"} << 2 << QString();
    // Only the single-dash toolkit spelling is passed on; this double-dash "=" form is refused
    // with 2.
    QTest::newRow("-platform=, which the toolkit would ignore")
        << QStringList{"tool", "--platform=offscreen"} << 2 << QString();
    QTest::newRow("unknown single-dash option") << QStringList{"tool", "-bogus"} << 2 << QString();
    // The batch mode's options; --device-name belongs to it alone.
    QTest::newRow("--apply-profile")
        << QStringList{"tool",  "--apply-profile", "Building 7",   "--device-name",
                       "Lobby", "--device-host",   "10.0.0.5:8080"}
        << -1 << "http://10.0.0.5:8080/chochichaestli";
    // --device-name without --apply-profile is a usage error.
    QTest::newRow("--device-name alone")
        << QStringList{"tool", "--device-name", "Lobby"} << 2 << QString();
    QTest::newRow("--apply-profile without its value")
        << QStringList{"tool", "--apply-profile"} << 2 << QString();
    // A profile name made only of whitespace is refused like a missing one.
    QTest::newRow("blank profile name")
        << QStringList{"tool", "--apply-profile", " "} << 2 << QString();
    // Since -reverse takes no value, "extra" after it is still a stray argument and not swallowed
    // as one.
    QTest::newRow("stray argument after -reverse")
        << QStringList{"tool", "-reverse", "extra"} << 2 << QString();
}

void TestStartup::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, endpoint);
    // The result holds either an int exit status or the parsed GlobalVars.
    const auto parsed = initGlobalVars(arguments);
    if (status >= 0) {
        QVERIFY(std::holds_alternative<int>(parsed));
        QCOMPARE(std::get<int>(parsed), status);
        return;
    }
    QVERIFY(std::holds_alternative<GlobalVars>(parsed));
    const GlobalVars &vars = std::get<GlobalVars>(parsed);
    // Only the endpoint string is compared; it is built from the parsed host and a default
    // ToolConfig.
    const DeviceLink link(vars.deviceHost, ToolConfig());
    QCOMPARE(QString::fromUtf8(link.endpoint()), endpoint);
    // Only --apply-profile asks for the batch mode, and it carries the name as given.
    const qsizetype profile = arguments.indexOf(QStringLiteral("--apply-profile"));
    // indexOf gives -1 when the option is absent, and index 0 is the program name, so a value
    // above 0 means the option was given; batch() must agree with that.
    QCOMPARE(vars.batch(), profile > 0);
    if (profile > 0) {
        // The value follows the option, as in the one such row, where the name is "Building 7"
        // with its inner space kept.
        QCOMPARE(vars.applyProfile, arguments.at(profile + 1));
        // That row is also the only one passing --device-name, with "Lobby".
        QCOMPARE(vars.deviceName, std::optional<QString>(QStringLiteral("Lobby")));
    }
}

void TestStartup::firstRunShowsTheAgreementAboveTheRoot() {
    FakePlatform platform;
    Application application(GlobalVars(), platform, ToolConfig());
    // The test owns the returned widget through unique_ptr; start returns the Navigator that holds
    // the routes and the root.
    std::unique_ptr<QWidget> view(application.start());
    auto *navigator = qobject_cast<Navigator *>(view.get());
    QVERIFY(navigator);
    // With an empty store the agreement is the only route pushed.
    QCOMPARE(navigator->routes(), QStringList{"/eula"});
    // Only the agreement is built for the first frame; the root view beneath it, the secret
    // service's vault and the window icon's large sizes come once that frame is out.
    QVERIFY(!navigator->root());
    QVERIFY(!application.context().vault);
    // 128×128 stands for the icon's large sizes, which are loaded after the first frame.
    const QSize large(128, 128);
    QVERIFY(!productIcon().availableSizes().contains(large));
    view->resize(1000, 700);
    view->show();
    // QTRY_VERIFY runs the event loop until the flag is set or its timeout passes, which lets the
    // deferred work run.
    QTRY_VERIFY(navigator->hasShownFirstFrame());
    QVERIFY(application.context().vault);
    QVERIFY(productIcon().availableSizes().contains(large));
    // The deferred work builds the root without closing the agreement, so the root stays hidden
    // beneath it.
    QCOMPARE(navigator->routes(), QStringList{"/eula"});
    auto *root = qobject_cast<MyApp *>(navigator->root());
    QVERIFY(root);
    QVERIFY(!root->isVisible());
    QVERIFY(qobject_cast<NoConnected *>(root->current()));
    // No stored language leaves the messages in English.
    QCOMPARE(Messages::instance().language(), QStringLiteral("en_US"));
    // start creates the store directory on first run.
    QVERIFY(QFileInfo::exists(storeDirectory(platform)));
}

void TestStartup::acceptedAgreementAndFrenchGoStraightToTheRoot() {
    FakePlatform platform;
    {
        // The block destroys this Store before the Application opens the same directory.
        Store store;
        store.init(storeDirectory(platform));
        Settings settings(store);
        settings.acceptEula();
        settings.setLanguage(QStringLiteral("fr_FR"));
    }
    Application application(GlobalVars(), platform, ToolConfig());
    std::unique_ptr<QWidget> view(application.start());
    auto *navigator = qobject_cast<Navigator *>(view.get());
    // An accepted agreement means no route is pushed and the root view is shown at once.
    QVERIFY(navigator->routes().isEmpty());
    QCOMPARE(Messages::instance().language(), QStringLiteral("fr_FR"));
    // The root view is the first screen, its drawer not yet made.
    auto *root = qobject_cast<MyApp *>(navigator->root());
    QVERIFY(root);
    auto *screen = qobject_cast<NoConnected *>(root->current());
    QVERIFY(screen);
    // The screen's drawer is deferred until after the first frame, like the work in the first-run
    // case.
    QVERIFY(!screen->findChild<AppDrawer *>());
    view->resize(1000, 700);
    view->show();
    QTRY_VERIFY(screen->findChild<AppDrawer *>());
    // Up and idle, without a monitor: neither the cipher nor HTTP has been loaded.
    QVERIFY(!mapped("libcrypto"));
    QVERIFY(!mapped("libcurl"));
    // The language is reset because Messages is shared with the slot that runs next.
    Messages::instance().setLanguage(QStringLiteral("en_US"));
}

void TestStartup::agreementAcceptedBeforeTheFirstFrameRevealsTheRoot() {
    FakePlatform platform;
    Application application(GlobalVars(), platform, ToolConfig());
    std::unique_ptr<QWidget> view(application.start());
    auto *navigator = qobject_cast<Navigator *>(view.get());
    // The agreement is closed before any frame, while the root does not exist yet.
    QVERIFY(!navigator->root());
    // Closing the agreement never leaves an empty window, frame or not.
    navigator->close(navigator->top());
    QVERIFY(navigator->routes().isEmpty());
    auto *root = qobject_cast<MyApp *>(navigator->root());
    QVERIFY(root);
    // Closing builds the root at once, so the navigator never has an empty top.
    QCOMPARE(navigator->top(), root);
    QVERIFY(qobject_cast<NoConnected *>(root->current()));
}

void TestStartup::unreadableStoreStopsStartUpAndIsLeftAlone() {
    FakePlatform platform;
    const QString directory = storeDirectory(platform);
    QDir().mkpath(directory);
    const QString file = QDir(directory).filePath(QStringLiteral("settings.sqlite"));
    // 29 bytes repeated 100 times gives 2900 bytes that no SQLite header matches.
    const QByteArray garbage = QByteArray("not a database, just garbage\n").repeated(100);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }
    Application application(GlobalVars(), platform, ToolConfig());
    try {
        // The returned widget is deleted in case start returns; QFAIL is reached only if no
        // exception was thrown.
        delete application.start();
        QFAIL("start-up went on with an unreadable store");
    } catch (const std::exception &error) {
        // The message must name the store file's path; on failure QVERIFY2 prints what() itself.
        QVERIFY2(QString::fromUtf8(error.what()).contains(file), error.what());
    }
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The file's bytes must match what was written, so start neither rewrote nor replaced it.
    QCOMPARE(in.readAll(), garbage);
}

// QTEST_MAIN creates the QApplication these widget tests need and runs the slots.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
