#pragma once

#include "framework/FrameStateProcessor.h"
#include "framework/MidiTransformer.h"

#include <vector>

// A frame processor that sees the rack's notes one by one: per block it
// notes which voices ended, keeps the input frame, hands on the input's note
// range and context (but none of its voices) and calls the MidiTransformer
// notices for every voice. The notices do nothing here; subclasses that
// produce notes write them into outputFrame from the notices.
//
// Describes itself as format "Notewright" of "Corvane", version "1.0".
//
// Threads: ProcessAudioFrame on the audio thread; it allocates nothing (the
// list of ended ids has room for every voice a frame can hold).
class MidiProcessor : public FrameStateProcessor, public MidiTransformer
{
public:
    explicit MidiProcessor(int32_t typeNumber);
    ~MidiProcessor() override = default;

    // The frame pass; the audio block is not used.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void fillInPluginDescription(juce::PluginDescription& description) override;

    void NoteStarted(int32_t, int32_t, float) override {}
    void NoteHeld(int32_t, int32_t, float) override {}
    void NoteBend(int32_t, int32_t, double) override {}
    void Reserved() override {}
    void ProcessFrame(const OndrelFrame& frame, const std::vector<int32_t>& endedIds) override;

    // The description of the family: name and identifier = name, the format
    // name given (also the category), no channels, dated 1 February 2015.
    static void FillDescription(juce::PluginDescription& description, const std::string& name,
                                const juce::String& formatName);

private:
    std::vector<int32_t> endedIds;
};
