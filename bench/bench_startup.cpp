#include "base/platform.h"
#include "benchresult.h"
#include "db/settings.h"
#include "db/store.h"
#include "firstframe.h"
#include "main.h"
#include "mainwindow.h"
#include "platformservices.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <map>
#include <vector>

// Cold start to the first frame, and idle memory after it, side by side with a bare Qt Widgets
// window in the same run. Every start is a new process; each reports for itself (firstframe.h)
// the time from its launch until its window's first frame was painted, then its resident and
// proportional memory after a short settle:
//  - bare: bare-window (built beside this program, linked against Qt Widgets alone), a
//    QApplication and an empty window of the tool's designed size;
//  - linked: the same bare window from this program, which loads the tool's libraries (what
//    loading them costs, before the tool does anything);
//  - first: the tool's start as its program does it (`--child first <directory>`), with no
//    store yet, so the store is made and the agreement shown;
//  - agreement: the same with the store made earlier, the agreement not yet accepted;
//  - accepted: a later start, the agreement accepted earlier, the connection screen shown.
// Each round starts all five, the bare window first in even rounds and last in odd ones. The
// display is whatever QT_QPA_PLATFORM and DISPLAY say (scripts/bench runs it under xvfb-run).
// With BENCH_STEPS set, the tool's starts print the time of each step on standard error.
//
//   bench_startup [rounds]

namespace {

int runChild(int argc, char **argv, const QString &kind) {
    QApplication app(argc, argv);
    bench::FirstFrameReport report;
    if (kind == QLatin1String("linked")) {
        QWidget window;
        window.resize(MainWindow::designedSize);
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
    MainWindow window;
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
};

// Starts one program with its data and configuration below `home`, and reads its report.
Start start(const QString &kind, const QString &home) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("BENCH_LAUNCH_NS"),
                       QString::number(qint64(bench::monotonicMs() * 1e6)));
    child.setProcessEnvironment(environment);
    if (kind == QLatin1String("bare"))
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare-window"), {});
    else
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind});
    Start result;
    bool memory = false;
    QByteArray pending;
    while (!memory && child.waitForReadyRead(30000)) {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("frame "))
                result.frameMs = line.mid(6).toDouble();
            else if (line.startsWith("memory ")) {
                const QList<QByteArray> fields = line.split(' ');
                result.rssMiB = fields.value(1).mid(4).toDouble() / 1024;
                result.pssMiB = fields.value(2).mid(4).toDouble() / 1024;
                memory = true;
            }
        }
    }
    if (!child.waitForFinished(30000) || child.exitCode() != 0 || !memory)
        qFatal("the %s start did not report its first frame and memory", qPrintable(kind));
    return result;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? std::max(3, atoi(argv[1])) : 11;

    // Homes of the starts: one whose store was made and whose agreement was accepted, one whose
    // store was made only; first starts get a new one every time.
    QTemporaryDir accepted;
    QTemporaryDir made;
    for (QTemporaryDir *home : {&accepted, &made}) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(QStringLiteral("data"))));
        QCoreApplication::setOrganizationName(QStringLiteral("norvessa"));
        QCoreApplication::setApplicationName(QStringLiteral("configuration-tool"));
        DesktopPlatformServices services;
        Store store;
        store.init(storeDirectory(services));
        if (home == &accepted)
            Settings(store).acceptEula();
    }

    const QStringList kinds = {QStringLiteral("linked"), QStringLiteral("first"),
                               QStringLiteral("agreement"), QStringLiteral("accepted")};
    std::map<QString, std::vector<Start>> starts;
    const auto startKind = [&](const QString &kind) {
        QTemporaryDir fresh;
        const QString home = kind == QLatin1String("accepted")    ? accepted.path()
                             : kind == QLatin1String("agreement") ? made.path()
                                                                  : fresh.path();
        return start(kind, home);
    };
    // One start of each first, to warm the file cache.
    startKind(QStringLiteral("bare"));
    for (const QString &kind : kinds)
        startKind(kind);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            starts[QStringLiteral("bare")].push_back(startKind(QStringLiteral("bare")));
        for (const QString &kind : kinds)
            starts[kind].push_back(startKind(kind));
        if (round % 2 == 1)
            starts[QStringLiteral("bare")].push_back(startKind(QStringLiteral("bare")));
    }

    const auto column = [&](const QString &kind, double Start::*field) {
        std::vector<double> values;
        for (const Start &one : starts[kind])
            values.push_back(one.*field);
        return values;
    };
    const auto bare = QStringLiteral("bare");
    for (const QString &kind : kinds)
        bench::printResult("start_" + kind.toStdString(), column(kind, &Start::frameMs),
                           column(bare, &Start::frameMs));
    for (const QString &kind : {QStringLiteral("linked"), QStringLiteral("accepted")}) {
        bench::printResult("memory_rss_" + kind.toStdString(), column(kind, &Start::rssMiB),
                           column(bare, &Start::rssMiB), "MiB");
        bench::printResult("memory_pss_" + kind.toStdString(), column(kind, &Start::pssMiB),
                           column(bare, &Start::pssMiB), "MiB");
    }
    return 0;
}
