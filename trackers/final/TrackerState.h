#pragma once

#include "trackers/base/SpectralPeak.h"
#include "trackers/final/FixedList.h"
#include "trackers/final/Hypothesis.h"
#include "trackers/final/SpectralMeasures.h"

#include <algorithm>
#include <atomic>

// The chain of one note: its peaks, highest frequency first (at most one per
// peak of a list, the anchor never).
using HarmonicChain = FixedList<SpectralPeak, kFinalMediumPeaks>;

// What the cello and violin note stage keeps or shares between the steps of
// a hop and from hop to hop. Per-note tables are indexed by MIDI note 0..127
// (only 28..127 are ever filled) and rebuilt every hop; the path maps, the
// leaky chain counts and the level indicator carry over.
//
// Written only by the hop (under the stage's hop gate); the level indicator
// is also read from the render thread, as one atomic word.
struct TrackerState
{
    static constexpr int kNotes = 128;

    float chainScore[kNotes] = {};
    float strength[kNotes] = {};  // chain score x sqrt(frequency)
    float frequency[kNotes] = {}; // refined fundamental in Hz

    PathMap twoHopsBack, oneHopBack, lastHop;
    // The full score of the best path of the hop that wrote lastHop: a live
    // entry's full score is pathBase + its score. Only compared with paths
    // that start from nothing (non-live entries).
    double pathBase = 0.0;

    std::atomic<float> levelIndicator{0.0f}; // half the largest chain score of the last hop
    float leakyChainCount[kNotes] = {};      // chain peaks this hop + 0.5 x the previous count
    HarmonicChain chainPeaks[kNotes];

    // Start of a hop: the per-note tables and chains empty.
    void ClearHopTables()
    {
        std::fill(std::begin(chainScore), std::end(chainScore), 0.0f);
        std::fill(std::begin(strength), std::end(strength), 0.0f);
        std::fill(std::begin(frequency), std::end(frequency), 0.0f);
        for (HarmonicChain& chain : chainPeaks)
            chain.clear();
    }
};
