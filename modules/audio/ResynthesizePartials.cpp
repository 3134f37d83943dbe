/*
 * Adds up a bank of cosine oscillators to turn one frame of spectral partials into a block of
 * samples. For each partial, ResynthesizePartials takes the phase change since the last frame, has
 * UnwrapPhaseAdvance pick the whole-turn alternative that fits the partial's frequency, and adds
 * the resulting cosine to the output. The phases and amplitudes left in the state are where the
 * next call starts, so successive frames of one sound must come in order and with the same state.
 */
#include "modules/audio/ResynthesizePartials.h"

#include <cmath>

namespace
{
constexpr double kWholeTurn = 6.283185307179586;
// 2 pi x 256: a tone's advance over one hop is this / (44100 / f).
constexpr double kTurnsPerHop = 1608.495438637974;
constexpr float kAssumedRate = 44100.0f;
constexpr int kHop = 256;
constexpr float kPerSample = 0.00390625f; // 1 / 256
constexpr double kSilent = 0.0001;

// Relative error of an advance: 0 when it equals expected. It divides by expected, which therefore
// must not be zero.
double Distance(float advance, float expected)
{
    return std::fabs(static_cast<double>(advance) / static_cast<double>(expected) - 1.0);
}
} // namespace

float UnwrapPhaseAdvance(float measured, float frequency)
{
    const float f = frequency > 1.0f ? frequency : 1.0f;
    // At 440 Hz this is about 16.05 radians. A measured 3.0 then climbs through 9.28 to 15.57 and
    // stops, because 21.85 would be farther away.
    const float expected = static_cast<float>(kTurnsPerHop / static_cast<double>(kAssumedRate / f));
    float d = measured;
    // The strict comparison ends the loop on a tie, on NaN and once a further turn no longer
    // changes the float.
    for (float up = static_cast<float>(d + kWholeTurn); Distance(up, expected) < Distance(d, expected);
         up = static_cast<float>(d + kWholeTurn))
        d = up;
    for (float down = static_cast<float>(d - kWholeTurn); Distance(down, expected) < Distance(d, expected);
         down = static_cast<float>(d - kWholeTurn))
        d = down;
    return d;
}

void ResynthesizePartials(const SignalBlock::SplitArea& frame, float pitchFactor, ResynthesisState& state, float* out)
{
    for (int n = 0; n < kHop; ++n)
        out[n] = 0.0f;
    const float* frequencies = frame.part[0];
    const float* phases = frame.part[1];
    const float* magnitudes = frame.part[2];
    for (int j = 1; j < ResynthesisState::kPartials; ++j)
    {
        const float v = state.previousPhase[j];
        float& oscillator = state.oscillatorPhase[j];
        if (static_cast<double>(magnitudes[j]) < kSilent)
            oscillator = v;
        const float d = UnwrapPhaseAdvance(phases[j] - v, frequencies[j]);
        const float omega = d * kPerSample * pitchFactor;

        const double target = (j % 2 == 1) ? magnitudes[j] : -magnitudes[j];
        const double from = state.previousAmplitude[j];
        const double step = (target - from) * static_cast<double>(kPerSample) * static_cast<double>(pitchFactor);
        for (int n = 0; n < kHop; ++n)
        {
            const float phi = oscillator + static_cast<float>(n) * omega;
            const double amplitude = from + static_cast<double>(n + 1) * step;
            out[n] = static_cast<float>(static_cast<double>(out[n]) - amplitude * static_cast<double>(std::cos(phi)));
        }

        // Equals 256 steps of omega, so sample 0 of the next block continues the cosine where this
        // one stopped.
        oscillator = oscillator + d * pitchFactor;
        while (static_cast<double>(oscillator) > kWholeTurn)
        {
            const float next = static_cast<float>(oscillator - kWholeTurn);
            if (!(next < oscillator))
            {
                // So large that a turn is below a float step: no loop could end.
                oscillator = static_cast<float>(std::fmod(static_cast<double>(oscillator), kWholeTurn));
                break;
            }
            oscillator = next;
        }
        state.previousPhase[j] = phases[j];
        state.previousAmplitude[j] = static_cast<float>(target);
    }
}
