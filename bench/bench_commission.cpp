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
#include "wifi/wifierror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <vector>

// Tool time per monitor in a commissioning run of 50 monitors (a fleet of simulated monitors
// behind the NetworkManager stand-in, activation and scan without simulated delay) against one
// --apply-profile exchange sequence (applyProfileBatch: read, check, send, history, access point
// off) on a monitor of the same kind of fleet, joined and left the same way, both in this
// process (no process start). Both sides talk to the same kind of simulated monitors, which
// keep their states in memory (a state file synced to disk would make the simulator's work
// outweigh the tool's), so what differs is the tool's work.
//
//  - commission_per_monitor: the median of the run's per-monitor times (from one monitor's
//    joining to the next one's: its join, read, send, history, access point off, leave, its
//    progress written at each step, and the next one's start), less the time that monitor
//    waited for NetworkManager to join and leave its access point (as the run measures them for
//    it), against the median of the 50 --apply-profile sequences (a link of its own for each,
//    as each --apply-profile is a process of its own); at most 1.1 times;
//  - commission_per_monitor_abs: the whole run with everything (NetworkManager's checks, scan,
//    listing, joins and leaves, the previous connection brought back) per monitor; at most 1 s;
//  - commission_with_join: the same against the --apply-profile sequence, for the record.
//
// Run: bench_commission [ROUNDS] with NCT_MONITOR_SIM, NCT_NM_STANDIN and NCT_PYTHON3 set as
// the test suites have them (scripts/bench does). Each round has fresh fleets.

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
    FleetSite site;

    // A fresh store with the profile, and a fresh fleet of kMonitors behind the stand-in.
    bool open() {
        if (!dir.isValid())
            return false;
        store.init(dir.filePath(QStringLiteral("store")));
        Profiles(store).save(siteProfile());
        FleetSite::Options options;
        options.fleet = QStringList{QStringLiteral("--fleet"), QString::number(kMonitors)};
        options.standIn = QJsonObject{{"activation_delay_ms", 0}, {"scan_delay_ms", 0}};
        // A simulated monitor that writes its state to a file and syncs it takes longer to
        // answer than the tool takes for its own work: that time is the simulator's.
        options.stateFiles = false;
        if (!site.start(options)) {
            std::fprintf(stderr, "cannot start the fleet: %s\n", qPrintable(site.failure()));
            return false;
        }
        return true;
    }

    AppContext context() {
        AppContext made;
        made.vars.deviceHost = site.fleet().host();
        made.config = site.fleet().toolConfig();
        made.store = &store;
        made.vault = &vault;
        return made;
    }
};

double msBetween(qint64 fromNs, qint64 toNs) {
    return double(toNs - fromNs) / 1e6;
}

