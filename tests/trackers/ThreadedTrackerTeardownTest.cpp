// Every threaded tracker of the rack, destroyed while its tracking thread is
// in the middle of a hop: the thread must be stopped before any part of the
// module goes, its most derived part included (ThreadSanitizer reports a
// virtual call into a half-destroyed module otherwise; make test-tsan runs
// this program).
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/bass/Dunmor2Module.h"
#include "trackers/hex/HexTrackerModule.h"
#include "trackers/modules/Sorrin1Module.h"
#include "trackers/modules/Tonvik2Module.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using trackertest::TrackerAPI;

namespace
{
struct Case
{
    std::string name;
    std::function<std::unique_ptr<ThreadedOndrelModule>(TrackerAPI&)> make;
};

const Case kCases[] = {
    {"Arvane 3",
     [](TrackerAPI& api) -> std::unique_ptr<ThreadedOndrelModule> {
         return std::make_unique<Sorrin1Module>(api, true);
     }},
    {"Tonvik 3",
     [](TrackerAPI& api) -> std::unique_ptr<ThreadedOndrelModule> {
         return std::make_unique<Tonvik2Module>(api, 10, true, LoadData{});
     }},
    {"Dunmor 2",
     [](TrackerAPI& api) -> std::unique_ptr<ThreadedOndrelModule> {
         return std::make_unique<Dunmor2Module>(api, true);
     }},
    // The hex tracker has no forced threading: the API's answer switches it on.
    {"Tonvik 3 HEX",
     [](TrackerAPI& api) -> std::unique_ptr<ThreadedOndrelModule> { return std::make_unique<HexTrackerModule>(api); }},
};

// A pluck in 128-frame blocks of the module's input kind.
void Feed(ThreadedOndrelModule& module, SignalBlock& block, int blocks)
{
    const trackertest::Signal signal = trackertest::Pluck(45.0, 0.3, 44100.0);
    OndrelFrame input;
    for (int b = 0; b < blocks; ++b)
    {
        const int64_t position = int64_t(b) * 128;
        block.frames = 128;
        if (module.GetChannels() == 8)
        {
            auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
            for (int c = 0; c < 8; ++c)
            {
                float* out = (c % 2) == 0 ? buses->bus[c / 2].left : buses->bus[c / 2].right;
                for (int i = 0; i < 128; ++i)
                    out[i] = signal(position + i);
            }
        }
        else
            trackertest::FillMono(block, signal, position, 128);
        module.ProcessAudioFrame(block, &input);
    }
}
} // namespace

TEST(ThreadedTrackerTeardown, EveryThreadedTrackerStopsItsThreadBeforeItsPartsGo)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round)
        {
            TrackerAPI api;
            api.multiThreaded = true;
            auto module = c.make(api);
            module->Prepare(false, 44100, 128);
            SignalBlock block{128};
            block.Reserve();
            // The first hops wait for the thread; the last ones are still
            // queued or under way when the module goes.
            Feed(*module, block, 24);
            ASSERT_TRUE(trackertest::WaitFor([&] { return module->IsThreaded(); }));
            ASSERT_TRUE(module->IsTrackingThreadRunning());
            Feed(*module, block, 24);
            module.reset();
        }
    }
}
