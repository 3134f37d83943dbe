#pragma once

#include "core/OndrelFrame.h"
#include "framework/JUCEVSTHostProcessor.h"

#include <cstdint>
#include <string>

// Base of the rack processors that work on note frames themselves, with no
// module behind them. It keeps a copy of the last input frame and the frame
// it hands on, both inline, so the audio pass never allocates. Its own audio
// pass hands on the output frame untouched; subclasses fill it.
//
// Reports the maker "Corvane", one program "?", no parameters and no audio
// channels. Abstract: subclasses define ReceiveData's partner
// GetParameterValues and the description.
//
// Threads: the chain's queries run on the message or render thread; the passes
// on the audio thread (PluginManager::Process).
class FrameStateProcessor : public JUCEVSTHostProcessor
{
public:
    // typeNumber: the processor's number in the chain (13 for the chord wheel).
    explicit FrameStateProcessor(int32_t typeNumber);
    ~FrameStateProcessor() override = default;

    std::string GetName() override { return "?"; }
    std::string GetVendor() override { return "Corvane"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int) override { return "?"; }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return 0; }
    std::string GetParameterName(int) override { return {}; }
    double GetParameterValue(int) override { return 0.0; }
    void SetParameterValue(int, double) override {}
    bool acceptsMidi() override { return true; }
    bool producesMidi() override { return true; }
    virtual int getTotalNumInputChannels() { return 0; }
    virtual int getTotalNumOutputChannels() { return 0; }

    // Hands on outputFrame as it is.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    // As MidiProcessor's, with the format name "?".
    void fillInPluginDescription(juce::PluginDescription& description) override;

    int32_t GetTypeNumber() const { return typeNumber; }

    OndrelFrame outputFrame; // the frame handed on
    OndrelFrame storedFrame; // a copy of the last input frame

private:
    const int32_t typeNumber;
};
