// What both sampled piano engines share: MIDI applied before the block's
// first sample, and 32 voices rendered without allocating.
#include "instruments/synths/mdaEPiano.h"
#include "instruments/synths/mdaPiano.h"

#include "SynthTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

// The fixture holds no state; it exists so that gtest can instantiate each test below once per
// type in Engines, with TypeParam naming the engine under test.
template <typename Engine>
class PianoEngines : public ::testing::Test
{
};
using Engines = ::testing::Types<mdaPiano, mdaEPiano>;
TYPED_TEST_SUITE(PianoEngines, Engines);

TYPED_TEST(PianoEngines, EventsApplyBeforeTheFirstSampleOfTheBlock)
{
    TypeParam atStart;
    TypeParam late;
    synthtest::Take atStartTake;
    synthtest::Take lateTake;
    synthtest::Render(atStart, atStartTake, 4, synthtest::NoteOn(67, 90));
    // The same key and velocity, but stamped 120 samples in. The takes can be equal only if the
    // engine ignores the stamp.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 67, (juce::uint8)90), 120);
    synthtest::Render(late, lateTake, 4, midi);
    EXPECT_EQ(lateTake.left, atStartTake.left);
    // Sample 20 lies before the stamp, and the check also stops two silent takes from passing as
    // equal.
    EXPECT_GT(std::fabs(lateTake.left[20]), 0.0f);
}

TYPED_TEST(PianoEngines, ThirtyTwoVoicesRenderWithoutAllocating)
{
    TypeParam engine;
    juce::MidiBuffer midi;
    // Keys 30 to 92 in steps of two, so no key repeats, with velocities 40 to 102.
    for (int i = 0; i < 32; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, 30 + 2 * i, (juce::uint8)(40 + 2 * i)), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 100), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
    float left[128];
    float right[128];
    // Counting starts after the MIDI buffer is filled, because adding events may allocate.
    tonvik::test::ScopedAllocationCount count;
    engine.Process(left, right, 128, midi);
    engine.Process(left, right, 128, juce::MidiBuffer());
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(engine.GetActiveVoices(), 32);
}
