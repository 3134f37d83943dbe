#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/hex/HexTrackerModule.h"
#include "trackers/modules/Tonvik2Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using trackertest::Pluck;
using trackertest::TrackerAPI;

namespace
{
// A tracker as the rack holds it, fed with a pluck in 128-frame blocks.
struct Case
{
    std::string name;
    std::function<std::unique_ptr<ThreadedOndrelModule>(TrackerAPI&)> make;
    // Fills the block the module's input kind wants with the signal from position on.
    std::function<void(SignalBlock&, const trackertest::Signal&, int64_t)> fill;
    // What the module's paint pass does to free what the analysis let go.
    std::function<void(ThreadedOndrelModule&)> collect;
};

void FillHex(SignalBlock& block, const trackertest::Signal& signal, int64_t position)
{
    block.frames = 128;
    auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
    for (int c = 0; c < 8; ++c)
    {
        float* out = (c % 2) == 0 ? buses->bus[c / 2].left : buses->bus[c / 2].right;
        for (int i = 0; i < 128; ++i)
            out[i] = signal(position + i);
    }
}

const Case kCases[] = {
    {"Tonvik 3",
     [](TrackerAPI& api) -> std::unique_ptr<ThreadedOndrelModule> {
         return std::make_unique<Tonvik2Module>(api, 10, false, LoadData{});
     },
     [](SignalBlock& block, const trackertest::Signal& signal, int64_t position) {
         trackertest::FillMono(block, signal, position, 128);
     },
     [](ThreadedOndrelModule& module) { static_cast<Tonvik2Module&>(module).CollectRetired(); }},
    {"Tonvik 3 HEX",
     [](TrackerAPI& api) -> std::unique_ptr<ThreadedOndrelModule> { return std::make_unique<HexTrackerModule>(api); },
     FillHex, [](ThreadedOndrelModule& module) { static_cast<HexTrackerModule&>(module).CollectRetired(); }},
};

struct Counts
{
    int64_t allocations = 0;
    int64_t frees = 0;
};

// Runs blocks through the module's audio pass on a thread of its own (the
// audio thread; the hops run inline there) and counts what it allocated and
// freed.
Counts FeedOnAudioThread(const Case& c, ThreadedOndrelModule& module, SignalBlock& block, int64_t& position, int blocks)
{
    const trackertest::Signal signal = Pluck(45.0, 0.3, 44100.0);
    Counts counts;
    std::thread audio([&] {
        OndrelFrame input;
        tonvik::test::ScopedAllocationCount count;
        for (int b = 0; b < blocks; ++b)
        {
            c.fill(block, signal, position);
            position += 128;
            module.ProcessAudioFrame(block, &input);
        }
        counts.allocations = count.Allocations();
        counts.frees = count.Frees();
    });
    audio.join();
    return counts;
}

int64_t FreesOfCollect(const Case& c, ThreadedOndrelModule& module)
{
    tonvik::test::ScopedAllocationCount count;
    c.collect(module);
    return count.Frees();
}
} // namespace

TEST(TrackerRateChange, InlineTrackersTakeUpANewRateWithoutAllocatingOrFreeingOnTheAudioThread)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TrackerAPI api;
        auto module = c.make(api);
        SignalBlock block{128};
        block.Reserve();
        int64_t position = 0;

        module->Prepare(false, 44100, 128);
        FeedOnAudioThread(c, *module, block, position, 8);
        ASSERT_FALSE(module->IsThreaded());
        FreesOfCollect(c, *module);

        module->Prepare(false, 48000, 128); // the rate change, from the message thread
        // Nothing is let go before the analysis takes the new one up.
        EXPECT_EQ(FreesOfCollect(c, *module), 0);

        const Counts audio = FeedOnAudioThread(c, *module, block, position, 8);
        EXPECT_EQ(audio.allocations, 0);
        EXPECT_EQ(audio.frees, 0);

        // The analysis for 44.1 kHz (buffers, FFT plans) goes on the collecting thread.
        EXPECT_GT(FreesOfCollect(c, *module), 3);
        EXPECT_EQ(FreesOfCollect(c, *module), 0);
    }
}
