#pragma once

#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OutPointerFilter.h"

#include <cstddef>
#include <cstdint>

// One channel of a time-based effect: a small filter graph between a pointer
// input filter and a pointer output filter, so that Run can push one channel
// of a block through it by pointing the two end filters at the caller's
// arrays. The graph keeps its state (line contents, noise position, filter
// memories) from one Run to the next.
//
// Build makes the graph for one sample rate and allocates; it runs before
// the unit is handed to the audio thread (ATKEffect builds whole unit sets
// off the audio thread). Prime sizes every sample array for the longest
// block, so that Run allocates nothing afterwards. Clear brings the graph
// back to silence without allocating.
//
// Threads: Build and Prime on the building thread before the unit is shared;
// then Run, Clear and the owner's settings on the audio thread only.
class ATKMonoUnit
{
public:
    static constexpr std::size_t kMaxFrames = 256;

    ATKMonoUnit();
    virtual ~ATKMonoUnit();
    ATKMonoUnit(const ATKMonoUnit&) = delete;
    ATKMonoUnit& operator=(const ATKMonoUnit&) = delete;

    virtual void Build(int32_t sampleRate) = 0;
    virtual void Clear() = 0;

    // Sizes the sample arrays of the whole graph for kMaxFrames without
    // running its DSP (no state changes). A unit whose filters grow arrays of
    // their own in a pass adds a real pass.
    virtual void Prime();
    // n samples of source through the graph into destination (n at most
    // kMaxFrames for a run that allocates nothing).
    void Run(const float* source, float* destination, std::size_t n);

    ATK::InPointerFilter<float> input{1, false};
    ATK::OutPointerFilter<float> output{1, false};
};
