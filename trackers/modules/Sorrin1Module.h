#pragma once

#include "trackers/modules/BaseTrackerModule.h"

// The cello and violin tracker of the rack ("Arvane 3"): a base tracker of
// the cello kind (30) over notes 36..100 until its range selector picks an
// instrument, running the two-note cello and violin stage. The rack builds it
// with the threading preference; the live track builds it unforced and
// prepares it with 256-frame blocks to re-track recordings.
class Sorrin1Module final : public BaseTrackerModule
{
public:
    static constexpr int kLowestNote = 36;
    static constexpr int kHighestNote = 100;

    Sorrin1Module(ModuleAPI& api, bool forcedThreading);
    // Stops the tracking thread before the base class's part goes.
    ~Sorrin1Module() override;
};
