#pragma once

#include "core/SignalBlock.h"
#include "engine/ResonatorBank.h"

#include <memory>

struct OndrelFrame;

// The transient/tonal split of one chain: two resonator banks over 256
// logarithmically spaced bands (42 Hz to 16 kHz) find up to 128 sinusoidal
// partials per block and follow them as tracks; the tracks, after the
// split-input modules have worked on them, are resynthesised into audio.
// Made off the audio thread; Analyse and Resynthesize never allocate.
class SplitAnalyser
{
public:
    static constexpr int kTracks = 128;
    static constexpr int kBands = 256;
    static constexpr float kLowestHz = 42.0f;
    static constexpr float kHighestHz = 16000.0f;

    struct Track
    {
        float frequency = 0.0f; // Hz
        float amplitude = 0.0f;
    };

    SplitAnalyser();
    ~SplitAnalyser();
    SplitAnalyser(const SplitAnalyser&) = delete;
    SplitAnalyser& operator=(const SplitAnalyser&) = delete;

    void Prepare(double sampleRate);
    // Runs count samples through both banks and writes the tracks into the
    // split area: part 0 the frequencies, part 2 the amplitudes (entries 0 to
    // 127). With voices in frame, track frequencies within 20 Hz of a voice's
    // harmonic (1 to 11) are written as that harmonic.
    void Analyse(const float* samples, int count, const OndrelFrame* frame, SignalBlock::SplitArea& split);
    // Adds the partials of split (Hz in part 0, amplitudes in part 2) to the
    // count samples of mono, gliding each from its last amplitude.
    void Resynthesize(const SignalBlock::SplitArea& split, SignalBlock::MonoArea& mono);

    const Track& GetTrack(int i) const { return tracks[i]; }
    double GetCentre(int band) const { return centres[band]; }
    double GetSampleRate() const { return sampleRate; }
    // Counters for tests and meters: analyses and resyntheses since Prepare.
    int GetAnalyseCount() const { return analyses; }
    int GetResynthesizeCount() const { return resyntheses; }

    // Finds the track a peak at p Hz continues: among unclaimed tracks with
    // amplitude and frequency above 0 within a ratio of 1.02 or 20 Hz, the
    // nearest in frequency (first on ties); -1 when none.
    static int MatchTrack(const Track* tracks, const bool* claimed, int count, float p);

private:
    Track tracks[kTracks];
    double divisors1[kBands] = {};
    double divisors2[kBands] = {};
    double sampleRate = 0.0;
    std::unique_ptr<ResonatorBank> bank1, bank2;
    float lowest = kLowestHz;
    float highest = kHighestHz;
    float phases[kTracks] = {};
    float lastAmplitudes[kTracks] = {};
    double centres[kBands + 1] = {};
    int analyses = 0;
    int resyntheses = 0;
};
