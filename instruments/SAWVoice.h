#pragma once

#include "instruments/BaseMOD.h"

// The voice of the saw instrument (PolySawMOD): six slightly detuned
// sawtooth waves plus one at the fundamental, sample by sample, through an
// open state-variable high-pass. The detune spread grows with the amount the
// instrument hands in (0.135 x AMP); at amount 0 all six run at the voice
// frequency, offset by 0.1, 0.3, 0.29, 0.37, 0.5 and 0.23 cycles. The raw
// sum lies in [-1, 0.625) with a mean of about -0.19, which the open filter
// keeps. Render does nothing: the base's amplitude and cutoff buffers are
// not applied to this voice.
//
// Threads: made and run on the audio thread by BaseMOD; allocates nothing.
class SAWVoice : public BaseMOD::GeneratorVoice
{
public:
    static constexpr int kSaws = 6;
    // The phase offsets of the six saws, in cycles.
    static constexpr double kOffsets[kSaws] = {0.1, 0.3, 0.29, 0.37, 0.5, 0.23};

    SAWVoice();
    ~SAWVoice() override;

    // g = tan(pi time) (time in single precision), k = sqrt(1/2): time 0
    // opens the filter (its input passes unchanged). Returns sqrt(1/2).
    double UpdateParameters(const FrameVoice& voice, double time, int a, int b, float strike, float pressure,
                            float brightness, float glide) override;
    // One sample at frequency (cycles per sample) and amount, the same on both sides.
    void RenderSample(float out[2], double frequency, double amount) override;
    int Render(const FrameVoice* voice, SignalBlock::StereoArea& block, const float* amplitude, const float* cutoff,
               int n) override;

    // Moves the oscillator on by one sample and returns the raw sum (before
    // the filter), rounded to single precision.
    float NextRaw(double frequency, double amount);
    // The six saws at oscillator position phase (a fraction of the wrap) and
    // cycle count x with spread m.
    static void Saws(double phase, double x, double m, double out[kSaws]);

    double phase = 0.0;
    double wrap = 4294967296.0;
    double ic1 = 0.0, ic2 = 0.0;
    double a1 = 0.9890819024595734;
    double a2 = 0.07057957982888777;
    double a3 = 0.005036465712732974;
    double k = 0.0833333358168602;
};
