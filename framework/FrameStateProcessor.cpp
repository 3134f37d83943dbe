/*
 * Hands on the frame that subclasses fill, and describes itself through the MIDI processor's
 * shared code under the name GetName reports.
 */
#include "framework/FrameStateProcessor.h"

#include "framework/MidiProcessor.h"

FrameStateProcessor::FrameStateProcessor(int32_t number) : typeNumber(number)
{
}

OndrelFrame* FrameStateProcessor::ProcessAudioFrame(SignalBlock&, OndrelFrame*)
{
    return &outputFrame;
}

void FrameStateProcessor::fillInPluginDescription(juce::PluginDescription& description)
{
    MidiProcessor::FillDescription(description, GetName(), "?");
}
