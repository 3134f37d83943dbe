// The swell pedal: how fast each partial follows a new magnitude at a knob
// value, the silence floor, blocks it leaves alone, its (empty) state, its
// defaults and port, and no allocation per block.
#include "core/SignalBlock.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/StratumSwellModule.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using Swell = miditest::ModuleTest<StratumSwellModule>;

// A split block whose partial i has frequency[i] and magnitude m.
void Fill(SignalBlock& block, const float* frequencies, float m)
{
    // A block that is already split is refilled in place; only the first call converts it.
    // Partials from 128 on are not written here.
    SignalBlock::SplitArea* split = block.Split() != nullptr ? block.Split() : block.AsSplit(48000.0);
    for (int i = 0; i < StratumSwellModule::kBins; ++i)
    {
        // Part 0 holds the frequencies in Hz and part 2 the magnitudes.
        split->part[0][i] = frequencies[i];
        split->part[2][i] = m;
    }
}

// The tolerance is relative to the target, so a target of 0 would accept only an exact 0.
bool Within(float value, float target, float tolerance)
{
    return std::fabs(value - target) <= tolerance * std::fabs(target);
}

TEST_F(Swell, DefaultsPortKindAndSplitInput)
{
    auto m = Make();
    // The port table is read two statements below, so the ports have to be published first.
    apis.parent.Publish();
    // Parameter 1 alone starts fully up; the others start in the middle.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(float(m->modulations[i].Value()), i == 1 ? 1.0f : 0.5f) << i;
    EXPECT_EQ(apis.parent.ports[5][StratumSwellModule::kSwell], kPortValue);
    EXPECT_EQ(m->kind, kModuleKindStratumPedal);
    EXPECT_TRUE(m->UsesSplitInput());
    EXPECT_FALSE(m->IsMidiEffect());
}

TEST_F(Swell, KnobAtZeroReachesTheNewMagnitudeInOneBlock)
{
    auto m = Make();
    Set(*m, StratumSwellModule::kSwell, 0.0);
    float frequencies[128];
    // From 40 to 11470 Hz. With the knob at 0 the frequency drops out of the step formula, so all
    // the partials must behave alike.
    for (int i = 0; i < 128; ++i)
        frequencies[i] = 40.0f + 90.0f * float(i);
    SignalBlock block(128);
    OndrelFrame frame;
    // Within 1 % of each step.
    float previous = 0.0f;
    for (float target : {0.8f, 0.2f, 0.5f})
    {
        Fill(block, frequencies, target);
        EXPECT_EQ(m->ProcessAudioFrame(block, &frame), &frame);
        // Going from 0.8 to 0.2, for example, the output may be off by 0.006. The 1e-6 leaves room
        // for float rounding.
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR(block.Split()->part[2][i], target, 0.01f * std::fabs(target - previous) + 1e-6f) << i;
        previous = target;
    }
}

// At knob k a partial of F Hz comes within 1 % of a step in F k^2 10 + 1
// blocks, and not one block earlier.
TEST_F(Swell, APartialFollowsAStepInFTimesKSquaredTimesTenPlusOneBlocks)
{
    struct Case
    {
        double knob;
        float frequency;
    };
    // The first case needs 441 x 0.01 x 10 + 1 = 45.1, so 46 blocks; the fourth 12.37 x 10 + 1 =
    // 124.7, so 125.
    const Case cases[] = {{0.1, 441.0f}, {0.2, 33.3f}, {0.7, 2.5f}, {1.0, 12.37f}, {0.45, 97.0f}, {0.06, 1003.0f}};
    for (const Case& c : cases)
    {
        auto m = Make();
        float frequencies[128];
        for (float& f : frequencies)
            f = c.frequency;
        SignalBlock block(128);
        OndrelFrame frame;
        // Settle at 1.0 with the knob at 0, then step to 0.5 at the case's knob.
        Set(*m, StratumSwellModule::kSwell, 0.0);
        // At knob 0 each block leaves 1 % of the distance, so after three blocks from silence the
        // error is 0.01^3 = 1e-6, below the tolerance used later.
        for (int b = 0; b < 3; ++b)
        {
            Fill(block, frequencies, 1.0f);
            m->ProcessAudioFrame(block, &frame);
        }
        Set(*m, StratumSwellModule::kSwell, c.knob);
        // Read back from the module, so that the expected curve uses the knob value as the audio
        // side holds it.
        const double k = m->renderModulations[StratumSwellModule::kSwell].Value();
        const double steps = double(c.frequency) * k * k * 10.0 + 1.0;
        const int needed = int(std::ceil(steps));
        SCOPED_TRACE(::testing::Message() << "knob " << c.knob << " F " << c.frequency << " steps " << steps);
        for (int b = 1; b <= needed; ++b)
        {
            // Filled again for each block, because the module overwrites the magnitudes with its
            // smoothed output.
            Fill(block, frequencies, 0.5f);
            m->ProcessAudioFrame(block, &frame);
            // One partial stands for the rest, since they all have the same frequency.
            const float out = block.Split()->part[2][17];
            // The error left is 0.5 x 0.01^(b / steps): 1 % of the step after `needed` blocks.
            EXPECT_NEAR(out, 0.5 + 0.5 * std::pow(0.01, b / steps), 1e-5) << b;
            // Step and target are both 0.5, so Within's 1 % of the target is also 1 % of the step.
            // needed is rounded up, so one block earlier is still short of it.
            if (b == needed - 1)
            {
                EXPECT_FALSE(Within(out, 0.5f, 0.01f)) << out;
            }
            if (b == needed)
            {
                EXPECT_TRUE(Within(out, 0.5f, 0.01f + 1e-5f)) << out;
            }
        }
        // Partials beyond 127 are not the module's.
        EXPECT_EQ(block.Split()->part[2][128], 0.0f);
    }
}

