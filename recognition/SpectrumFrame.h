#pragma once

#include <cstdint>
#include <vector>

// An entry of a candidate list.
struct NoteScore
{
    float score;
    int32_t note; // MIDI note
};

// The analysis record of one hop: spectra, peak regions, note salience,
// harmonic tables and candidate lists. Notes are indexed by MIDI note 0..91;
// the analysis fills 28..91.
struct SpectrumFrame
{
    static constexpr int kBins = 1024;
    static constexpr int kNotes = 92;
    static constexpr int kFirstNote = 28;
    static constexpr int kLastNote = 91;
    static constexpr int kHarmonics = 12;   // indexed by harmonic number 0..11, 0 unused
    static constexpr int kMaxRegions = 199; // peak regions kept per hop
    static constexpr int kRegionTable = 200;
    static constexpr float kUnreached = -10000.0f;

    float salience[kNotes];                  // best harmonic sum of a fundamental mapped to the note
    float fundamentalBin[kNotes];            // the fundamental (bins, quarter-bin grid) behind it; 0 for none
    float binHz;                             // bin width of the rate family
    int32_t harmonicBin[kNotes][kHarmonics]; // 0 = above the analysed range
    float harmonicAmp[kNotes][kHarmonics];
    float cappedAmp[kNotes][kHarmonics];
    float regionAmp[kNotes][kHarmonics];
    float noteEnergy[kNotes];
    float sharpened[kBins];     // peak-sharpened spectrum
    float magnitude[kBins];     // square root of the hop magnitudes
    int32_t regionOfBin[kBins]; // peak region holding the bin; 0 outside every kept region
    float masked[kBins];        // 1 for every bin of a masked region
    float envelope[kBins];      // smoothed spectral envelope of magnitude
    float harmonicSum[kNotes];
    float onsetStrength[kNotes];
    std::vector<NoteScore> candidates; // notes 28..91 by energy, highest first
    std::vector<NoteScore> accepted;   // candidates past the threshold and the validity test
    std::vector<int32_t> peakBins;     // ascending, at most 199
    std::vector<int32_t> regionStart;
    std::vector<int32_t> regionEnd; // exclusive
    int32_t firstValidNote;
    float peakTotal;
    int32_t testCache[3][kNotes];

    SpectrumFrame();

    // Returns the frame to its freshly built state while keeping the vectors'
    // capacity, so a recogniser can reuse one frame per hop without allocating.
    void Reset();

    int NumRegions() const { return static_cast<int>(peakBins.size()); }
};
