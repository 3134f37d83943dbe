#pragma once

// Measures a sampled swing (a vibrato's pitch offsets, a pitch wheel's
// values) against real time: when it first leaves its rest value, its rate
// from the upward crossings of the rest value, and its extremes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace miditest
{
struct Swing
{
    double start = -1.0; // seconds of the first value away from rest; -1: never
    double hz = 0.0;     // mean rate between the first and the last upward crossing
    int crossings = 0;   // upward crossings of the rest value
    double highest = 0.0;
    double lowest = 0.0;
};

inline Swing MeasureSwing(const std::vector<double>& seconds, const std::vector<double>& values, double rest = 0.0,
                          double tolerance = 1.0e-6)
{
    Swing s;
    double first = 0.0, last = 0.0;
    for (size_t i = 0; i < values.size() && i < seconds.size(); ++i)
    {
        const double v = values[i] - rest;
        if (s.start < 0.0 && std::fabs(v) > tolerance)
            s.start = seconds[i];
        s.highest = std::max(s.highest, v);
        s.lowest = std::min(s.lowest, v);
        if (i == 0)
            continue;
        const double u = values[i - 1] - rest;
        if (u < 0.0 && v >= 0.0)
        {
            // Where the line between the two samples meets the rest value.
            const double at = seconds[i - 1] + (seconds[i] - seconds[i - 1]) * (-u / (v - u));
            if (s.crossings == 0)
                first = at;
            last = at;
            ++s.crossings;
        }
    }
    if (s.crossings >= 2)
        s.hz = (s.crossings - 1) / (last - first);
    return s;
}
} // namespace miditest
