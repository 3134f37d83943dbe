/*
 * Puts the DX10 engine on a panel of knobs. The constructor makes the selector texture and then
 * restores the saved state. DrawParameter renders one knob's caption and value into a texture, and
 * PaintBody lays those textures over the knobs, with the parameter index linking the two.
 */
#include "instruments/synths/DX10SynthModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <cctype>
#include <string>

DX10SynthModule::DX10SynthModule(ModuleAPI& moduleApi, const LoadData& data) : MdaSynthModule<DX10>(moduleApi, "?")
{
    selectorTexture = api.CreateTexture(kTextureDrawn);
    Restore(data);
}

void DX10SynthModule::AddRenderSettings(MidiRenderSettings& settings, const SignalBlock&)
{
    settings.bendRange = 2;
}

PanelAppearance DX10SynthModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 5.0f;
    return appearance;
}

void DX10SynthModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // GetParameterName clamps its index, but RecordValue and the engine's display call get i as it
    // is, so a bad index has to stop here.
    if (texture == nullptr || i < 0 || i >= DX10::kNumParameters)
        return;
    std::string caption(DX10::GetParameterName(i));
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : caption)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char display[16] = {};
    engine.GetParameterDisplay(i, display);
    texture->DrawKnob(RecordValue(i), 0, selected, GetStyle(), caption.c_str(), display);
}

void DX10SynthModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Sprite left = api.LayoutRect(panel, 0.0f, 0.11f, 0.33f, 0.88f, 0.0f);
    const Sprite knobs = api.LayoutRect(panel, 0.33f, 0.11f, 0.66f, 0.88f, 0.0f);
    if (selectorTexture != nullptr)
        programSelector.DrawSelector(api, api.LayoutRect(left, 0.0f, 0.0f, 1.0f, 0.11f, 0.0f), *selectorTexture, mouse,
                                     GetStyle(), -1);
    for (int i = 0; i < DX10::kNumParameters; ++i)
    {
        // Column is i % 4 and row is i / 4: knob 6 lands in column 2, row 1, at 0.5 across and
        // 0.25 down.
        const Sprite cell = api.LayoutRect(knobs, 0.25f * static_cast<float>(i % 4), 0.25f * static_cast<float>(i / 4),
                                           0.25f, 0.25f, 1.0f);
        api.Knob(cell, i, modulations[i], mouse);
        if (parameterTextures[i] != nullptr)
            api.DrawSprite(cell, parameterTextures[i], 1.0f, RecordValue(i));
    }
}
