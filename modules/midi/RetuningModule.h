#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"
#include "modules/midi/MicrotonalModule.h"
#include "modules/midi/VoiceIdMap.h"

#include <atomic>
#include <cstdint>
#include <string>

// The rack's "Retuning" (also "Microtonal" and "Temperament"): notes re-made
// at retuned pitches. Two modes:
//
// Wheel mode (the start): N steps (6..18) share the S = 12 semitones above
// the key centre K (a MIDI note, 28..92). Parameter i (0..19) is step i: its
// value moves the step by up to one step size S / N down (0) or up (1), 0.5
// leaves it; its record's second level t1 is its on flag. Values go through
// their modulators, so modulation and cables act on them. Every pitch is
// interpolated between the retuned pitches of its two neighbouring keys
// (Retune), so bends and vibrato survive; notes of a step that is off end and
// are not passed on.
//
// File mode: after a Scala scale or keyboard map has been loaded, or a saved
// file-mode state restored, the embedded MicrotonalModule takes panel, notes,
// state and files, for the life of the instance.
//
// Threads: ProcessNoteFrame on the audio thread (allocates nothing; the
// voice map is a fixed table; N and K are atomics read once per block, the
// step records come from the audio table); the panel on the render thread
// under the host's lock (writes the edit table); LoadResource on the
// command's thread.
class RetuningModule : public OndrelModule
{
public:
    static constexpr int kSteps = 20;
    static constexpr int kSoundingFlags = 100;
    static constexpr int kLowestRoot = 28;
    static constexpr int kRootOptions = 65;
    static constexpr int kStartKeyCentre = 40; // E 2
    static constexpr int kFewestSteps = 6;
    static constexpr int kStepOptions = 13;
    static constexpr double kSpan = 12.0; // semitones the N steps share
    static constexpr const char* kImportCaption = "IMPORT .SCL/.KBM";
    static constexpr const char* kFilePatterns = "*.scl,*.kbm";

    RetuningModule(ModuleAPI& api, const LoadData& data);
    ~RetuningModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;
    std::string LoadResource(const std::string& path) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    bool IsFileMode() const { return microtonal.IsLoaded(); }
    int StepCount() const { return stepCount.load(); }
    int KeyCentre() const { return keyCentre.load(); }
    // The retuned pitch of a fractional MIDI note in wheel mode: linear
    // between the retuned pitches of the keys trunc(x) and trunc(x) + 1. From
    // the edit table; off the audio thread.
    float Retune(double x) const { return Retune(x, modulations, StepCount(), KeyCentre()); }
    // The step a pitch lies in, 0..N-1.
    int StepOf(double pitch) const { return StepOf(pitch, StepCount(), KeyCentre()); }
    bool IsStepActive(int i) const { return IsActive(modulations[i]); }
    bool IsStepSounding(int i) const { return soundingFlags[i].load(std::memory_order_relaxed) != 0; }
    // A step's label: "x" when off, the note name for 12 steps, otherwise
    // the cents above the key centre.
    std::string StepLabel(int i) const;
    // Step i as a plain parameter at 0.5, on or off, with its cable port.
    void ResetStep(int i, bool active);
    void SetStepCount(int n);
    void SetKeyCentre(int k);

    class RootSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit RootSelector(RetuningModule& owner) : module(owner) {}
        int GetNumItems() override { return kRootOptions; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.SetKeyCentre(kLowestRoot + i); }
        int SelectedIndex() override { return module.KeyCentre() - kLowestRoot; }

    private:
        RetuningModule& module;
    };

    class NumNotesInScaleSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit NumNotesInScaleSelector(RetuningModule& owner) : module(owner) {}
        int GetNumItems() override { return kStepOptions; }
        std::string GetItemName(int i) override { return std::to_string(i + kFewestSteps); }
        void DoAction(int i) override { module.SetStepCount(i + kFewestSteps); }
        int SelectedIndex() override { return module.StepCount() - kFewestSteps; }

    private:
        RetuningModule& module;
    };

    OndrelFrame output;
    VoiceIdMap sources; // output voice id -> the input voice id it renders
    MicrotonalModule microtonal;
    Texture* importButton = nullptr;
    Texture* rootTexture = nullptr;
    Texture* stepCountTexture = nullptr;
    int draggedStep = -1; // render thread
    RootSelector rootSelector{*this};
    NumNotesInScaleSelector stepCountSelector{*this};

    // The same from the step records given, for n steps around centre.
    static float Retune(double x, const ParameterRecord* steps, int n, int centre);
    static int StepOf(double pitch, int n, int centre);
    static bool IsActive(const ParameterRecord& step) { return step.t1 != 0.0f; }

private:
    void RedrawSteps();
    void PaintWheel(const Sprite& panel, MouseState& mouse);
    bool RendersInput(int32_t inputId) const;

    std::atomic<int> stepCount{12};
    std::atomic<int> keyCentre{kStartKeyCentre};
    std::atomic<uint8_t> soundingFlags[kSoundingFlags] = {};
};
