#pragma once

#include "instruments/synths/JX10.h"
#include "instruments/synths/MdaSynthModule.h"

// The rack's "mda JX10" ("JX10 AM Synth"): the analogue-style JX10 engine as
// an instrument module. Each frame voice plays on a MIDI channel of its own
// (2..9) with bends of up to 8 semitones, so every voice bends continuously
// on its own; the note velocity comes from the voice's strike and the channel
// pressure from its current amplitude. Panel: program and glide reels, the
// oscillator, filter and amplifier knobs, and two rows of envelope sliders.
// Threads as MdaSynthModule.
class JX10SynthModule : public MdaSynthModule<JX10>
{
public:
    static constexpr int kGlide = 3;
    static constexpr int kGlideOptions = 8;

    // The glide reel: the eight glide modes, stored in parameter 3 as i / 7.
    class GlideSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit GlideSelector(JX10SynthModule& owner) : module(owner) {}
        int GetNumItems() override { return kGlideOptions; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        JX10SynthModule& module;
    };

    JX10SynthModule(ModuleAPI& api, const LoadData& data);
    ~JX10SynthModule() override = default;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    ProgramSelector& GetProgramSelector() { return programSelector; }
    GlideSelector& GetGlideSelector() { return glideSelector; }

protected:
    void AddRenderSettings(MidiRenderSettings& settings, const SignalBlock& block) override;

private:
    void PaintKnob(const Sprite& cell, int i, MouseState& mouse);
    void PaintSlider(const Sprite& track, int i, MouseState& mouse);

    Modulator strike{1};
    Modulator pressure{2};
    Texture* selectorTexture = nullptr;
    Texture* filterBackground = nullptr;
    Texture* sliderTrack = nullptr;
    Texture* oscillatorsLabel = nullptr;
    Texture* filterLabel = nullptr;
    Texture* ampLabel = nullptr;
    GlideSelector glideSelector{*this};
};
