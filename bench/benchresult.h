#pragma once

// What every benchmark prints for each measured pair, one line that scripts/bench reads:
//
//   RESULT <name> <subject median> <limit median> ratio median=<r> min=<r> max=<r> runs=<n>
//          unit=<unit> smin=<subject minimum> smax=<subject maximum>
//
// (one line). The subject is what the tool does, the limit what it is measured against (a
// one-label window, a reference client, a raw read, plain SQLite, or a fixed figure); the ratios
// are those of the pairs, each pair measured side by side in the same run, so that a machine
// busy with other work slows both sides of a pair alike. A goal on the worst case (the longest
// stall, the highest memory) is judged on the maximum, which the table then shows.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Spread spread(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Where the RESULT lines go: standard output unless a benchmark needs that for something else.
inline std::FILE *&resultStream() {
    static std::FILE *stream = stdout;
    return stream;
}

inline void printResult(const std::string &name, const std::vector<double> &subject,
                        const std::vector<double> &limit, const char *unit = "ms") {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(subject.size(), limit.size()); ++i)
        if (limit[i] > 0)
            ratios.push_back(subject[i] / limit[i]);
    const Spread ratio = spread(ratios);
    const Spread subjects = spread(subject);
    std::fprintf(resultStream(),
                 "RESULT %s %.3f %.3f ratio median=%.3f min=%.3f max=%.3f runs=%zu unit=%s "
                 "smin=%.3f smax=%.3f\n",
                 name.c_str(), subjects.median, spread(limit).median, ratio.median, ratio.min,
                 ratio.max, ratios.size(), unit, subjects.min, subjects.max);
    std::fflush(resultStream());
}

// A subject measured against a fixed figure (a goal such as "at most 50 ms"), not a second run.
inline void printAgainstFigure(const std::string &name, const std::vector<double> &subject,
                               double figure, const char *unit = "ms") {
    printResult(name, subject, std::vector<double>(subject.size(), figure), unit);
}

inline double msSince(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs `subject` and `limit` side by side: one of each to warm caches, then `rounds` pairs,
// taking turns at going first so that neither always finds the other's leftovers. Each call
// returns its own measure.
template <typename Subject, typename Limit>
std::pair<std::vector<double>, std::vector<double>> runPaired(int rounds, Subject subject,
                                                              Limit limit) {
    subject();
    limit();
    std::vector<double> subjects;
    std::vector<double> limits;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            subjects.push_back(subject());
            limits.push_back(limit());
        } else {
            limits.push_back(limit());
            subjects.push_back(subject());
        }
    }
    return {subjects, limits};
}

// Times one call of `work` in milliseconds.
template <typename Work> double timeMs(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return msSince(timer);
}

} // namespace bench
