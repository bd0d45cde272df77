/*
 * Qt Test cases for the update check. They cover how a release description is parsed, which
 * releases are offered by version and age, and how the platform's description file is fetched over
 * HTTP, directly or through an environment proxy. They also cover how failures and odd statuses
 * are reported on the console, how a dismissed version is remembered in the store, and how the
 * download page is opened. The anonymous-namespace helpers give a FakeHttpServer one canned answer
 * and point a ToolConfig at it. Each asynchronous call is resolved through awaitSync, and console
 * text is collected by ConsoleCapture and read back with finish().
 */
#include "awaitsync.h"
#include "base/errors.h"
#include "db/store.h"
#include "db/updates.h"
#include "fakehttpserver.h"
#include "fakeplatform.h"
#include "net/updatecheck.h"
#include "releasedescription.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Release server answers: a status and body, or no answer at all.
struct ServerAnswer {
    // A status and body are sent only while silent is false; serve() turns silent into the
    // server's Silent mode.
    int status = 200;
    QByteArray body;
    bool silent = false;
};

// The release base URL is the fake server's root, so the fetched path shows up unchanged in
// server.requests.
ToolConfig configFor(const FakeHttpServer &server) {
    ToolConfig config;
    config.setReleaseBaseUrl(QString::fromLatin1(server.url("/")));
    return config;
}

Timing shortTiming() {
    Timing timing;
    // A short release timeout keeps the silent-server row fast, since that row can only end
    // through this time-out.
    timing.releaseTimeout = 300ms;
    return timing;
}

// Every request to the server gets the same answer, whatever its method or path.
void serve(FakeHttpServer &server, const ServerAnswer &answer) {
    server.mode = answer.silent ? FakeHttpServer::Mode::Silent : FakeHttpServer::Mode::Answer;
    // The answer is captured by value, so the handler stays valid after the caller's ServerAnswer
    // is gone.
    server.respond = [answer](const FakeHttpServer::Request &) {
        return FakeHttpServer::Response{answer.status, answer.body};
    };
}

// The description file name depends on the build platform and is chosen by the OS macros, so
// releaseFileName() is checked against the platform these tests are compiled for.
QString expectedFileName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("release_macos_default.json");
#elif defined(Q_OS_WIN)
    return QStringLiteral("release_windows_default.json");
#else
    return QStringLiteral("release_linux_default.json");
#endif
}

} // namespace

// Each slot with a _data twin runs once per row added there, reading the row's columns with
// QFETCH.
class TestUpdateCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsDescription_data();
    void readsDescription();
    void offersNewerReleasesOldEnough_data();
    void offersNewerReleasesOldEnough();

    void fetchesThePlatformsDescription();
    void goesThroughTheSystemProxy();
    void checkUpdateAvailable_data();
    void checkUpdateAvailable();
    void failuresOfferNothingAndAreReported_data();
    void failuresOfferNothingAndAreReported();
    void otherSuccessStatusesPrintTwoLines_data();
    void otherSuccessStatusesPrintTwoLines();
    void noReleaseServerSendsNothing();

    void dismissedReleaseIsNotOfferedAgain();

    void openLinkOpensTheDownloadPage_data();
    void openLinkOpensTheDownloadPage();
};

