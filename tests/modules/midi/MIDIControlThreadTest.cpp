// The MIDI control module's MIDI FIFO under load: two input threads push
// while the audio thread drains; a full FIFO gives up its oldest messages;
// a block allocates nothing but the text of a patch load.
#include "MIDIControlTestSupport.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace controltest;

namespace
{
TEST(MIDIControlThreads, TwoInputsAndTheAudioThreadNeverTearOrReorderMessages)
{
    // Together the inputs send fewer messages than the FIFO holds, so none
    // may be lost however late the blocks run (a full FIFO is the next test).
    constexpr int kClimb = 90;
    Rig rig;
    std::atomic<int> running{2};
    auto input = [&](int controller) {
        for (int v = 0; v < kClimb; ++v)
        {
            rig.Play(Cc(controller, v));
            if (v % 8 == 0)
                std::this_thread::yield();
        }
        --running;
    };
    std::thread a(input, 21), b(input, 22);
    std::vector<float> seen21, seen22;
    while (running.load() > 0)
    {
        rig.Block();
        seen21.push_back(rig.Newest(21));
        seen22.push_back(rig.Newest(22));
    }
    a.join();
    b.join();
    rig.Block();
    seen21.push_back(rig.Newest(21));
    seen22.push_back(rig.Newest(22));
    EXPECT_EQ(rig.module->processor->GetDroppedMessages(), 0);
    for (int c = 0; c < 128; ++c)
    {
        if (c != 21 && c != 22)
        {
            ASSERT_FLOAT_EQ(rig.Newest(c), 0.0f) << "nothing from nowhere: controller " << c;
        }
    }
    for (const auto* seen : {&seen21, &seen22})
    {
        EXPECT_FLOAT_EQ(seen->back(), (kClimb - 1) / 127.0f) << "the last value sent arrives";
        for (size_t i = 0; i < seen->size(); ++i)
        {
            const float steps = (*seen)[i] * 127.0f;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << "a whole controller value";
            if (i > 0)
            {
                EXPECT_GE((*seen)[i], (*seen)[i - 1]) << "in the order sent";
            }
        }
    }
}

TEST(MIDIControlThreads, AFullFifoKeepsTheNewest200Messages)
{
    Rig rig;
    for (int i = 0; i < 300; ++i)
        rig.Play(Cc(20 + i / 100, i % 100));
    EXPECT_EQ(rig.module->processor->GetDroppedMessages(), 100);
    rig.Block();
    EXPECT_FLOAT_EQ(rig.Newest(20), 0.0f) << "controller 20's messages were the oldest";
    EXPECT_FLOAT_EQ(rig.Newest(21), 99.0f / 127.0f);
    EXPECT_FLOAT_EQ(rig.Newest(22), 99.0f / 127.0f);
    EXPECT_FALSE(rig.module->processor->PushMessage(juce::MidiMessage::noteOn(1, 60, juce::uint8(100))))
        << "notes are not for this module";
}

TEST(MIDIControlThreads, ABlockAllocatesNothingButTheTextOfAPatchLoad)
{
    Rig rig;
    rig.Play(Cc(15, 127));
    rig.Block();
    {
        tonvik::test::ScopedAllocationCount count;
        for (int b = 0; b < 100; ++b)
        {
            rig.module->processor->PushMessage(Cc(7, b));
            rig.rack.controllers.push_back(8, b);
            rig.Block();
        }
        EXPECT_EQ(count.Allocations(), 0);
    }
}
} // namespace
