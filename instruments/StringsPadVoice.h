#pragma once

#include "instruments/PadDownsampler.h"
#include "instruments/StringsModule.h"
#include "instruments/filters/VALadderFilter.h"

// The voice of one Test Synth note: reads its note's pad table (notes below
// 28 and above 91 read the table of 28 or 91, transposed) at four times the
// rate, the right channel 100,000 samples later in the same table; each
// channel goes through a saturating ladder low-pass (cutoff from BRIGHTNESS,
// never below half the note's frequency) and a decimator back to the rate.
// The first block of a note fades in over a quarter period (256 samples for
// periods of 1,028 samples and more).
//
// Threads: made and played on the audio thread (BaseMOD); allocates nothing
// after construction.
class StringsModule::PadVoice : public BaseMOD::GeneratorVoice
{
public:
    static constexpr double kStartPosition = 1330.0;
    static constexpr int kRightOffset = 100000;
    static constexpr double kLadderCutoff = 500.0;
    static constexpr double kLadderResonance = 0.25;
    static constexpr float kOutputGain = 0.3f;

    PadVoice(const StringsModule& owner, const FrameVoice& voice);

    double UpdateParameters(const FrameVoice& voice, double time, int a, int b, float strike, float pressure,
                            float brightness, float glide) override;
    void RenderSample(float out[2], double frequency, double amount) override;
    int Render(const FrameVoice* voice, SignalBlock::StereoArea& block, const float* amplitude, const float* cutoff,
               int n) override;

    int TableNote() const { return tableNote; }
    double Step() const { return step; }
    double Position() const { return position; }
    // Where the next block reads the left channel (the right reads
    // kRightOffset later).
    void SetPosition(double table) { position = table; }
    // The fade-in length of a first block at rate for a note of frequency f0.
    static int FadeLength(double rate, double f0);

private:
    void SetLadderRate(double rate);
    void RenderChannel(VALadderFilter& ladder, PadDownsampler& decimator, const float* input, float* output, double f0,
                       const float* brightness, int count);

    const StringsModule& owner;
    PadDownsampler decimatorL, decimatorR;
    VALadderFilter ladderL, ladderR;
    double position = kStartPosition;
    int tableNote = kLowestNote;
    double step = 1.0;
    double ladderRate = 0.0; // the playing rate the ladders are set for
};
