#pragma once

#include "instruments/filters/VAOnePoleFilter.h"

// A four-pole Moog ladder in virtual-analogue form: four trapezoidal one-pole
// stages in series and a global feedback loop solved without a unit delay.
// A five-tap output mix turns the same ladder into a low-, band- or high-pass
// of two or four poles, and an optional tanh stage saturates the output.
//
// The coefficients come from a polynomial in pi fc / fs instead of tan, cheap
// enough to update every few samples; the polynomial is evaluated at pi fc/fs,
// so at low cutoffs the audible corner lies about pi times above fc.
// UpdateCoefficients does nothing while the cutoff equals the last one and no
// resonance modulation is set; SetResonance forces the next update.
//
// Threads: the owner's (the audio thread in every use); nothing allocates.
class VALadderFilter
{
public:
    enum Type
    {
        kLowPass4 = 0,
        kLowPass2 = 1,
        kBandPass4 = 2,
        kBandPass2 = 3,
        kHighPass4 = 4,
        kHighPass2 = 5,
    };

    // The highest feedback gain (self-oscillation of the four-pole ladder).
    static constexpr double kMaxFeedback = 3.88;

    // resonance 0..1 sets the feedback base 3.88 x resonance.
    void SetResonance(double resonance);
    // Clears the stage memories and their feedback inputs.
    void Reset();
    // Recomputes the coefficients for cutoff at sampleRate (see above).
    void UpdateCoefficients();
    double ProcessSample(double x);

    // Sets the rate of the ladder and of its stages.
    void SetSampleRate(double rate);

    VAOnePoleFilter stage1, stage2, stage3, stage4;
    int filterType = kLowPass4;
    double lastCutoff = -1.0; // -1 forces the next update
    double resonanceBase = 0.0;
    double k = 0.0; // effective feedback gain
    double gamma4 = 0.0;
    double alpha0 = 1.0;
    double mixA = 0.0, mixB = 0.0, mixC = 0.0, mixD = 0.0, mixE = 1.0;
    double cutoff = 1000.0; // Hz
    double resonanceMod = 0.0;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    // The saturation amount is saturationOffset + 2 saturation: none up to
    // 0.01, a blend with tanh(3.5 y) below 1, tanh(3.5 s y) from 1.
    double saturationOffset = 0.0;
    double saturation = 0.0;
};
