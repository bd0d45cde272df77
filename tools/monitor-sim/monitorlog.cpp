/*
 * Generates the monitor's log lazily, when it is read. Before each noted event or read, the
 * routine lines whose due time has passed are appended, numbered by index and stamped with times
 * derived from the rate. Lines wait in an unread list capped at maxUnreadLines, with the oldest
 * dropped, until takeNew empties the list.
 */
#include "monitorlog.h"

#include "livereadings.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

// The monitor has been up a little while when the simulator starts.
constexpr qint64 bootUptimeMs = 5231;

// Formats one numeric member of a read() result, or gives "?" when the member is absent or not a
// number.
QString number(const Json &readings, const char *name) {
    const auto found = readings.find(name);
    return found != readings.end() && found->is_number() ? QString::number(found->get<double>())
                                                         : QStringLiteral("?");
}

} // namespace

MonitorLog::MonitorLog(double linesPerSecond, LiveReadings &readings)
    : m_linesPerSecond(linesPerSecond)
    , m_readings(readings) {
    m_clock.start();
}

void MonitorLog::note(char severity, const QString &tag, const QString &message) {
    // Routine lines that were due earlier come first, so that uptimes never go backwards.
    catchUp();
    add(m_clock.elapsed(), {severity, tag, message});
}

QString MonitorLog::takeNew() {
    catchUp();
    QString text;
    for (const QString &line : std::as_const(m_unread))
        text += line + QLatin1Char('\n');
    m_unread.clear();
    return text;
}

void MonitorLog::catchUp() {
    if (m_linesPerSecond <= 0)
        return;
    // Counts the lines due by now. At 2 lines per second and 3700 ms elapsed, floor(7.4) gives 7,
    // so indices up to 6 exist, and index 6 is stamped (6+1)*1000/2 = 3500 ms.
    const auto due = qint64(std::floor(double(m_clock.elapsed()) * m_linesPerSecond / 1000));
    // Lines that would only be dropped again are not made.
    m_routineLines = std::max(m_routineLines, due - maxUnreadLines);
    for (; m_routineLines < due; ++m_routineLines)
        add(qint64(double(m_routineLines + 1) * 1000 / m_linesPerSecond),
            routineLine(m_routineLines));
}

// Every other line is a debug line once the level is 4 or more.
MonitorLog::Line MonitorLog::routineLine(qint64 index) const {
    auto *random = QRandomGenerator::global();
    // At level 4 or more, odd indices cycle through three debug lines: index 1 gives sgp, 3 gives
    // mqtt0, 5 gives pms and 7 gives sgp again.
    if (m_level >= 4 && index % 2 == 1) {
        switch ((index / 2) % 3) {
        case 0:
            return {'D', QStringLiteral("sgp"),
                    QStringLiteral("raw voc %1, raw nox %2")
                        .arg(random->bounded(28000, 33000))
                        .arg(random->bounded(14000, 16000))};
        case 1:
            return {'D', QStringLiteral("mqtt0"), QStringLiteral("keepalive sent")};
        default:
            return {'D', QStringLiteral("pms"),
                    QStringLiteral("frame ok, checksum %1")
                        .arg(random->bounded(0x10000), 4, 16, QLatin1Char('0'))};
        }
    }
    // Other indices cycle through five kinds. The fifth is an ntp warning when index % 15 == 4 (4,
    // 19, 34 and so on), but at level 4 or more an odd index such as 19 becomes a debug line
    // instead.
    switch (index % 5) {
    case 0: {
        // Each sensor line takes a fresh sample, so its values can differ from what a "get"
        // returns at the same moment.
        const Json readings = m_readings.read();
        return {'I', QStringLiteral("sensors"),
                QStringLiteral("pm2.5 %1 ug/m3, pm10 %2 ug/m3, co2 %3 ppm, tvoc %4 ppb, t %5 C, "
                               "rh %6 %")
                    .arg(number(readings, "rpm25"), number(readings, "rpm10"),
                         number(readings, "rco2 (ppm)"), number(readings, "rtvoc"),
                         number(readings, "rtemp"), number(readings, "rhumid"))};
    }
    case 1:
        return {'I', QStringLiteral("wifi"),
                QStringLiteral("rssi %1 dBm").arg(-random->bounded(48, 71))};
    case 2:
        return {'I', QStringLiteral("mqtt0"),
                QStringLiteral("published %1 bytes").arg(random->bounded(280, 420))};
    case 3:
        return {'I', QStringLiteral("system"),
                QStringLiteral("free heap %1 bytes").arg(random->bounded(118000, 146000))};
    default:
        if (index % 15 == 4)
            return {'W', QStringLiteral("ntp"),
                    QStringLiteral("server answered after %1 ms").arg(random->bounded(900, 2500))};
        return {'I', QStringLiteral("ap"), QStringLiteral("1 station connected")};
    }
}

void MonitorLog::add(qint64 uptimeMs, const Line &line) {
    // A line holds the severity, the uptime in milliseconds counted from a simulated boot 5231 ms
    // earlier, the tag and the message, as in "I (8731) wifi: rssi -55 dBm".
    m_unread.append(QStringLiteral("%1 (%2) %3: %4")
                        .arg(QLatin1Char(line.severity))
                        .arg(bootUptimeMs + uptimeMs)
                        .arg(line.tag, line.message));
    if (m_unread.size() > maxUnreadLines)
        m_unread.removeFirst();
}
