// The plug-in processor's audio thread allocates nothing once prepared.
#include "engine/OndrelEngine.h"
#include "engine/Tvk2AudioProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

TEST(Tvk2AudioProcessorAllocation, HostBlocksAllocateNothingAfterPrepare)
{
    // The JUCE base constructor picks up this type, so it is set before construction and reset
    // afterwards to keep it from tagging a later processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    Tvk2AudioProcessor processor(8);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    OndrelEngine& engine = *processor.GetController().GetEngine();

    juce::MidiBuffer modules;
    modules.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 3);
    modules.addEvent(juce::MidiMessage::noteOff(1, 60), 90);

    // Covers host blocks below, equal to and above the engine's 128 frames, with 100 and 5000 not
    // dividing evenly.
    for (const int n : {64, 128, 256, 1024, 100, 5000})
    {
        SCOPED_TRACE(n);
        processor.prepareToPlay(48000.0, n);
        // The host's buffers are the host's: made before the blocks run.
        juce::AudioBuffer<float> buffer(8, n);
        juce::MidiBuffer midi;
        // Reserved before counting starts, because the addEvent calls in the loop are counted as
        // well and must not grow the buffer.
        midi.ensureSize(4096);

        tonvik::test::ScopedAllocationCount count;
        for (int block = 0; block < 200; ++block)
        {
            for (int k = 0; k < 8; ++k)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(k), 0.1f * static_cast<float>(k), n);
            midi.clear();
            // The remainders keep the controller value within 0 to 127 and the event position
            // inside the block, whatever n is.
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, block % 128), block % n);
            midi.addEvent(juce::MidiMessage::noteOn(1, 40 + block % 20, 0.5f), 0);
            engine.QueueMidiOut(modules);
            processor.processBlock(buffer, midi);
        }
        EXPECT_EQ(count.Allocations(), 0) << count.Bytes() << " bytes";
        processor.releaseResources();
    }
}