// Rows pair a raw body with the member a FormatError must name. Wrong types, such as a text
// build_number or a real 560.5, fail on that member just as a missing one does.
void TestUpdateCheck::readsDescription_data() {
    QTest::addColumn<QByteArray>("body");
    // Empty when the description is accepted; "(none)" when the failure names no member.
    QTest::addColumn<QString>("failingMember");

    QTest::newRow("complete")
        << QByteArray(
               R"({"version": "2.7.0", "build_number": 560, "time": "2024-05-02T08:30:00Z"})")
        << QString();
    QTest::newRow("offset and fraction, extra member")
        << QByteArray(R"({"time": "2024-05-02T10:30:00.250+02:00", "build_number": 560,
                         "notes": "faster", "version": "2.7.0"})")
        << QString();
    QTest::newRow("no version") << QByteArray(
                                       R"({"build_number": 560, "time": "2024-05-02T08:30:00Z"})")
                                << "version";
    QTest::newRow("version is a number")
        << QByteArray(R"({"version": 2.7, "build_number": 560, "time": "2024-05-02T08:30:00Z"})")
        << "version";
    QTest::newRow("version is null")
        << QByteArray(R"({"version": null, "build_number": 560, "time": "2024-05-02T08:30:00Z"})")
        << "version";
    QTest::newRow("no build_number")
        << QByteArray(R"({"version": "2.7.0", "time": "2024-05-02T08:30:00Z"})") << "build_number";
    QTest::newRow("build_number is a text")
        << QByteArray(
               R"({"version": "2.7.0", "build_number": "560", "time": "2024-05-02T08:30:00Z"})")
        << "build_number";
    QTest::newRow("build_number is a real number")
        << QByteArray(
               R"({"version": "2.7.0", "build_number": 560.5, "time": "2024-05-02T08:30:00Z"})")
        << "build_number";
    QTest::newRow("no time") << QByteArray(R"({"version": "2.7.0", "build_number": 560})")
                             << "time";
    QTest::newRow("time is a number")
        << QByteArray(R"({"version": "2.7.0", "build_number": 560, "time": 1714638600})") << "time";
    QTest::newRow("time is not a date")
        << QByteArray(R"({"version": "2.7.0", "build_number": 560, "time": "last Tuesday"})")
        << "time";
    QTest::newRow("a list") << QByteArray(R"(["2.7.0", 560])") << "(none)";
    QTest::newRow("malformed JSON") << QByteArray(R"({"version": "2.7.0", )") << "(none)";
    QTest::newRow("empty body") << QByteArray() << "(none)";
    // The bytes inside the version text are not valid UTF-8, so the body is rejected as a whole
    // rather than by member.
    QTest::newRow("not UTF-8") << QByteArray("{\"version\": \"\xff\xfe\"}") << "(none)";
}

void TestUpdateCheck::readsDescription() {
    QFETCH(QByteArray, body);
    QFETCH(QString, failingMember);

    if (failingMember.isEmpty()) {
        // Every accepting row describes the same instant. The second row's 10:30:00.250 at +02:00
        // is 08:30 UTC, which is why only the UTC date, hour and minute are compared.
        const ReleaseInfo release = ReleaseInfo::fromBody(body);
        QCOMPARE(release.version, QStringLiteral("2.7.0"));
        QCOMPARE(release.buildNumber, 560);
        QCOMPARE(release.time.toUTC().date(), QDate(2024, 5, 2));
        QCOMPARE(release.time.toUTC().time().hour(), 8);
        QCOMPARE(release.time.toUTC().time().minute(), 30);
        return;
    }
    try {
        ReleaseInfo::fromBody(body);
        QFAIL("the description was accepted");
    } catch (const FormatError &error) {
        // "(none)" rows expect an empty member name, meaning the error concerns the whole body.
        const QString expected =
            failingMember == QLatin1String("(none)") ? QString() : failingMember;
        QCOMPARE(QString::fromStdString(error.member()), expected);
    }
}

// The running version is 2.6.2, and a newer release must be at least four days old to be offered.
// Four days minus one second gives false, while exactly four days gives true.
void TestUpdateCheck::offersNewerReleasesOldEnough_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("ageSecs");
    QTest::addColumn<bool>("offered");

    const qint64 day = kSecondsPerDay;
    QTest::newRow("same version, long ago") << "2.6.2" << 30 * day << false;
    QTest::newRow("older patch") << "2.6.1" << 30 * day << false;
    QTest::newRow("older major") << "1.9.9" << 30 * day << false;
    QTest::newRow("newer, 3 days 23:59:59 old") << "2.7.0" << 4 * day - 1 << false;
    QTest::newRow("newer, exactly 4 days old") << "2.7.0" << 4 * day << true;
    QTest::newRow("newer, a year old") << "2.7.0" << 365 * day << true;
    // The parts compare as numbers: 10 is greater than 2, although the text "2.6.10" sorts before
    // "2.6.2".
    QTest::newRow("newer by number, not by text") << "2.6.10" << 5 * day << true;
    QTest::newRow("newer fourth part") << "2.6.2.1" << 5 * day << true;
    QTest::newRow("newer, short version") << "3" << 5 * day << true;
    // A release time after now yields a negative age, below the four-day bound, so it is not
    // offered.
    QTest::newRow("newer, published in the future") << "2.7.0" << -5 * day << false;
}

