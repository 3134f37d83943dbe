/*
 * Compares each incoming frame with the stored one to find the voices that ended, then stores it
 * and turns its live voices into per-note notices. Subclasses answer the notices or replace
 * ProcessFrame.
 */
#include "framework/MidiProcessor.h"

#include "framework/MakeBuiltInDescription.h"

#include <algorithm>

MidiProcessor::MidiProcessor(int32_t typeNumber) : FrameStateProcessor(typeNumber)
{
    endedIds.reserve(kMaxFrameVoices);
}

OndrelFrame* MidiProcessor::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    // The stored frame stays, so the next real frame is compared with the last one received.
    if (frame == nullptr)
        return &outputFrame;

    endedIds.clear();
    const NoteList& before = storedFrame.notes;
    // The capacity test keeps push_back from allocating on the audio thread.
    for (int i = 0; i < before.LiveCount(); ++i)
        if (frame->notes.FindVoice(before.voices[i].id) == nullptr && endedIds.size() < endedIds.capacity())
            endedIds.push_back(before.voices[i].id);

    storedFrame = *frame;
    outputFrame.CopyContext(*frame);
    ProcessFrame(*frame, endedIds);
    return &outputFrame;
}

void MidiProcessor::ProcessFrame(const OndrelFrame& frame, const std::vector<int32_t>&)
{
    for (int i = 0; i < frame.notes.LiveCount(); ++i)
    {
        const FrameVoice& v = frame.notes.voices[i];
        // An amplitude of 0.4 is passed on as 1.
        const float level = std::max(v.amplitude.Newest(), 1.0f);
        if (v.age == 1)
            NoteStarted(v.id, v.note, level);
        NoteHeld(v.id, v.note, level);
        NoteBend(v.id, v.note, static_cast<double>(v.pitch.Newest() - static_cast<float>(v.note)));
    }
}

void MidiProcessor::fillInPluginDescription(juce::PluginDescription& description)
{
    FillDescription(description, GetName(), "Notewright");
}

void MidiProcessor::FillDescription(juce::PluginDescription& d, const std::string& nameText,
                                    const juce::String& formatName)
{
    const juce::String name = juce::String::fromUTF8(nameText.c_str());
    FillBuiltInDescription(d, name, name, formatName, "Corvane");
    // Must follow FillBuiltInDescription, which sets "Built-in" and two channels each way.
    d.pluginFormatName = formatName;
    d.numInputChannels = 0;
    d.numOutputChannels = 0;
}
