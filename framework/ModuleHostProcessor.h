#pragma once

#include "framework/LoadData.h"
#include "framework/ScriptedProcessor.h"
#include "framework/SlotParameterState.h"

#include <juce_core/juce_core.h>

#include <string>

// The processor the player's chain runs for one rack module: it owns the
// module, the module's own API and, for a module library, the library. It
// prepares the module, runs its note and audio passes per block, hands the
// processed frame to the module for display, paints and names the panel,
// saves and restores the state and tears everything down in order.
//
// A module that writes no state text of its own still has its turned knobs
// and cables kept: SaveState then writes the records that differ from the
// copy the host took right after the module's construction, and
// RestoreParameterRecords (framework/SlotParameterState.h) brings them back.
//
// Threads: one critical section per host. Paint and SetDisplayName (render
// thread) enter it, waiting; the audio thread only tries it after the audio
// pass, for ObserveFrame, and skips that call when it is taken. Prepare and
// the passes run on the audio thread without it.
class ModuleHostProcessor : public ScriptedProcessor
{
public:
    // Built-in modules: the family constructor makes the module with this
    // host's API (GetModuleAPI) and hands it over with SetModule.
    ModuleHostProcessor(ModuleAPI& parent, const std::string& name, const std::string& description, int hostIndex);
    ModuleHostProcessor(ModuleAPI& parent, const std::string& name, int hostIndex);
    // A module library: opens the file and makes the module through its
    // "CreateVelmarModule" entry. A file that does not open or lacks the
    // entry leaves a host without a module (bypassed, frames pass through).
    // The caller decides which files may be opened.
    ModuleHostProcessor(ModuleAPI& parent, const juce::File& libraryFile, int hostIndex, const LoadData* data);
    ~ModuleHostProcessor() override;

    // Takes ownership of the module, just constructed, and keeps a copy of
    // its records 0..23 as the module made them.
    void SetModule(OndrelModule* hostedModule);
    OndrelModule* GetModule() const { return module; }

    std::string GetName() override { return name.toStdString(); }
    std::string LoadResource(const std::string& path) override;
    bool TakeDirtyFlag() override;
    std::string GetPluginIdentifier() override;
    bool ReceiveData(const uint8_t* bytes, int32_t size) override;
    // The module's own state text, with the module's answer. When the module
    // writes none, whatever it answers, the entry of its cabled and turned
    // records instead: true when there was one or the module answered true.
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    // Restores the parameter records the block keeps, then hands the block
    // to the module.
    bool LoadState(const LoadData& data) override;
    // Loading thread, before the host is installed in its slot: restores the
    // parameter records data's block keeps for a module without state text of
    // its own. False when it restored none.
    bool RestoreParameterRecords(const LoadData& data);
    bool IsBypassed() override;
    bool isMidiEffect() override;
    bool UsesSplitInput() override;
    // Null without a module.
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    int Notify() override;
    void SetDisplayName() override;
    void Paint(const Sprite& panel, const Sprite& display, MouseState& mouse, const KeyState& keys,
               RenderLoop* loop) override;
    void GetPanelStyle(PanelAppearance& out, int second, int columns) override;
    using ScriptedProcessor::Prepare;
    void Prepare(int sampleRate, int blockSize) override;
    virtual bool ToggleState(bool state);
    virtual int GetModuleKind();

    // The name shown on the panel: an absolute path shows its file name
    // without extension; a name of 31 or more characters "... " and its last 26
    // (characters, not bytes).
    static juce::String MakeDisplayName(const juce::String& hostName);
    // A path from the root or with a drive letter; either separator counts.
    static bool IsAbsoluteName(const juce::String& text);
    // The part of a path after its last separator (either kind).
    static juce::String LastPathPart(const juce::String& path);
    // A name of 31 or more characters as "... " and its last 26 (characters,
    // not bytes); a shorter one unchanged.
    static juce::String ShortenName(const juce::String& name);

    juce::CriticalSection lock;
    int lastSelection = -1;

private:
    void KeepConstructedRecords();

    ParameterRecord constructedRecords[SlotParameterState::kRecords] = {};
};