void TestUpdateCheck::offersNewerReleasesOldEnough() {
    QFETCH(QString, version);
    QFETCH(qint64, ageSecs);
    QFETCH(bool, offered);

    // A fixed now makes each age exact, so the boundary rows test the limit to the second.
    const QDateTime now(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC);
    ReleaseInfo release;
    release.version = version;
    release.buildNumber = 600;
    release.time = now.addSecs(-ageSecs);
    QCOMPARE(isReleaseToOffer(release, QStringLiteral("2.6.2"), now), offered);
}

void TestUpdateCheck::fetchesThePlatformsDescription() {
    QCOMPARE(releaseFileName(), expectedFileName());

    FakeHttpServer server;
    serve(server,
          {200, R"({"version": "2.9.1", "build_number": 611, "time": "2024-05-02T08:30:00Z"})"});
    const std::optional<ReleaseInfo> release =
        awaitSync(loadS3Info(releaseFileName(), configFor(server), shortTiming()));

    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].method, QByteArray("GET"));
    // The description is fetched with a bodiless GET at /config-tool/ followed by the platform
    // file name.
    QCOMPARE(server.requests[0].path, "/config-tool/" + expectedFileName().toLatin1());
    QVERIFY(server.requests[0].body.isEmpty());
    QVERIFY(release.has_value());
    QCOMPARE(release->version, QStringLiteral("2.9.1"));
    QCOMPARE(release->buildNumber, 611);
    QCOMPARE(release->time, QDateTime(QDate(2024, 5, 2), QTime(8, 30), Qt::UTC));
}

// Two fake servers are set up; only the proxy is given an answer, and the release server should
// see no traffic at all.
void TestUpdateCheck::goesThroughTheSystemProxy() {
    // The release server is on the internet: a proxy named by the environment is used, unlike
    // for the monitor on its own access point.
    FakeHttpServer releases;
    FakeHttpServer proxy;
    serve(proxy,
          {200, R"({"version": "2.9.1", "build_number": 611, "time": "2024-05-02T08:30:00Z"})"});
    // The proxy URL has an empty path, and the environment variable is read by the fetch.
    qputenv("http_proxy", proxy.url(""));
    // The variable is cleared on scope exit, so later tests reach their servers directly.
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    const std::optional<ReleaseInfo> release =
        awaitSync(loadS3Info(releaseFileName(), configFor(releases), shortTiming()));
    QVERIFY(release.has_value());
    QVERIFY(releases.requests.isEmpty());
    QCOMPARE(proxy.requests.size(), 1);
    // A proxied request carries the full target URL as its path, which proves the request was
    // meant for the release server.
    QCOMPARE(proxy.requests[0].path, releases.url("/config-tool/") + expectedFileName().toLatin1());
}

// These rows go through the whole HTTP check rather than isReleaseToOffer alone. A release four
// days and a minute old is offered, but one four days less an hour old is not.
void TestUpdateCheck::checkUpdateAvailable_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("ageSecs");
    QTest::addColumn<bool>("offered");

    const qint64 day = kSecondsPerDay;
    QTest::newRow("newer, published 5 days ago") << "2.7.0" << 5 * day << true;
    QTest::newRow("newer, published 4 days and a minute ago") << "2.7.0" << 4 * day + 60 << true;
    QTest::newRow("newer, published 3 days 23 hours ago") << "2.7.0" << 4 * day - 3600 << false;
    QTest::newRow("the running version") << "2.6.2" << 10 * day << false;
    QTest::newRow("an older version") << "2.6.1" << 10 * day << false;
}

