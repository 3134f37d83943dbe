#pragma once

#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "modules/midi/NoteOptionSelector.h"
#include "modules/midi/VoiceIdMap.h"

#include <atomic>
#include <string>

// The rack's "Chromatic" module (MIDI note module): runs ChromaticConvertFrame
// on every frame, so the notes after it sit on semitones. Its panel offers
// the bend range (0 to 4 semitones before a note is re-triggered) and whether
// a re-triggered note keeps the first strike. It saves no state: a created or
// loaded module starts with no bends and the strike re-evaluated.
//
// Threads: ProcessNoteFrame on the audio thread; the selectors change the two
// settings from the render thread (atomics read by the next frame).
class ChromaticModule : public OndrelModule
{
public:
    static constexpr int kMaxBend = 4;

    ChromaticModule(ModuleAPI& api, const LoadData& data);
    ~ChromaticModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    PanelAppearance GetPanelStyle() override;

    class MaxBendRangeSelector : public NoteOptionSelector
    {
    public:
        explicit MaxBendRangeSelector(ChromaticModule& owner) : module(owner) {}
        int GetNumItems() override { return kMaxBend + 1; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.maxBend.store(i); }
        int SelectedIndex() override { return module.maxBend.load(); }

    private:
        ChromaticModule& module;
    };

    class StrikeSelector : public NoteOptionSelector
    {
    public:
        explicit StrikeSelector(ChromaticModule& owner) : module(owner) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.strikeMode.store(i); }
        int SelectedIndex() override { return module.strikeMode.load(); }

    private:
        ChromaticModule& module;
    };

    std::atomic<int> maxBend{0};    // semitones 0..4
    std::atomic<int> strikeMode{0}; // 0 re-evaluate, 1 preserve
    int sampleRate = 0;
    OndrelFrame output;
    VoiceIdMap voiceMap;
    Texture* bendTexture = nullptr;
    Texture* strikeTexture = nullptr;
    MaxBendRangeSelector bendSelector{*this};
    StrikeSelector strikeSelector{*this};
};
