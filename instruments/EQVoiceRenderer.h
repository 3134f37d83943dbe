#pragma once

#include "core/OndrelFrame.h"
#include "instruments/BaseMOD.h"

#include <cstdint>

// Follows harmonics 1 to 11 of one note in the input of a MOD instrument's
// renderer bank. Per sample it band-passes the input at each harmonic
// (state-variable sections tuned by Update) and takes the same bands out of
// the chained signal that goes on to the next renderer; how much of each
// harmonic is taken (the extraction) climbs from 0.01 to 1 over the owner's
// renderer time while the note is held, crossfading with a quarter sine so
// the power stays. Once released the hold levels climb back to 1 and the
// renderer reports finished.
//
// voice is the renderer's copy of its note; its 11 partial amplitudes are the
// band peaks of the current block (the bank clears and raises them).
//
// Threads: audio thread only (inside the owner's block); allocates nothing.
class EQVoiceRenderer : public OndrelFrame::VoiceRenderer
{
public:
    static constexpr int kHarmonics = 11;

    // One state-variable section: its states and coefficients.
    struct Section
    {
        double ic1 = 0.0, ic2 = 0.0;
        double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
        // One step on u; returns the band-pass output k y1.
        double Step(double u);
    };

    EQVoiceRenderer(BaseMOD::RendererBank& bank, BaseMOD& owner);
    ~EQVoiceRenderer() override;

    // Back to the state of a new renderer (the bank reuses spare ones).
    void Reset();

    void Start() override;
    double GetLevel() override;
    // Tunes the sections to the voice's newest pitch (their states stay) and
    // copies the context's harmonic gains; nothing without a context.
    void Update(const FrameVoice& voice, const OndrelFrame* context) override;
    // out[1..11]: harmonic bands times gain and extraction; chainedOut: the
    // chained input with the extracted parts taken out. Always true.
    bool GenerateSample(const FrameVoice& voice, int phase, double input, double chained, double* out,
                        double& chainedOut) override;
    bool ProcessSample(const FrameVoice& voice, int phase, double input, double chain, double& tonalOut,
                       double& chainOut) override;
    void Release() override;
    bool IsFinished() override;
    int32_t GetReleaseTime() override;

    double Extraction(int harmonic) const { return extraction[harmonic]; }
    double HoldLevel(int harmonic) const { return holdLevel[harmonic]; }
    const Section& InputBand(int harmonic) const { return inputBands[harmonic - 1]; }

    FrameVoice voice;
    BaseMOD::RendererBank* bank;
    BaseMOD* owner;

private:
    static constexpr double kPi = 3.14159265358979323846;

    int32_t samplesRendered = 0;
    int32_t releaseTime = 0;
    bool finished = false;
    Section inputBands[kHarmonics];
    Section chainBands[kHarmonics];
    double holdLevel[12];
    double extraction[12];
    float gains[kHarmonics];
    // sin and cos of extraction x pi / 2, as of extraction crossfadeAt.
    double crossfadeAt[12];
    double crossfadeIn[12];
    double crossfadeOut[12];
};