void TestUpdateCheck::checkUpdateAvailable() {
    QFETCH(QString, version);
    QFETCH(qint64, ageSecs);
    QFETCH(bool, offered);

    FakeHttpServer server;
    // The body is built from the row's version and age by releaseDescription.
    serve(server, {200, releaseDescription(version, ageSecs)});
    ConsoleCapture console;
    const std::optional<ReleaseInfo> release =
        awaitSync(::checkUpdateAvailable(configFor(server), shortTiming()));
    // finish() ends the capture and returns everything printed since the ConsoleCapture was
    // created.
    const QString printed = console.finish();

    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(release.has_value(), offered);
    if (release)
        QCOMPARE(release->version, version);
    // Not offering a release that is not newer is no failure.
    QCOMPARE(printed, QString());
}

// The reported column holds text the console output must contain, checked with contains rather
// than an exact match.
void TestUpdateCheck::failuresOfferNothingAndAreReported_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    // What the report says beyond naming the file.
    QTest::addColumn<QString>("reported");

    const QByteArray valid = releaseDescription(QStringLiteral("2.7.0"), 10 * kSecondsPerDay);
    QTest::newRow("status 500") << 500 << valid << false << "HTTP status 500";
    QTest::newRow("status 404") << 404 << QByteArray("not found") << false << "HTTP status 404";
    QTest::newRow("malformed JSON")
        << 200 << QByteArray("{\"version\": \"2.7.0\"") << false << "not JSON";
    QTest::newRow("HTML page") << 200 << QByteArray("<html><body>Gateway</body></html>") << false
                               << "not JSON";
    QTest::newRow("a list") << 200 << QByteArray("[1, 2]") << false << "not a JSON object";
    QTest::newRow("missing build_number")
        << 200 << QByteArray(R"({"version": "2.7.0", "time": "2024-05-02T08:30:00Z"})") << false
        << "\"build_number\"";
    QTest::newRow("mistyped version")
        << 200
        << QByteArray(R"({"version": 3, "build_number": 560, "time": "2024-05-02T08:30:00Z"})")
        << false << "\"version\"";
    // A description can parse well yet carry a version that cannot be compared. That row is
    // reported as a comparison failure, not as a fetch error.
    QTest::newRow("version that is no version number")
        << 200 << releaseDescription(QStringLiteral("2.7.0-beta"), 10 * kSecondsPerDay) << false
        << "cannot compare version 2.7.0-beta";
    QTest::newRow("silent server") << 200 << QByteArray() << true << "receive time-out";
}

void TestUpdateCheck::failuresOfferNothingAndAreReported() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(QString, reported);

    FakeHttpServer server;
    serve(server, {status, body, silent});
    ConsoleCapture console;
    const std::optional<ReleaseInfo> release =
        awaitSync(::checkUpdateAvailable(configFor(server), shortTiming()), 10000);
    const QString printed = console.finish();

    QVERIFY(!release.has_value());
    QCOMPARE(server.requests.size(), 1);
    QVERIFY2(printed.contains(reported), qPrintable(printed));
    if (!reported.startsWith(QLatin1String("cannot compare")))
        QVERIFY2(
            printed.contains(QStringLiteral("fetch info from %1 error:").arg(expectedFileName())),
            qPrintable(printed));
}

// Success statuses other than 200 are rejected.
void TestUpdateCheck::otherSuccessStatusesPrintTwoLines_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("201") << 201;
    QTest::newRow("204") << 204;
    QTest::newRow("299") << 299;
}

void TestUpdateCheck::otherSuccessStatusesPrintTwoLines() {
    QFETCH(int, status);

    FakeHttpServer server;
    // A valid description, so that only the status can be why nothing is offered.
    const QByteArray body = status == 204
                                ? QByteArray()
                                : releaseDescription(QStringLiteral("2.7.0"), 10 * kSecondsPerDay);
    serve(server, {status, body});
    ConsoleCapture console;
    const std::optional<ReleaseInfo> release =
        awaitSync(loadS3Info(releaseFileName(), configFor(server), shortTiming()));
    const QString printed = console.finish();

    QVERIFY(!release.has_value());
    // The output must be exactly two lines: the fetch error prefix, then the status mismatch
    // naming the received code and the expected 200.
    QCOMPARE(printed, QStringLiteral("fetch info from %1 error:\n"
                                     "invalid status code (got '%2' instead of '200')\n")
                          .arg(expectedFileName())
                          .arg(status));
}