// The --apply-profile side: each monitor of a fresh fleet joined, configured by one
// applyProfileBatch (timed) and left (timed apart). Milliseconds of each sequence and of each
// leave; false when one failed.
bool applyProfileRound(std::vector<double> &sequences, std::vector<double> &leaves) {
    Bench bench;
    if (!bench.open())
        return false;
    AppContext context = bench.context();
    NearbyMonitors wifi(context.timing);
    QList<AccessPoint> inRange;
    try {
        QCoro::waitFor(wifi.check());
        QCoro::waitFor(wifi.scan());
        inRange = QCoro::waitFor(wifi.accessPoints());
    } catch (const WifiError &error) {
        std::fprintf(stderr, "the stand-in failed: %s\n", qPrintable(error.sentence()));
        return false;
    }
    if (inRange.size() != kMonitors) {
        std::fprintf(stderr, "%lld access points in range, not %d\n",
                     static_cast<long long>(inRange.size()), kMonitors);
        return false;
    }
    for (const AccessPoint &ap : std::as_const(inRange)) {
        try {
            QCoro::waitFor(wifi.join(ap, context.config.apPassphrase()));
        } catch (const WifiError &error) {
            std::fprintf(stderr, "cannot join %s: %s\n", qPrintable(ap.ssid),
                         qPrintable(error.sentence()));
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        BatchOutcome outcome;
        {
            // A link of its own, as each --apply-profile is a process of its own.
            DeviceLink link(context.vars.deviceHost, context.config, context.timing);
            context.link = &link;
            outcome =
                QCoro::waitFor(applyProfileBatch(context, QStringLiteral("Site"), std::nullopt));
            context.link = nullptr;
        }
        sequences.push_back(bench::msSince(clock));
        if (outcome.status != BatchStatus::Configured) {
            std::fprintf(stderr, "apply-profile failed on %s: %s\n", qPrintable(ap.ssid),
                         qPrintable(outcome.line));
            return false;
        }
        clock.restart();
        try {
            QCoro::waitFor(wifi.leave());
        } catch (const WifiError &error) {
            std::fprintf(stderr, "cannot leave %s: %s\n", qPrintable(ap.ssid),
                         qPrintable(error.sentence()));
            return false;
        }
        leaves.push_back(bench::msSince(clock));
    }
    try {
        QCoro::waitFor(wifi.restore());
    } catch (const WifiError &) {
    }
    return true;
}

struct CommissioningTimes {
    // Per monitor, without its joining and leaving.
    std::vector<double> tool;
    // The whole run per monitor.
    double withWifi = 0;
};

// The commissioning side over a fresh fleet.
bool commissioningRound(CommissioningTimes &times) {
    Bench bench;
    if (!bench.open())
        return false;
    AppContext context = bench.context();
    NearbyMonitors wifi(context.timing);
    CommissioningStore runs(bench.store);
    Commissioner commissioner(context, wifi, runs);
    Commissioner::Setup setup;
    setup.profile = siteProfile();
    setup.secretsAvailable = true;

    // When each monitor entered joining and reading, in the order the run took them, and how long
    // each one waited for its access point to be joined and left.
    QElapsedTimer clock;
    std::vector<qint64> joining;
    std::vector<QString> joined;
    std::vector<qint64> reading;
    QHash<QString, qint64> wifiNs;
    QObject::connect(&commissioner, &Commissioner::monitorChanged,
                     [&](const CommissionedMonitor &monitor) {
                         if (monitor.step == MonitorStep::Joining) {
                             joining.push_back(clock.nsecsElapsed());
                             joined.push_back(monitor.apName);
                         } else if (monitor.step == MonitorStep::Reading) {
                             reading.push_back(clock.nsecsElapsed());
                         } else if (monitor.isFinal()) {
                             wifiNs.insert(monitor.apName, monitor.wifiNs);
                         }
                     });
    clock.start();
    const CommissionSummary summary = QCoro::waitFor(commissioner.run(setup));
    const double elapsed = bench::msSince(clock);
    const int done = summary.count(MonitorStep::Done);
    // The fleet's oldest firmware is accepted: every monitor must be done.
    if (done != kMonitors || joining.size() != size_t(kMonitors) ||
        reading.size() != size_t(kMonitors)) {
        std::fprintf(stderr, "only %d of %d monitors were done\n", done, kMonitors);
        return false;
    }
    for (size_t i = 0; i + 1 < joining.size(); ++i)
        times.tool.push_back(msBetween(joining[i] + wifiNs.value(joined[i]), joining[i + 1]));
    times.withWifi = elapsed / kMonitors;
    std::fprintf(stderr,
                 "  run: %.1f ms before the first monitor (NetworkManager checked, scan, %d "
                 "access points listed, the run opened), %.1f ms after the last one's start\n",
                 msBetween(0, joining.front()), kMonitors, elapsed - msBetween(0, joining.back()));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    std::vector<double> subject;
    std::vector<double> limit;
    std::vector<double> joined;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> sequences;
        std::vector<double> leaves;
        CommissioningTimes times;
        // The sides take turns at going first.
        const auto applyProfile = [&] { return applyProfileRound(sequences, leaves); };
        const auto commission = [&] { return commissioningRound(times); };
        if (!(round % 2 == 0 ? commission() && applyProfile() : applyProfile() && commission()))
            return 1;
        const bench::Spread perMonitor = bench::spread(times.tool);
        const double exchange = bench::spread(sequences).median;
        std::fprintf(stderr,
                     "round %d: %.2f ms per monitor [%.2f-%.2f] (%.1f ms with joining and "
                     "leaving), %.2f ms per --apply-profile [%.2f-%.2f], leave %.2f ms\n",
                     round + 1, perMonitor.median, perMonitor.min, perMonitor.max, times.withWifi,
                     exchange, bench::spread(sequences).min, bench::spread(sequences).max,
                     bench::spread(leaves).median);
        subject.push_back(perMonitor.median);
        joined.push_back(times.withWifi);
        limit.push_back(exchange);
    }
    bench::printResult("commission_per_monitor", subject, limit);
    bench::printAgainstFigure("commission_per_monitor_abs", joined, 1000);
    bench::printResult("commission_with_join", joined, limit);
    return 0;
}
