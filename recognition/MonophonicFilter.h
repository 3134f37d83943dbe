#pragma once

#include <cstdint>

#include "core/NoteMask.h"
#include "recognition/NoteHypothesis.h"

struct SpectrumFrame;

// The monophonic recogniser's hypothesis history: one short list of note-set
// hypotheses per hop, for the last 100 hops. Each hop grows at most three
// hypotheses from the best one of the previous hop: drop everything, keep what
// did not fade, or switch to the hop's strongest candidate.
class MonophonicFilter
{
public:
    static constexpr int kHistoryLists = 100;
    static constexpr float kFadeRatio = 0.4f;
    static constexpr float kNeighbourFactor = 0.5f;

    MonophonicFilter();
    virtual ~MonophonicFilter() = default;

    // One hop: a new list from the newest one's best record.
    void Step(SpectrumFrame& hopFrame, const float* riseRatio, bool belowGate);

    // Best record of the newest list (the first of equal scores): its mask,
    // and its ages by MIDI note into ages[28..91].
    NoteMask PickResult(uint8_t ages[92]) const;

    // Notes of 28..91 that fade this hop: a rise ratio below 0.4, or a harmonic
    // sum below half that of a semitone neighbour.
    static NoteMask FadedNotes(const SpectrumFrame& frame, const float* riseRatio);

    const MonoHypothesisList& Newest() const { return listHistory[writeIndex]; }

    MonoHypothesisList listHistory[kHistoryLists];
    int32_t writeIndex = 0;
    int32_t hopCounter = 0;
    SpectrumFrame* frame = nullptr;

private:
    void ExtendSeed(MonoHypothesisList& list, const NoteHypothesis& seed, NoteMask faded, bool belowGate);
};
