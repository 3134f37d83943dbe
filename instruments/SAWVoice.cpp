/*
 * Builds each sample from a single phase that goes from 0 to 1 over 2^32 cycles; multiplied by
 * wrap it gives the cycle count x, from which the seven saws take their fractional parts. NextRaw
 * moves the phase on once per call, so it must run exactly once per sample, as RenderSample does.
 * The filter there uses the coefficients last set by UpdateParameters.
 */
#include "instruments/SAWVoice.h"

#include <cmath>

namespace
{
constexpr double kSawPi = 3.14159265358979323846;
constexpr float kSawDamping = 0.70710677f; // sqrt(1/2) in single precision
// The speed factors of the six saws on the oscillator position.
constexpr double kSawSpeeds[SAWVoice::kSaws] = {1.05, 1.07, 1.23, 1.13, 1.19, 1.17};

double SawFraction(double v)
{
    return v - std::floor(v);
}
} // namespace

SAWVoice::SAWVoice() = default;
SAWVoice::~SAWVoice() = default;

double SAWVoice::UpdateParameters(const FrameVoice&, double time, int, int, float, float, float, float)
{
    // A time of 0 gives a1 = 1 and a2 = a3 = 0, so states at zero stay at zero and nothing is
    // subtracted from the raw sum.
    const double g = std::tan(kSawPi * static_cast<double>(static_cast<float>(time)));
    k = static_cast<double>(kSawDamping);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    return static_cast<double>(kSawDamping);
}

void SAWVoice::Saws(double position, double x, double m, double out[kSaws])
{
    // The detune terms grow with x, so at a steady m each is a fixed frequency ratio. With m =
    // 0.0675, d1 = 5 m x / 256 shifts a saw by 0.13 %, d2 = m x / 16 by 0.42 % and d3 = 7 m x / 64
    // by 0.74 %.
    const double e = 4.0 * m * x;
    const double d1 = (m * x + e) / 256.0;
    const double d2 = e / 64.0;
    const double d3 = (8.0 * e - e) / 256.0;
    const double detune[kSaws] = {d1, -d1, -d2, d2, -d3, d3};
    for (int i = 0; i < kSaws; ++i)
        out[i] = SawFraction(kSawSpeeds[i] * position + kOffsets[i] + x + detune[i]);
}

float SAWVoice::NextRaw(double frequency, double amount)
{
    phase = SawFraction(phase + frequency / wrap);
    const double x = wrap * phase;
    double saws[kSaws];
    Saws(phase, x, amount, saws);
    const double sum = saws[0] + saws[1] + saws[2] + saws[3] + saws[4] + saws[5];
    // Each of the six saws weighs 0.25 and the fundamental 0.125.
    return static_cast<float>(2.0 * (SawFraction(x) / 16.0 + sum / 8.0) - 1.0);
}

void SAWVoice::RenderSample(float out[2], double frequency, double amount)
{
    const double raw = NextRaw(frequency, amount);
    const double y3 = raw - ic2;
    const double y1 = a1 * ic1 + a2 * y3;
    const double y2 = ic2 + a2 * ic1 + a3 * y3;
    ic1 = 2.0 * y1 - ic1;
    ic2 = 2.0 * y2 - ic2;
    const float y = static_cast<float>(raw - k * y1 - y2);
    out[0] = y;
    out[1] = y;
}

int SAWVoice::Render(const FrameVoice*, SignalBlock::StereoArea&, const float*, const float*, int)
{
    return 0;
}
