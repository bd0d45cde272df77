#include "base/platform.h"
#include "db/settings.h"
#include "db/store.h"
#include "main.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

// Start-up to the first frame, side by side with a bare Qt Widgets window in the same run.
// Each start is a new process, timed from the moment it is started until it reports that its
// window was mapped and painted for the first time:
//  - bare: bare-window (built beside this program, linked against Qt Widgets alone), a
//    QApplication and an empty window of the same size;
//  - linked: the same bare window from this program, which loads the tool's libraries (what
//    loading them costs, before the tool does anything);
//  - first start (this program, `--child agreement <directory>`): no store yet, so it is made,
//    and the agreement shown;
//  - agreement: the same with the store already made (the agreement not yet accepted);
//  - accepted: a later start, the agreement accepted earlier, the connection screen shown.
// Rounds alternate the three kinds; medians and their ratios to the bare window are printed
// (goal: both starts at most 1.3 times the bare window). The display is whatever
// QT_QPA_PLATFORM and DISPLAY say (run under xvfb-run for X11; offscreen otherwise).
//
//   bench_startup [rounds]

namespace {

constexpr QSize windowSize{1180, 780};

class BenchPlatform final : public PlatformServices {
public:
    explicit BenchPlatform(QString directory)
        : m_directory(std::move(directory)) {}
    QString applicationDataDirectory() const override { return m_directory; }
    QString documentsDirectory() const override { return m_directory; }
    QString downloadsDirectory() const override { return m_directory; }
    QVariant preference(const QString &) const override { return {}; }
    void setPreference(const QString &, const QVariant &) override {}
    bool canLaunchUrl(const QUrl &) const override { return false; }
    bool launchUrl(const QUrl &) override { return false; }

private:
    QString m_directory;
};

// Reports on standard output once the window has been painted for the first time, after the
// whole frame is done. Watches every widget: one covered by opaque children gets no paint.
class FirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

int runChild(int argc, char **argv, const QString &kind, const QString &directory) {
    QApplication app(argc, argv);
    FirstFrame watch;
    if (kind == QLatin1String("linked")) {
        // The bare window again, but from a program that loads the tool's libraries.
        QWidget window;
        window.resize(windowSize);
        app.installEventFilter(&watch);
        window.show();
        return QApplication::exec();
    }
    QApplication::setOrganizationName(QStringLiteral("norvessa"));
    QApplication::setApplicationName(QStringLiteral("configuration-tool"));
    BenchPlatform services(directory);
    PlatformServices::install(&services);
    // As the program starts: theme, icon, application, window. With BENCH_STEPS set, each
    // step's time goes to standard error.
    const bool steps = qEnvironmentVariableIsSet("BENCH_STEPS");
    QElapsedTimer step;
    step.start();
    const auto mark = [&](const char *what) {
        if (steps)
            std::fprintf(stderr, "%-12s %6.1f ms\n", what, double(step.nsecsElapsed()) / 1e6);
        step.restart();
    };
    Application application(GlobalVars{}, services, ToolConfig());
    applyTheme(app);
    mark("theme");
    QApplication::setWindowIcon(productIcon());
    mark("icon");
    QWidget window;
    window.resize(windowSize);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(application.start());
    mark("start");
    app.installEventFilter(&watch);
    window.show();
    mark("show");
    QTimer::singleShot(0, [&] { mark("first events"); });
    const int status = QApplication::exec();
    mark("first frame");
    return status;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from starting the child until it reported its first frame.
double timeStart(const QString &kind, const QString &directory) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    if (kind == QLatin1String("bare"))
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare-window"));
    else
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), kind, directory});
    while (child.waitForReadyRead(20000)) {
        if (child.readAll().contains("painted"))
            break;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!child.waitForFinished(20000) || child.exitCode() != 0)
        qFatal("the %s start failed", qPrintable(kind));
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]),
                        QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    const int rounds = argc >= 2 ? std::max(3, atoi(argv[1])) : 11;

    // A store whose agreement was accepted, shared by the "accepted" starts, and one that was
    // made but whose agreement was not accepted yet.
    QTemporaryDir accepted;
    QTemporaryDir notAccepted;
    {
        BenchPlatform services(accepted.path());
        Store store;
        store.init(storeDirectory(services));
        Settings(store).acceptEula();
        BenchPlatform others(notAccepted.path());
        Store made;
        made.init(storeDirectory(others));
    }

    std::vector<double> bare;
    std::vector<double> linked;
    std::vector<double> first;
    std::vector<double> agreement;
    std::vector<double> later;
    // One start of each first, to warm the file cache.
    {
        QTemporaryDir fresh;
        timeStart(QStringLiteral("bare"), fresh.path());
        timeStart(QStringLiteral("agreement"), fresh.path());
        timeStart(QStringLiteral("accepted"), accepted.path());
    }
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir fresh; // every first start finds no store
        bare.push_back(timeStart(QStringLiteral("bare"), fresh.path()));
        linked.push_back(timeStart(QStringLiteral("linked"), fresh.path()));
        first.push_back(timeStart(QStringLiteral("agreement"), fresh.path()));
        agreement.push_back(timeStart(QStringLiteral("agreement"), notAccepted.path()));
        later.push_back(timeStart(QStringLiteral("accepted"), accepted.path()));
    }
    const double bareMs = median(bare);
    std::printf("first frame, median of %d starts (platform %s):\n", rounds,
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default"
                                                     : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("  bare Qt Widgets window                  %7.1f ms\n", bareMs);
    std::printf(
        "  bare window, the tool's libraries loaded %7.1f ms  x%.2f (their loading alone)\n",
        median(linked), median(linked) / bareMs);
    std::printf("  first start: store made, agreement      %7.1f ms  x%.2f\n", median(first),
                median(first) / bareMs);
    std::printf("  agreement (store made before)           %7.1f ms  x%.2f (goal <= 1.3)\n",
                median(agreement), median(agreement) / bareMs);
    std::printf("  agreement accepted earlier              %7.1f ms  x%.2f (goal <= 1.3)\n",
                median(later), median(later) / bareMs);
    return 0;
}
