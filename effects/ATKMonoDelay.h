#pragma once

#include "effects/ATKMonoUnit.h"
#include "effects/atk/UniversalFixedDelayLineFilter.h"

#include <cstdint>
#include <memory>

// The echo channel of "Delay": input -> fixed delay line -> output. Build
// makes a line of sampleRate + 100 samples (so any delay up to one second
// fits), empty, with the line's construction settings (delay 100, blend 0,
// feedback 0, feedforward 1); the owner sets delay and gains afterwards.
// Threads: as every ATKMonoUnit.
class ATKMonoDelay : public ATKMonoUnit
{
public:
    ATKMonoDelay();
    ~ATKMonoDelay() override;

    void Build(int32_t sampleRate) override;
    // Empties the line (index 0); allocates nothing.
    void Clear() override;

    // The line's size in samples (0 before Build): delays must stay below it.
    int64_t GetLineSize() const { return lineSize; }

    std::unique_ptr<ATK::UniversalFixedDelayLineFilter<float>> delayLine;

private:
    int64_t lineSize = 0;
};
