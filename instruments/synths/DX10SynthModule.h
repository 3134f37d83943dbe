#pragma once

#include "instruments/synths/DX10.h"
#include "instruments/synths/MdaSynthModule.h"

// The rack's "mda DX10" ("DX10 FM Synth"): the FM engine DX10 as an
// instrument module. Each frame voice gets a MIDI channel of its own (2..9)
// and bends of up to 2 semitones; the engine keeps one bend for all its
// voices, so each note starts at its voice's bent pitch and keeps it. Note
// velocities are the frame voices' own. Panel: the program reel and a 4 x 4
// grid of knobs. Threads as MdaSynthModule.
class DX10SynthModule : public MdaSynthModule<DX10>
{
public:
    DX10SynthModule(ModuleAPI& api, const LoadData& data);
    ~DX10SynthModule() override = default;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    ProgramSelector& GetProgramSelector() { return programSelector; }

protected:
    void AddRenderSettings(MidiRenderSettings& settings, const SignalBlock& block) override;

private:
    Texture* selectorTexture = nullptr;
};
