/*
 * Produces the simulated sensor values as one JSON object: each reading is a noisy sine of the
 * seconds since construction, and PM10 and the corrected values are derived from the PM2.5 and
 * TVOC samples of the same call. Two commands change what later reads see: calibrateCo2 sets a CO2
 * offset and resetTvocBaseline moves the moment burn-in ends.
 */
#include "livereadings.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// How long the gas sensor burns in after start and after a baseline reset.
constexpr qint64 burnInMs = 30000;
constexpr double outdoorCo2 = 420;

// Together with "ts", these are the only names isReadingName accepts, and read() fills exactly
// these keys plus "ts".
constexpr std::array readingNames = {
    "rpm25",      "rpm25c", "rpm10", "rpm10c", "rtvoc_pred",        "rtvoc",
    "rco2 (ppm)", "rco",    "rtemp", "rhumid", "sgp_burn_complete", "sgp_exists"};

// A wave of the given period in seconds with some noise, never below zero, rounded.
double wave(double seconds, double mean, double amplitude, double period, double noise,
            int decimals) {
    // The jitter is uniform in [-noise, noise), because generateDouble gives [0, 1) and the result
    // is doubled and shifted.
    const double jitter = (QRandomGenerator::global()->generateDouble() * 2 - 1) * noise;
    // sin takes seconds/period, so one full cycle lasts 2π·period seconds, about 1087 s for period
    // 173.
    const double value = std::max(0.0, mean + amplitude * std::sin(seconds / period) + jitter);
    const double scale = std::pow(10.0, decimals);
    // With decimals 1 the scale is 10, so 9.37 becomes 93.7, rounds to 94 and gives 9.4.
    return std::round(value * scale) / scale;
}

double co2At(double seconds) {
    return wave(seconds, 640, 90, 173, 6, 0);
}

} // namespace

LiveReadings::LiveReadings()
    : m_burnInEndsMs(burnInMs) {
    m_clock.start();
}

bool LiveReadings::isReadingName(const std::string &name) {
    return name == "ts" ||
           std::find(readingNames.begin(), readingNames.end(), name) != readingNames.end();
}

Json LiveReadings::read() {
    const double t = double(m_clock.elapsed()) / 1000;
    const double pm25 = wave(t, 9, 4, 97, 0.6, 1);
    // For example, pm25 9.0 gives 13.65, then 136.5 rounds to 137, so the result is 13.7.
    const double pm10 = std::round((pm25 * 1.35 + 1.5) * 10) / 10;
    const double tvoc = wave(t, 180, 60, 131, 8, 0);
    Json readings = Json::object();
    readings["ts"] = QDateTime::currentSecsSinceEpoch();
    readings["rpm25"] = pm25;
    readings["rpm25c"] = std::round(pm25 * 9.2) / 10;
    readings["rpm10"] = pm10;
    readings["rpm10c"] = std::round(pm10 * 9) / 10;
    readings["rtvoc_pred"] = std::round(tvoc * 1.05);
    readings["rtvoc"] = tvoc;
    // The floor is 400 ppm. Right after calibrateCo2 the offset makes this read about 420, but
    // each call draws its own jitter.
    readings["rco2 (ppm)"] = std::max(outdoorCo2 - 20, co2At(t) + m_co2Offset);
    readings["rco"] = wave(t, 0.4, 0.15, 211, 0.03, 2);
    readings["rtemp"] = wave(t, 22.4, 0.8, 307, 0.05, 1);
    readings["rhumid"] = wave(t, 41, 4, 263, 0.3, 1);
    // This is false for the first 30 s after construction and for 30 s after each
    // resetTvocBaseline.
    readings["sgp_burn_complete"] = m_clock.elapsed() >= m_burnInEndsMs;
    readings["sgp_exists"] = true;
    return readings;
}

void LiveReadings::calibrateCo2() {
    m_co2Offset = outdoorCo2 - co2At(double(m_clock.elapsed()) / 1000);
}

void LiveReadings::resetTvocBaseline() {
    m_burnInEndsMs = m_clock.elapsed() + burnInMs;
}
