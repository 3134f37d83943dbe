#pragma once

#include <cstdint>

#include "core/StringTuning.h"
#include "recognition/NoteHypothesis.h"

struct SpectrumFrame;
struct TemporalTracking;

// State of the explain-away search, kept from hop to hop by the polyphonic
// recogniser: the hypotheses of the previous hop and the hop counter.
class NonRealTimeFilter
{
public:
    static constexpr int kSeedAgeLimit = 2;
    static constexpr float kPeakFactor = 2.0f;

    NonRealTimeFilter(TemporalTracking* history, const StringTuning& tuning);
    virtual ~NonRealTimeFilter() = default;

    // Back to the state after construction: one empty hypothesis with score 1.
    void Reset();

    TemporalTracking* history;
    HypothesisList hypotheses;
    int32_t hopCounter = 0;
    SpectrumFrame* frame = nullptr;
    StringTuning tuning;
};
