#pragma once

// The report of a started program in bench_startup, the same code in the tool's start and in the
// bare window: what the program had loaded when its first frame was painted, then its idle
// memory. Include in one source file of each program; it needs Qt Widgets and nothing else. (The
// time of the first frame is seen from outside, by the X server's damage report: xdamage.h.)
//
// The launcher puts its CLOCK_MONOTONIC reading (nanoseconds) taken just before starting the
// program in BENCH_LAUNCH_NS; the program prints on standard output
//
//   frame <milliseconds since the launch, as the program saw it> libs=<n> curl=<0|1>
//   memory rss=<kB> pss=<kB>
//
// the first once the whole first frame of its window has been drawn, with the number of shared
// objects mapped then and whether libcurl was among them; the second after a further
// BENCH_SETTLE_MS (500 unless set) with nothing to do, read from /proc/self/smaps_rollup. Then
// the program quits with status 0.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <utility>

namespace bench {

inline double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Resident and proportional memory of this process in kB, from /proc/self/smaps_rollup.
inline std::pair<long long, long long> residentAndProportionalKb() {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    long long rss = -1;
    long long pss = -1;
    if (!rollup.open(QIODevice::ReadOnly))
        return {rss, pss};
    // A /proc file reports no size, so it is read whole rather than up to its "end".
    for (QByteArray line : rollup.readAll().split('\n')) {
        line = line.simplified();
        if (line.startsWith("Rss:"))
            rss = line.split(' ').value(1).toLongLong();
        else if (line.startsWith("Pss:"))
            pss = line.split(' ').value(1).toLongLong();
    }
    return {rss, pss};
}

// The shared objects mapped into this process, and whether libcurl is one of them.
inline std::pair<int, bool> mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {-1, false};
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.indexOf(".so", path) >= 0)
            files.insert(line.mid(path));
    }
    bool curl = false;
    for (const QByteArray &file : std::as_const(files))
        curl = curl || file.contains("libcurl");
    return {int(files.size()), curl};
}

// Watches every widget of the application: a widget covered by opaque children gets no paint
// event of its own, so the first paint of any widget marks the first frame. The report waits
// for the rest of that frame (one turn of the event loop) before it reads the clock.
class FirstFrameReport : public QObject {
public:
    FirstFrameReport() {
        m_launchMs = qEnvironmentVariable("BENCH_LAUNCH_NS").toDouble() / 1e6;
        m_settleMs = qEnvironmentVariableIntValue("BENCH_SETTLE_MS");
        if (!qEnvironmentVariableIsSet("BENCH_SETTLE_MS"))
            m_settleMs = 500;
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // What was loaded before the frame, read before anything the program defers to
            // after it can run.
            m_libraries = mappedLibraries();
            QTimer::singleShot(0, this, [this] { reportFrame(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void reportFrame() {
        std::printf("frame %.3f libs=%d curl=%d\n", monotonicMs() - m_launchMs, m_libraries.first,
                    m_libraries.second ? 1 : 0);
        std::fflush(stdout);
        QTimer::singleShot(m_settleMs, this, [] {
            const auto [rss, pss] = residentAndProportionalKb();
            std::printf("memory rss=%lld pss=%lld\n", rss, pss);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

    double m_launchMs = 0;
    int m_settleMs = 500;
    bool m_seen = false;
    std::pair<int, bool> m_libraries{-1, false};
};

} // namespace bench
