#pragma once

#include "framework/HostedPluginModule.h"
#include "framework/HostedPluginUser.h"
#include "io/AbstractMIDIOutputModule.h"
#include "io/ParameterChangeFifo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The rack module of an outside plug-in (a VST2 or VST3 instrument or effect)
// in a chain slot. Each engine block the output family renders the slot's note
// frame into MIDI; OutputMidi hands that MIDI, the host's play head and the
// knob turns to the plug-in, runs it on a copy of the block's audio and mixes
// its output back with parameter 0 (0 dry, 1 the plug-in's output). The panel
// adds a program selector (a click also opens the plug-in's editor), four
// knobs bound to plug-in parameters (picked from a list or learned by
// touching a control in the editor) or to MIDI controllers, and the sync
// switch.
//
// The hosted plug-in processor owns the instance and releases it before it
// deletes the module; PluginReleasing is the module's last contact with it.
//
// Threads: OutputMidi on the audio thread (the only caller of processBlock and
// of the parameters' setValue for the knobs); the panel, the program selector
// (setCurrentProgram included) and the parameter view on the render thread.
// Knob turns cross through parameterChanges, bindings through the processor's
// atomic knob assignments.
class ExternalVSTModule : public AbstractMIDIOutputModule, public HostedPluginUser
{
public:
    class ProgramSelector;       // io/ExternalVSTProgramSelector.h
    class PluginUIKnobListener;  // io/ExternalVSTParameterSelectorView.h
    class ParameterSelectorView; // io/ExternalVSTParameterSelectorView.h
    struct ViewLink;             // io/ExternalVSTParameterSelectorView.h

    static constexpr int kKnobs = 4;
    static constexpr int kLearnButtons = 6;
    static constexpr int kMaxChannels = 64;
    // Channel counts from which JUCE's buffer allocates its pointer table.
    static constexpr int kPreallocatedChannels = 32;

    // plugin may be null (no processing, no programs, empty parameter view).
    // acceptsMidi: the plug-in takes MIDI (the output settings are shown).
    // learnEnabled: knobs without a binding show a learn button.
    ExternalVSTModule(ModuleAPI& api, int hostIndex, OndrelEngine& engine, juce::AudioPluginInstance* plugin,
                      int inputChannels, int outputChannels, bool acceptsMidi, bool learnEnabled, const LoadData& data);
    ~ExternalVSTModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // The plug-in's change notices; nothing follows from them.
    void OnPluginChanged() override {}
    // Also prepares the plug-in again when the engine's rate or a larger
    // block differs from what it was prepared for.
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    void OutputMidi(SignalBlock& block, const OndrelFrame& rendered, const juce::MidiBuffer& in,
                    juce::MidiBuffer& out) override;

    // Closes an open parameter view (its listeners leave the plug-in's
    // parameters) and forgets the plug-in.
    void PluginReleasing() override;

    // The saved state (io/ExternalVSTModuleState.cpp): enable, the output
    // settings and legacy channel, the expression sources, the four knob
    // widgets with their bindings, and the plug-in's own state, as the archive
    // entry "plugin <host>.bin" of files or, without files and when it is at
    // most kMaxInlineState bytes, inline as base64. Runs on the thread that
    // saves the patch; always true.
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    // Restores what SaveState wrote (unreadable numbers count as 0, unknown
    // keys are skipped); false without a parsed state. Runs in the
    // constructor, before the module is in the rack.
    bool LoadState(const LoadData& data) override;
    static constexpr int kMaxInlineState = 100;
    // Longest state line, and so the longest inline base64 text read back.
    static constexpr int kMaxStateLine = 999999;

    // Binds knob to the plug-in parameter at index of the flat list: the
    // knob shows name and takes value (clamped to 0..1). A negative index or
    // a knob beyond the four is ignored. Render thread.
    void AssignKnobParameter(int knob, int parameterIndex, const std::string& name, float value);
    // Binds knob to MIDI controller 1..127 ("CC n", value 0.5); other numbers
    // are ignored. Render thread.
    void AssignKnobController(int knob, int controller);
    // Opens the parameter list for knob on the loop (the loop owns it); a
    // view opened before closes. Render thread.
    void OpenParameterView(int knob, RenderLoop& loop);

    int32_t selectedKnob = -1;
    const int32_t hostIndex;
    juce::AudioPluginInstance* plugin = nullptr; // not owned; null once released
    const bool learnEnabled;
    const int32_t numInputs, numOutputs;
    Texture* programTexture = nullptr;
    std::atomic<float> displayPPQ{-1.0f}; // written by the audio thread, shown by the panel
    ParameterChangeFifo parameterChanges;
    const int32_t knobCount = kKnobs;
    Texture* learnButtons[kLearnButtons] = {};
    std::string learnCaptions[kLearnButtons];
    // Buffers of channels 3 and up: kept between blocks, never mixed back.
    float channelScratch[kMaxChannels][SignalBlock::kMaxFrames] = {};
    std::unique_ptr<ProgramSelector> programSelector;

private:
    // One knob cell: the bound knob (a long press removes the binding) or
    // the learn button.
    void PaintKnob(int knob, const Sprite& cell, MouseState& mouse, RenderLoop* loop);
    void RemoveBinding(int knob);
    void RedrawKnob(int knob);
    // The "widgets" block of a saved state: panel width and knob widgets.
    void LoadWidgets(const StateTextNode& entry);
    void CloseParameterView();

    // The copies the plug-in processes: channels 1 and 2.
    float wet[2][SignalBlock::kMaxFrames] = {};
    std::shared_ptr<ViewLink> viewLink; // the open parameter view's, or null
};

// The build's hosted plug-in module maker: for the companion amp plug-in
// (remote) the remote link module (io/RemoteVSTModule.h, learning off),
// otherwise an ExternalVSTModule with learnEnabled = flagA.
OndrelModule* MakeExternalVSTModule(const HostedPluginModuleArguments& arguments);
