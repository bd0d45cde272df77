#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class LiveReadings;

// The monitor's own log: a steady stream of routine lines (sensor summaries, Wi-Fi signal,
// cloud publishing, and debug lines once the level is raised to 4) at a set rate, plus a line
// for every command the monitor carries out. Routine lines are made when they are read, from
// the time they were due, so no timer runs. Like a monitor's ring buffer it keeps only the
// newest lines that nobody has read yet.
class MonitorLog {
public:
    static constexpr int maxUnreadLines = 500;

    // The readings feed the sensor summaries; they must outlive the log.
    MonitorLog(double linesPerSecond, LiveReadings &readings);

    void setLevel(int level) { m_level = level; }
    int level() const { return m_level; }

    // A line for something that happened now; tag names the monitor's module.
    void note(char severity, const QString &tag, const QString &message);

    // Every line added since the previous call, each ended by "\n"; empty when there is none.
    QString takeNew();

private:
    struct Line {
        char severity;
        QString tag;
        QString message;
    };

    void catchUp();
    Line routineLine(qint64 index) const;
    void add(qint64 uptimeMs, const Line &line);

    QElapsedTimer m_clock;
    double m_linesPerSecond;
    LiveReadings &m_readings;
    int m_level = 3;
    qint64 m_routineLines = 0;
    QStringList m_unread;
};
