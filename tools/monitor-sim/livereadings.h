#pragma once

#include "envelope.h"

#include <QElapsedTimer>

#include <string>

// The monitor's raw sensor readings: slow waves around indoor values with a little noise, so
// that successive reads drift plausibly.
class LiveReadings {
public:
    LiveReadings();

    // True for the names a "get" may ask for: the readings and "ts".
    static bool isReadingName(const std::string &name);

    // Every reading under the monitor's names, and "ts" (seconds since 1970, UTC).
    Json read();

    // Forced CO2 calibration: the current reading becomes outdoor level.
    void calibrateCo2();
    // TVOC baseline reset: the gas sensor burns in again.
    void resetTvocBaseline();

private:
    QElapsedTimer m_clock;
    double m_co2Offset = 0;
    qint64 m_burnInEndsMs = 0;
};
