#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Small filters of the expressor's entry points, header-only so that tests
// reach each one. Plain values, no allocation; used on the audio thread.
namespace Expressor
{
// The fast power x^p: the double whose upper 32 bits are the integer part of
// p (H(x) - 1072632447) + 1072632447, H(x) being the upper 32 bits of x taken
// as a signed integer, and whose lower 32 bits are 0.
inline double FastPower(double x, double p)
{
    constexpr double kOne = 1072632447.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto high = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    const double scaled = p * (static_cast<double>(high) - kOne) + kOne;
    // Wraps like the 32-bit integer it stands for (only reached for x < 0).
    const auto upper = static_cast<uint32_t>(static_cast<int64_t>(scaled));
    const uint64_t out = static_cast<uint64_t>(upper) << 32;
    double result = 0.0;
    std::memcpy(&result, &out, sizeof result);
    return result;
}

// One-pole coefficient for a frequency: y = y + c (x - y).
inline double OnePole(double hz, double rate)
{
    const double w = 2.0 * M_PI * hz;
    return w / (w + rate);
}

// Peak that follows rises at once and decays with one coefficient, smoothed
// with another.
struct LevelFollower
{
    double decay = 0.0;
    double smoothing = 0.0;
    double peak = 0.0;
    double smoothed = 0.0;

    double Take(double x)
    {
        peak = x > peak ? x : peak - (peak - x) * decay;
        smoothed += smoothing * (peak - smoothed);
        return smoothed;
    }
};

// Second-order Butterworth low-pass; outputs of magnitude at most 1e-8 (taken
// in single precision) come out, and are kept, as 0.
struct ButterworthLowPass
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    // The cutoff is kept below 0.45 of the rate: at or above half the rate
    // the coefficients would describe an unstable filter.
    void SetCutoff(double hz, double rate)
    {
        const double f = hz < 0.45 * rate ? hz : 0.45 * rate;
        const double k = 1.0 / std::tan(f * 3.1415926535 / rate);
        b0 = 1.0 / (1.0 + M_SQRT2 * k + k * k);
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * b0 * (1.0 - k * k);
        a2 = (1.0 - M_SQRT2 * k + k * k) * b0;
    }
    void Clear() { x1 = x2 = y1 = y2 = 0.0; }
    double Process(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (std::fabs(static_cast<float>(y)) <= 1e-8f)
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A state-variable section (states s1, s2) of damping k at m = tan(pi f / rate).
struct StateVariableSection
{
    double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double s1 = 0.0, s2 = 0.0;
    double bp = 0.0, lp = 0.0;

    void Set(double damping, double m)
    {
        k = damping;
        a1 = 1.0 / ((k + m) * m + 1.0);
        a2 = a1 * m;
        a3 = a2 * m;
    }
    void Clear() { s1 = s2 = bp = lp = 0.0; }
    void Process(double x)
    {
        const double w = x - s2;
        bp = a1 * s1 + a2 * w;
        lp = s2 + a2 * s1 + a3 * w;
        s1 = 2.0 * bp - s1;
        s2 = 2.0 * lp - s2;
    }
};

// The transient path's band split at one crossover: four sections with the
// dampings of an eighth-order Butterworth filter each take the input; the
// last forms low = lp + k bp / 2 and high = x - low, so low + high = x.
struct BandSplit
{
    static constexpr double kDampings[4] = {1.961570557359481, 1.6629392161293661, 1.1111404699115273,
                                            0.3901806513004682};
    StateVariableSection sections[4];

    void Set(double crossoverHz, double rate)
    {
        const double m = std::tan(M_PI * crossoverHz / rate);
        for (int i = 0; i < 4; ++i)
            sections[i].Set(kDampings[i], m);
    }
    void Clear()
    {
        for (StateVariableSection& s : sections)
            s.Clear();
    }
    void Process(double x, double& low, double& high)
    {
        for (StateVariableSection& s : sections)
            s.Process(x);
        const StateVariableSection& last = sections[3];
        low = last.lp + 0.5 * last.k * last.bp;
        high = x - low;
    }
};
} // namespace Expressor
