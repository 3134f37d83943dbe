#pragma once

#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"
#include "modules/midi/ChordTables.h"

#include <atomic>
#include <string>

// The rack's "Chord Name" module: names the chord being played ("Dm7")
// against a major key picked on its panel, and passes the frame on
// unchanged. It saves nothing: a created or loaded module starts in key A.
//
// Threads: ProcessAudioFrame names the chord on the audio thread (no
// allocation, no lock) and publishes root and template through two atomics,
// root first, so the panel may for one frame show a new root with the old
// suffix. The key selector and PaintDisplay run on the render thread; the
// key crosses as a relaxed atomic read by the next block.
class ChordNameModule : public OndrelModule
{
public:
    ChordNameModule(ModuleAPI& api, const LoadData& data);
    ~ChordNameModule() override;

    void PaintDisplay(const Sprite& display, MouseState& mouse, RenderLoop* loop) override;
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // The chord the panel shows now ("" when none is named).
    std::string CurrentChordText() const;
    // The text last drawn into the chord texture.
    const std::string& DrawnText() const { return drawnText; }

    class KeySelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit KeySelector(ChordNameModule& owner) : module(owner) {}
        void DrawBackground(Texture& texture, const Canvas2::Style& style) override;
        int GetNumItems() override { return 12; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override { module.key.store(i, std::memory_order_relaxed); }
        int SelectedIndex() override { return module.key.load(std::memory_order_relaxed); }

    private:
        ChordNameModule& module;
    };

    std::atomic<int> key{0};           // pitch class from A of the major key
    std::atomic<int> chordRoot{-1};    // -1: no chord named
    std::atomic<int> chordTemplate{0}; // template index of the named chord
    KeySelector keySelector{*this};
    Texture* chordTexture = nullptr;
    Texture* keyTexture = nullptr;

private:
    ChordCandidateList candidates;
    std::string drawnText;
};
