#pragma once

#include "core/OndrelFrame.h"
#include "engine/ProcessorHandOver.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"
#include "instruments/samplers/SamplerFrameVoices.h"
#include "instruments/samplers/SfzBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class AudioFormatManager;
}

// The instrument "Corpler": sounds the recognised notes with recorded samples
// from a bank of sample groups (an ".sfz" text or a consolidated ".caf" file
// with its fingerprint index). Three layers each play one group of the bank,
// chosen on the panel, and each admits only notes struck at or above its
// threshold. A new note plays, from the first layer that admits it, the
// region whose key centre lies nearest to its note, at the note's pitch,
// following PRESSURE (volume), BRIGHTNESS (tone) and GLIDE (detune) until the
// note ends and its release has died away.
//
// Parameters: 0 the on switch (bypassed below 0.5), 2 STRIKE, 3 PRESSURE and
// 4 BRIGHTNESS (per-voice sources by default), 5 GLIDE, 9 GAIN (-10 .. +10 dB).
//
// Threads:
// - Building threads (the constructor's, the render thread's panel and the
//   thread that restores a state): LoadGroup loads and converts a group's
//   samples, puts it in its layer under the module's lock and hands the
//   three layers' groups to the audio pass as one set (ProcessorHandOver).
//   The group a layer lets go is freed on a building thread once the audio
//   pass has let go of it too; sample arrays are never freed while a voice
//   can read them, nor on the audio thread.
// - Audio thread: ProcessAudioFrame adopts a new set at the start of its
//   block and then drops every voice (the voices of the old groups stop at
//   once); it allocates, frees and locks nothing.
class SFZSamplerModule : public OndrelModule
{
public:
    static constexpr int kLayers = 3;
    static constexpr int kSwitch = 0;
    static constexpr int kStrike = 2;
    static constexpr int kPressure = 3;
    static constexpr int kBrightness = 4;
    static constexpr int kGlide = 5;
    static constexpr int kGain = 9;
    static constexpr const char* kBanner = "SAMPLER IS UNDER CONSTRUCTION!";
    static constexpr const char* kLoadError = "Error loading sampler";

    // One loaded copy of a bank group: its regions own their sample arrays,
    // converted to the rate the group was loaded at, and free them with it.
    struct Group
    {
        Group();
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

        // Loaded groups alive in the process, of every sampler.
        static int Live();

        SfzGroup group;
    };

    // What the audio pass plays: the group of each layer (null for none).
    struct LayerGroups
    {
        std::array<std::shared_ptr<const Group>, kLayers> groups;
    };

    // A layer's group reel: option 0 "-" empties the layer, option i plays
    // bank group i - 1; a click opens the full list.
    class GroupSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        GroupSelector(SFZSamplerModule& owner, int layerIndex) : module(owner), layer(layerIndex) {}
        int GetNumItems() override;
        std::string GetItemName(int i) override;
        bool OnClicked() override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        SFZSamplerModule& module;
        int layer;
    };

    // A layer's strike reel: "ANY STRIKE", then "STRIKE > 10" .. "STRIKE > 90"
    // (strike low 10 x option).
    class StrikeTriggerSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        StrikeTriggerSelector(SFZSamplerModule& owner, int layerIndex) : module(owner), layer(layerIndex) {}
        int GetNumItems() override { return 10; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        SFZSamplerModule& module;
        int layer;
    };

    struct Layer
    {
        int index = 0;
        std::atomic<int> strikeLow{1}; // read by the audio pass
        int strikeHigh = 127;
        int pitchLow = 1, pitchHigh = 127;
        int brightnessLow = 1, brightnessHigh = 127;
        std::unique_ptr<GroupSelector> groupSelector;
        std::unique_ptr<StrikeTriggerSelector> strikeSelector;
        Texture* textures[9] = {};
        // What the region map was last drawn for (render thread).
        const void* mapGroup = nullptr;
        int mapStrikeLow = -1;
    };

    // bank: the resource path (empty for the plain "Corpler" entry); its
    // ending chooses the bank: ".sfz" an SFZ text, ".caf" a consolidated file,
    // anything else (".exs" too) an empty bank. Without a saved state or data
    // the first group goes into layer 0; when it cannot be loaded "Error
    // loading sampler" is posted and no banner is drawn.
    SFZSamplerModule(ModuleAPI& api, const juce::String& bank, const LoadData& data, juce::AudioFormatManager& formats);
    ~SFZSamplerModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    bool IsBypassed() override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // Loads bank group g into layer L at the rate: false, with the layer
    // unchanged, when g is not in the bank or a region's sample file is
    // missing or unreadable. Building threads.
    bool LoadGroup(int layer, int g, double rate);
    // Empties a layer. Building threads.
    void ClearLayer(int layer);
    // Audio thread (or while no audio runs): appends to regions the region a
    // new voice plays from the groups the audio pass holds; the layer used,
    // or -1 with nothing appended.
    int ChooseRegions(const SamplerVoice& voice, std::vector<SfzRegion>& regions) const;
    // Restores one layer from its saved block ("group", "strike").
    void LoadLayer(int layer, const StateTextNode& block);

    // The label of the group in a layer (building threads), empty for none.
    juce::String GetLayerLabel(int layer) const;
    int GetStrikeLow(int layer) const { return layers[layer].strikeLow.load(); }
    void SetStrikeLow(int layer, int low) { layers[layer].strikeLow.store(low); }
    const SFZBank& GetBank() const { return bank; }
    const juce::String& GetBankPath() const { return bankPath; }
    double GetSampleRate() const { return sampleRate.load(); }
    // Audio thread, or while no audio runs.
    const SamplerVoiceTable& GetVoices() const { return voices.Voices(); }
    // Values of parameters 2..5 for the loudest voice of the last block.
    float GetDisplayValue(int i) const { return display[i].load(std::memory_order_relaxed); }
    Texture* GetBannerTexture() const { return bannerTexture; }
    // Frees a set of groups the audio pass has let go (building threads).
    void CollectRetiredGroups() { handOver.CollectRetired(); }

    // The output gain in dB for a GAIN value: clamp((value - 0.5) x 20, -10, 10).
    static double GainDecibels(double value);
    // GAIN's caption value: the rounded dB as "%ddB".
    static std::string GainText(double value);

    Layer layers[kLayers];
    std::atomic<int> browseRequest{-1}; // the layer whose group list is to be opened

private:
    void Publish();
    const LayerGroups* Playing() const { return handOver.Active(); }
    void StartVoice(const FrameVoice& voice, const ParameterRecord* records, float rate, float position);
    void ShowLoudestVoice(const OndrelFrame& frame, const ParameterRecord* records, int frames, float rate,
                          float position);
    void PaintLayer(int layer, const Sprite& panel, MouseState& mouse);

    juce::String bankPath;
    juce::AudioFormatManager& formats;
    std::atomic<double> sampleRate{44100.0};
    SFZBank bank;

    // Building side: the groups as last handed over, under lock.
    juce::CriticalSection lock;
    std::array<std::shared_ptr<const Group>, kLayers> slots;
    int64_t serial = 0;
    ProcessorHandOver<LayerGroups> handOver;

    // Audio side.
    SamplerFrameVoices voices;
    std::atomic<float> display[20] = {};

    Texture* bannerTexture = nullptr;
    Texture* extraTexture = nullptr;
};
