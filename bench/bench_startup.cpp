#include "base/platform.h"
#include "benchresult.h"
#include "db/settings.h"
#include "db/store.h"
#include "firstframe.h"
#include "historyfixture.h"
#include "main.h"
#include "mainwindow.h"
#include "platformservices.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "xdamage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <map>
#include <vector>

// Cold start to the first frame, and idle memory after it, side by side with a one-label Qt
// Widgets window in the same run. Every start is a new process; its first frame is seen from
// outside, by the X server's damage report on its window (xdamage.h), counted from just before
// the process is started; each process reports for itself (firstframe.h) the shared objects it
// had loaded at that frame, then its resident and proportional memory after a short settle:
//  - label: bare-window (built beside this program, linked against Qt Widgets alone), a
//    QApplication and a window of the tool's designed size showing one line of text: the
//    limit of the start and memory goals;
//  - empty: the same window without the text (shown, no goal);
//  - linked: the one-label window from this program, which loads the tool's libraries (what
//    loading them costs, before the tool does anything);
//  - first: the tool's start as its program does it (`--child first`), with no store yet, so
//    the store is made and the agreement shown;
//  - agreement: the same with the store made earlier, the agreement not yet accepted;
//  - accepted: a later start, the agreement accepted earlier, the connection screen shown, the
//    history empty;
//  - history: the same with 100,000 monitors in the history.
// Each round starts them all, the one-label window first in even rounds and last in odd ones.
// Needs an X server with the DAMAGE extension (scripts/bench runs it under xvfb-run). With
// BENCH_STEPS set, the tool's starts print the time of each step on standard error.
//
//   bench_startup [rounds]

