/*
 * Computes a four-stage ladder whose feedback is solved algebraically within the sample.
 * UpdateCoefficients turns cutoff, rate, resonance and type into stage gains and mix weights,
 * which ProcessSample uses until the next update. The stage memories carry the signal from call to
 * call, so one object serves one channel.
 */
#include "instruments/filters/VALadderFilter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr float kPiF = 3.14159265358979323846f;
// pi fc/fs -> g, close to tan below a quarter of the rate.
constexpr float kWarp1 = 3.1415927f;
constexpr float kWarp3 = 10.108047f;
constexpr float kWarp5 = 55.787388f;
constexpr float kSaturationDrive = 3.5f;

// At 0 Hz the stages settle to u, so the sum of the weights is the gain from u: 1 for the
// low-passes, 0 for the others, as in 4 - 8 + 4.
struct OutputMix
{
    double a, b, c, d, e;
};
// Weights of the ladder input and stages 1..4 per filter type.
constexpr OutputMix kMixes[6] = {
    {0, 0, 0, 0, 1}, {0, 0, 1, 0, 0}, {0, 0, 4, -8, 4}, {0, 2, -2, 0, 0}, {1, -4, 6, -4, 1}, {1, -2, 1, 0, 0},
};
} // namespace

void VALadderFilter::SetResonance(double resonance)
{
    resonanceBase = kMaxFeedback * resonance;
    lastCutoff = -1.0;
}

void VALadderFilter::Reset()
{
    for (VAOnePoleFilter* s : {&stage1, &stage2, &stage3, &stage4})
        s->Reset();
}

// Leaves the coefficients alone: at an unchanged cutoff without resonance modulation, lastCutoff
// must be set to -1 for the new rate to take effect.
void VALadderFilter::SetSampleRate(double rate)
{
    sampleRate = rate;
    samplePeriod = 1.0 / rate;
    for (VAOnePoleFilter* s : {&stage1, &stage2, &stage3, &stage4})
        s->sampleRate = rate;
}

void VALadderFilter::UpdateCoefficients()
{
    if (cutoff == lastCutoff && resonanceMod == 0.0)
        return;
    lastCutoff = cutoff;
    k = std::clamp(resonanceBase + 4.0 * resonanceMod, 0.0, kMaxFeedback);

    const float x = static_cast<float>(kPiF * cutoff / sampleRate);
    const float x2 = x * x;
    const double g = static_cast<double>(x * (kWarp1 + kWarp3 * x2 + kWarp5 * x2 * x2));
    const double G = g / (1.0 + g);
    stage1.alpha = stage2.alpha = stage3.alpha = stage4.alpha = G;
    // A stage's memory reaches y4 through the stages after it, each adding a factor G: g = 0.25
    // gives G = 0.2 and betas of 0.0064, 0.032, 0.16 and 0.8.
    stage1.beta = G * G * G / (1.0 + g);
    stage2.beta = G * G / (1.0 + g);
    stage3.beta = G / (1.0 + g);
    stage4.beta = 1.0 / (1.0 + g);
    gamma4 = G * G * G * G;
    alpha0 = 1.0 / (1.0 + k * gamma4);

    const OutputMix& m = kMixes[std::clamp(filterType, 0, 5)];
    mixA = m.a;
    mixB = m.b;
    mixC = m.c;
    mixD = m.d;
    mixE = m.e;
}

double VALadderFilter::ProcessSample(double x)
{
    // Has to be read before Process overwrites z1. With y4 = gamma4 u + sigma and u = x - k y4,
    // solving for u gives the next line.
    const double sigma =
        stage1.FeedbackOutput() + stage2.FeedbackOutput() + stage3.FeedbackOutput() + stage4.FeedbackOutput();
    const double u = (x - k * sigma) * alpha0;
    const double y1 = stage1.Process(u);
    const double y2 = stage2.Process(y1);
    const double y3 = stage3.Process(y2);
    const double y4 = stage4.Process(y3);
    double y = mixA * u + mixB * y1 + mixC * y2 + mixD * y3 + mixE * y4;

    const float s = std::max(0.0f, static_cast<float>(saturationOffset + 2.0 * saturation));
    // The saturation acts after the feedback loop and leaves the stage memories linear. Both
    // branches approach tanh(3.5 y) at s = 1, so the amount can cross 1 without a jump.
    if (s > 0.01f && s < 1.0f)
        y = (1.0 - s) * y + s * static_cast<double>(std::tanh(kSaturationDrive * static_cast<float>(y)));
    else if (s >= 1.0f)
        y = static_cast<double>(std::tanh(kSaturationDrive * s * static_cast<float>(y)));
    return y;
}