TEST_F(Swell, AMagnitudeBelowMinus90DbZeroesThePartialAndItsMemory)
{
    auto m = Make();
    Set(*m, StratumSwellModule::kSwell, 0.5);
    float frequencies[128];
    for (float& f : frequencies)
        f = 200.0f;
    SignalBlock block(128);
    OndrelFrame frame;
    // 200 Hz at knob 0.5 takes 200 x 0.25 x 10 + 1 = 501 blocks to come within 1 %, so 600 are
    // enough.
    for (int b = 0; b < 600; ++b)
    {
        Fill(block, frequencies, 1.0f);
        m->ProcessAudioFrame(block, &frame);
    }
    ASSERT_TRUE(Within(block.Split()->part[2][3], 1.0f, 0.01f));

    // -89 dB is still followed slowly; -91 dB silences at once.
    Fill(block, frequencies, std::pow(10.0f, -89.0f / 20.0f));
    m->ProcessAudioFrame(block, &frame);
    // One block covers only about 0.9 % of the distance at this setting, so the output is still
    // close to 1.
    EXPECT_GT(block.Split()->part[2][3], 0.9f);
    Fill(block, frequencies, std::pow(10.0f, -91.0f / 20.0f));
    m->ProcessAudioFrame(block, &frame);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(block.Split()->part[2][i], 0.0f) << i;
        // The memory is cleared along with the output; otherwise the next loud block would start
        // near the old level and not from silence.
        EXPECT_EQ(m->smoothed[i], 0.0f) << i;
    }
    // It swells in again from silence.
    Fill(block, frequencies, 1.0f);
    m->ProcessAudioFrame(block, &frame);
    // The part of the distance left after one block: 0.01^(1/501) = 0.9909. From silence the first
    // block therefore reaches only about 0.009.
    const double d = std::exp(std::log(0.01) / (200.0 * 0.25 * 10.0 + 1.0));
    EXPECT_NEAR(block.Split()->part[2][3], 1.0 - d, 1e-6);
}

TEST_F(Swell, BlocksThatAreNotSplitPassUnchanged)
{
    auto m = Make();
    Set(*m, StratumSwellModule::kSwell, 0.5);
    SignalBlock block(128);
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    for (int i = 0; i < 256; ++i)
        stereo->left[i] = stereo->right[i] = std::sin(0.1f * float(i));
    SignalBlock copy(128);
    // Taken before the pass, as the module works on the block in place.
    block.CopyTo(copy);
    OndrelFrame frame;
    EXPECT_EQ(m->ProcessAudioFrame(block, &frame), &frame);
    ASSERT_EQ(block.kind, SignalBlock::kStereo);
    // Compared bit for bit, so even a multiplication that only rounded would be noticed.
    EXPECT_EQ(std::memcmp(block.Stereo()->left, copy.Stereo()->left, 128 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(block.Stereo()->right, copy.Stereo()->right, 128 * sizeof(float)), 0);
    // The memory must not move either, or a later split block would start from something other
    // than silence.
    for (float s : m->smoothed)
        EXPECT_EQ(s, 0.0f);
}

TEST_F(Swell, SavesNothingAndLoadsTrue)
{
    auto m = Make();
    ByteBuffer writer;
    EXPECT_TRUE(m->SaveState(writer, nullptr));
    // Success with an empty buffer: there is no state of its own to write.
    EXPECT_EQ(writer.size, 0);
    // An entry the module does not know is no reason to fail, and neither is empty data below.
    miditest::ParsedState state("anything : 3\n");
    EXPECT_TRUE(m->LoadState(state.data));
    EXPECT_TRUE(m->LoadState(LoadData{}));
}

TEST_F(Swell, ABlockAllocatesNothing)
{
    auto m = Make();
    float frequencies[128];
    // Partial 0 sits at 0 Hz, where the step formula gives a single block at whatever knob value.
    for (int i = 0; i < 128; ++i)
        frequencies[i] = 50.0f * float(i);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    // Converts the block to split form before the counter starts, so the loop only refills it.
    Fill(block, frequencies, 0.5f);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 100; ++b)
    {
        // The magnitude changes with every block, so the smoothing always has a step to follow
        // while allocations are counted.
        Fill(block, frequencies, b % 2 == 0 ? 0.5f : 0.1f);
        m->ProcessAudioFrame(block, &frame);
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