namespace {

int runChild(int argc, char **argv, const QString &kind) {
    QApplication app(argc, argv);
    bench::FirstFrameReport report;
    if (kind == QLatin1String("linked")) {
        QWidget window;
        window.resize(MainWindow::designedSize);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Norvessa Enterprise Configuration")), 0,
                          Qt::AlignCenter);
        window.show();
        return QApplication::exec();
    }
    // As the program starts, on the directories XDG_DATA_HOME and XDG_CONFIG_HOME name.
    QApplication::setOrganizationName(QStringLiteral("norvessa"));
    QApplication::setApplicationName(QStringLiteral("configuration-tool"));
    QApplication::setApplicationDisplayName(QStringLiteral("Norvessa Enterprise Configuration"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.norvessa.EnterpriseConfiguration"));
    DesktopPlatformServices services;
    PlatformServices::install(&services);
    const bool steps = qEnvironmentVariableIsSet("BENCH_STEPS");
    QElapsedTimer step;
    step.start();
    const auto mark = [&](const char *what) {
        if (steps)
            std::fprintf(stderr, "%-12s %6.1f ms\n", what, bench::msSince(step));
        step.restart();
    };
    Application application(GlobalVars{}, services, ToolConfig::load());
    applyTheme(app);
    mark("theme");
    QApplication::setWindowIcon(productIcon());
    mark("icon");
    MainWindow window(services);
    window.installContent(application.start());
    mark("start");
    window.show();
    mark("show");
    const int status = QApplication::exec();
    mark("until quit");
    return status;
}

struct Start {
    double frameMs = 0;
    double rssMiB = 0;
    double pssMiB = 0;
    int libraries = 0;
    bool curl = false;
};

// Starts one program with its data and configuration below `home`; its first frame as the X
// server saw it, and its own report.
Start start(const QString &kind, const QString &home) {
    bench::DamageWatch watch;
    if (!watch.isValid())
        qFatal("no X server with the DAMAGE extension: run under xvfb-run");
    watch.watchNewWindows();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    // Every symbol bound before the program runs, as the hardened package's BIND_NOW does.
    if (kind == QLatin1String("bound"))
        environment.insert(QStringLiteral("LD_BIND_NOW"), QStringLiteral("1"));
    const double launched = bench::monotonicNowMs();
    environment.insert(QStringLiteral("BENCH_LAUNCH_NS"), QString::number(qint64(launched * 1e6)));
    child.setProcessEnvironment(environment);
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bare-window");
    if (kind == QLatin1String("label"))
        child.start(bare, {});
    else if (kind == QLatin1String("empty"))
        child.start(bare, {QStringLiteral("--empty")});
    else
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"),
                     kind == QLatin1String("bound") ? QStringLiteral("accepted") : kind});
    Start result;
    const double drawn = watch.waitForFirstDrawing(30000);
    if (drawn < 0)
        qFatal("the %s start drew nothing within 30 s", qPrintable(kind));
    result.frameMs = drawn - launched;
    bool memory = false;
    QByteArray pending;
    while (!memory && child.waitForReadyRead(30000)) {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QList<QByteArray> fields = line.split(' ');
            if (line.startsWith("frame ")) {
                result.libraries = fields.value(2).mid(5).toInt();
                result.curl = fields.value(3) == "curl=1";
            } else if (line.startsWith("memory ")) {
                result.rssMiB = fields.value(1).mid(4).toDouble() / 1024;
                result.pssMiB = fields.value(2).mid(4).toDouble() / 1024;
                memory = true;
            }
        }
    }
    if (!child.waitForFinished(30000) || child.exitCode() != 0 || !memory)
        qFatal("the %s start did not report its memory", qPrintable(kind));
    return result;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? std::max(3, atoi(argv[1])) : 11;

    // Homes of the starts: one whose agreement was accepted (empty history), one with 100,000
    // monitors in its history as well, one whose store was made only; first starts get a new
    // one every time.
    QTemporaryDir accepted;
    QTemporaryDir history;
    QTemporaryDir made;
    for (QTemporaryDir *home : {&accepted, &history, &made}) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(QStringLiteral("data"))));
        QCoreApplication::setOrganizationName(QStringLiteral("norvessa"));
        QCoreApplication::setApplicationName(QStringLiteral("configuration-tool"));
        DesktopPlatformServices services;
        const QString directory = storeDirectory(services);
        if (home == &history)
            bench::fillHistory(directory, 100000);
        Store store;
        store.init(directory);
        if (home != &made)
            Settings(store).acceptEula();
    }

    const QStringList kinds = {QStringLiteral("empty"),    QStringLiteral("linked"),
                               QStringLiteral("first"),    QStringLiteral("agreement"),
                               QStringLiteral("accepted"), QStringLiteral("history"),
                               QStringLiteral("bound")};
    std::map<QString, std::vector<Start>> starts;
    const auto startKind = [&](const QString &kind) {
        QTemporaryDir fresh;
        const bool acceptedHome =
            kind == QLatin1String("accepted") || kind == QLatin1String("bound");
        const QString home = acceptedHome                         ? accepted.path()
                             : kind == QLatin1String("history")   ? history.path()
                             : kind == QLatin1String("agreement") ? made.path()
                                                                  : fresh.path();
        return start(kind, home);
    };
    const auto label = QStringLiteral("label");
    // One start of each first, to warm the file cache.
    startKind(label);
    for (const QString &kind : kinds)
        startKind(kind);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            starts[label].push_back(startKind(label));
        for (const QString &kind : kinds)
            starts[kind].push_back(startKind(kind));
        if (round % 2 == 1)
            starts[label].push_back(startKind(label));
    }

    const auto column = [&](const QString &kind, auto Start::*field) {
        std::vector<double> values;
        for (const Start &one : starts[kind])
            values.push_back(double(one.*field));
        return values;
    };
    for (const QString &kind : kinds)
        bench::printResult("start_" + kind.toStdString(), column(kind, &Start::frameMs),
                           column(label, &Start::frameMs));
    // The large history against the empty one, start by start.
    bench::printResult("start_history_vs_empty", column(QStringLiteral("history"), &Start::frameMs),
                       column(QStringLiteral("accepted"), &Start::frameMs));
    // The accepted start with every symbol bound at load against the same start bound lazily.
    bench::printResult("start_bindnow_vs_lazy", column(QStringLiteral("bound"), &Start::frameMs),
                       column(QStringLiteral("accepted"), &Start::frameMs));
    for (const QString &kind : {QStringLiteral("linked"), QStringLiteral("accepted")}) {
        bench::printResult("memory_rss_" + kind.toStdString(), column(kind, &Start::rssMiB),
                           column(label, &Start::rssMiB), "MiB");
        bench::printResult("memory_pss_" + kind.toStdString(), column(kind, &Start::pssMiB),
                           column(label, &Start::pssMiB), "MiB");
    }
    bench::printResult("libraries_accepted", column(QStringLiteral("accepted"), &Start::libraries),
                       column(label, &Start::libraries), "objects");
    // The tool's starts that had libcurl loaded at their first frame, of all its starts.
    double withCurl = 0;
    double toolStarts = 0;
    for (const QString &kind : {QStringLiteral("first"), QStringLiteral("agreement"),
                                QStringLiteral("accepted"), QStringLiteral("history")}) {
        for (const Start &one : starts[kind]) {
            withCurl += one.curl ? 1 : 0;
            ++toolStarts;
        }
    }
    bench::printResult("libcurl_before_frame", {withCurl}, {toolStarts}, "starts");
    return 0;
}
