#include "appcontext.h"
#include "batch/batchrun.h"
#include "benchresult.h"
#include "commission/commissioner.h"
#include "db/commissioning.h"
#include "db/store.h"
#include "fleetsite.h"
#include "memoryvault.h"
#include "net/net.h"
#include "profiles/profiles.h"
#include "wifi/nearbymonitors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <vector>

// Tool time per monitor in a commissioning run of 50 monitors (a fleet of simulated monitors
// behind the NetworkManager stand-in, activation and scan without simulated delay) against one
// --apply-profile exchange sequence (applyProfileBatch: read, check, send, history, access point
// off) on one monitor, both in this process (no process start). The run's time without the
// waits for joining and leaving (the stand-in's work) is held to at most 1.1 times the exchange
// sequence; with them, to at most 1 s per monitor.
//
// Run: bench_commission [ROUNDS] with NCT_MONITOR_SIM, NCT_NM_STANDIN and NCT_PYTHON3 set as
// the test suites have them (scripts/bench does). Each round is a fresh fleet.

namespace {

constexpr int kMonitors = 50;

Profile siteProfile() {
    Profile profile;
    profile.name = QStringLiteral("Site");
    profile.values.insert(QStringLiteral("brokerUri"), QStringLiteral("mqtt.example.com"));
    profile.values.insert(QStringLiteral("brokerPort"), qint64(8883));
    profile.values.insert(QStringLiteral("ntpHostname"), QStringLiteral("ntp.example.com"));
    return profile;
}

struct Bench {
    QTemporaryDir dir;
    Store store;
    MemoryVault vault;

    bool open() {
        if (!dir.isValid())
            return false;
        store.init(dir.filePath(QStringLiteral("store")));
        Profiles(store).save(siteProfile());
        return true;
    }
};

// Milliseconds per monitor of a commissioning run over a fresh fleet without the time spent
// joining and leaving access points (in `withWifi` with it), or a negative number.
double commissioningRound(double &withWifi) {
    Bench bench;
    FleetSite site;
    FleetSite::Options options;
    options.fleet = QStringList{QStringLiteral("--fleet"), QString::number(kMonitors)};
    options.standIn = QJsonObject{{"activation_delay_ms", 0}, {"scan_delay_ms", 0}};
    if (!bench.open() || !site.start(options)) {
        std::fprintf(stderr, "cannot start the fleet: %s\n", qPrintable(site.failure()));
        return -1;
    }
    AppContext context;
    context.vars.deviceHost = site.fleet().host();
    context.config = site.fleet().toolConfig();
    context.store = &bench.store;
    context.vault = &bench.vault;
    NearbyMonitors wifi(context.timing);
    CommissioningStore runs(bench.store);
    Commissioner commissioner(context, wifi, runs);
    Commissioner::Setup setup;
    setup.profile = siteProfile();
    setup.secretsAvailable = true;
    QElapsedTimer clock;
    clock.start();
    const CommissionSummary summary = QCoro::waitFor(commissioner.run(setup));
    double elapsed = double(clock.nsecsElapsed()) / 1e6;
    withWifi = elapsed / kMonitors;
    // The stand-in's own work in joining and leaving (a Python process on the bus) is the
    // simulated join: it is left out.
    for (const CommissionedMonitor &monitor : summary.monitors)
        elapsed -= double(monitor.wifiMs);
    const int done = summary.count(MonitorStep::Done);
    // The fleet's oldest firmware is accepted: every monitor must be done.
    if (done != kMonitors) {
        std::fprintf(stderr, "only %d of %d monitors were done\n", done, kMonitors);
        return -1;
    }
    return elapsed / kMonitors;
}

// Milliseconds of one --apply-profile exchange sequence, the median of `count` in a row on one
// monitor that keeps its access point.
double applyProfileRound(int count) {
    Bench bench;
    MonitorSim sim;
    if (!bench.open() || !sim.start({"--keep-ap"})) {
        std::fprintf(stderr, "cannot start the monitor: %s\n", qPrintable(sim.failure()));
        return -1;
    }
    DeviceLink link(sim.host(), sim.toolConfig());
    AppContext context;
    context.vars.deviceHost = sim.host();
    context.config = sim.toolConfig();
    context.store = &bench.store;
    context.vault = &bench.vault;
    context.link = &link;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        const BatchOutcome outcome =
            QCoro::waitFor(applyProfileBatch(context, QStringLiteral("Site"), std::nullopt));
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (outcome.status != BatchStatus::Configured) {
            std::fprintf(stderr, "apply-profile failed: %s\n", qPrintable(outcome.line));
            return -1;
        }
    }
    return bench::spread(times).median;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    std::vector<double> subject;
    std::vector<double> limit;
    std::vector<double> joined;
    for (int round = 0; round < rounds; ++round) {
        double withWifi = 0;
        const double perMonitor = commissioningRound(withWifi);
        const double exchange = applyProfileRound(kMonitors);
        if (perMonitor < 0 || exchange < 0)
            return 1;
        std::fprintf(stderr,
                     "round %d: %.1f ms per monitor (%.1f ms with joining and leaving), %.1f ms "
                     "per --apply-profile\n",
                     round + 1, perMonitor, withWifi, exchange);
        subject.push_back(perMonitor);
        joined.push_back(withWifi);
        limit.push_back(exchange);
    }
    bench::printResult("commission_per_monitor", subject, limit);
    bench::printAgainstFigure("commission_per_monitor_abs", joined, 1000);
    bench::printResult("commission_with_join", joined, limit);
    return 0;
}