void TestUpdateCheck::noReleaseServerSendsNothing() {
    // A default ToolConfig has no release base URL, so the check gives up before making any
    // request.
    FakeHttpServer server; // running, but not configured
    ConsoleCapture console;
    const std::optional<ReleaseInfo> release =
        awaitSync(::checkUpdateAvailable(ToolConfig(), shortTiming()));
    const QString printed = console.finish();

    QVERIFY(!release.has_value());
    // Exactly one line is printed, and it mentions the missing release server.
    QCOMPARE(printed.count(QLatin1Char('\n')), 1);
    QVERIFY2(printed.contains(QLatin1String("no release server")), qPrintable(printed));
    // A short wait lets any stray request arrive before the server is checked for none.
    QTest::qWait(50);
    QVERIFY(server.requests.isEmpty());
}

void TestUpdateCheck::dismissedReleaseIsNotOfferedAgain() {
    // The store lives in a temporary directory, so each run starts with no dismissed version.
    QTemporaryDir dir;
    Store store;
    store.init(dir.path());
    ReleaseInfo release;
    release.version = QStringLiteral("2.7.0");
    release.buildNumber = 560;
    // The release is ten days old, so only dismissal can keep it from being offered.
    release.time = QDateTime::currentDateTimeUtc().addDays(-10);

    {
        ConsoleCapture console;
        QVERIFY(!isDismissedRelease(store, release));
        // With nothing dismissed, the check prints nothing.
        QCOMPARE(console.finish(), QString());
    }

    // Dismissal is recorded as the checked version in the store's Updates.
    Updates(store).setCheckedVersion(QStringLiteral("2.7.0"));
    {
        ConsoleCapture console;
        QVERIFY(isDismissedRelease(store, release));
        // When the version matches the stored one, the check names it on a single console line.
        QCOMPARE(console.finish(), QStringLiteral("update version is the same (2.7.0)\n"));
    }

    // A still newer release is offered although an older one was dismissed.
    release.version = QStringLiteral("2.8.0");
    // The comparison is against the stored version only, so 2.8.0 is not treated as dismissed.
    QVERIFY(!isDismissedRelease(store, release));
}

// The download page is the support base URL plus a fixed path. A trailing slash in the
// configuration still gives the same page, with no doubled slash.
void TestUpdateCheck::openLinkOpensTheDownloadPage_data() {
    QTest::addColumn<QString>("supportBaseUrl");
    QTest::addColumn<bool>("canLaunch");
    QTest::addColumn<QString>("opened"); // empty: nothing opened
    QTest::addColumn<QString>("printed");

    const QString page =
        QStringLiteral("https://support.example.com/download-norvessa-configuration-tool");
    QTest::newRow("support site configured")
        << "https://support.example.com" << true << page << QString();
    QTest::newRow("trailing slash in the configuration")
        << "https://support.example.com/" << true << page << QString();
    QTest::newRow("no support site configured")
        << QString() << true << QString() << "no support site configured";
    // When the platform cannot launch the browser, the page is reported as not opened, and the
    // call returns false.
    QTest::newRow("browser cannot open it")
        << "https://support.example.com" << false << QString() << "could not launch " + page;
}

void TestUpdateCheck::openLinkOpensTheDownloadPage() {
    QFETCH(QString, supportBaseUrl);
    QFETCH(bool, canLaunch);
    QFETCH(QString, opened);
    QFETCH(QString, printed);

    ToolConfig config;
    config.setSupportBaseUrl(supportBaseUrl);
    FakePlatform services;
    services.browserWorks = canLaunch;

    ConsoleCapture console;
    const bool result = openLink(config, services);
    const QString output = console.finish();

    // The result is true only when a page was opened. The platform must then have received exactly
    // that one URL, and nothing at all otherwise.
    QCOMPARE(result, !opened.isEmpty());
    QCOMPARE(services.launched, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    // Rows with no expected text demand silence on success; the others only need to contain the
    // expected message.
    if (printed.isEmpty())
        QCOMPARE(output, QString());
    else
        QVERIFY2(output.contains(printed), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
