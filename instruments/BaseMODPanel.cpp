// The panel of the MOD instruments: the knob column (STRIKE or MORPH,
// PRESSURE, BRIGHTNESS, GLIDE) with the voices' live levels, and the faces of
// the parameters. Render thread.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ParameterCables.h"
#include "instruments/BaseMOD.h"

#include <cmath>
#include <cstdio>

namespace
{
// The knob column: parameters 2 to 5 from the top.
constexpr int kColumnKnobs = 4;
// Four knobs of 0.22 from 0.11 down end at 0.99 of the panel height.
constexpr float kColumnTop = 0.11f;
constexpr float kKnobHeight = 0.22f;
} // namespace

const char* BaseMOD::Caption(int i) const
{
    switch (i)
    {
        case kStrike: return useRenderers ? "MORPH" : "STRIKE";
        case kPressure: return "PRESSURE";
        case kBrightness: return "BRIGHTNESS";
        case kGlide: return "GLIDE";
        case kMorph: return "MORPH";
        case kAmp: return "AMP";
        case kRelease: return "RELEASE";
        default: return nullptr;
    }
}

std::string BaseMOD::ReleaseText(double value)
{
    const double scaled = std::round(50.0 * value);
    // Clamped before the conversion, since a double outside the range of long has no defined
    // result; infinity and NaN become 0. A value of 0.5 gives 25 and so "2.5s".
    const long n = std::isfinite(scaled) ? static_cast<long>(std::fmax(-1e6, std::fmin(1e6, scaled))) : 0;
    char text[32];
    // labs keeps a second minus sign out of the digit: -25 reads "-2.5s".
    std::snprintf(text, sizeof text, "%ld.%lds", n / 10, std::labs(n % 10));
    return text;
}

PanelAppearance BaseMOD::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 3.0f;
    return appearance;
}

void BaseMOD::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    if (i == kPower)
    {
        texture->DrawSwitch(' ', false, selected, style);
        return;
    }
    const ParameterRecord& record = modulations[i];
    // Tested before the cable case, so RELEASE shows its knob and time even with a cable in it.
    if (i == kRelease)
    {
        const std::string text = ReleaseText(record.Value());
        texture->DrawKnob(static_cast<float>(record.Value()), 0, selected, style, Caption(i), text.c_str());
        return;
    }
    if (record.kind == ParameterCables::kCableKind)
    {
        texture->DrawButton(selected, style, Caption(i));
        return;
    }
    texture->DrawKnob(static_cast<float>(record.Value()), 0, selected, style, Caption(i), nullptr);
}

void BaseMOD::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const int scale = static_cast<int>(GetPanelStyle().width);
    // GetPanelStyle is virtual, so the column follows a derived panel: full width up to 2, a third
    // at 3, a quarter above. At 3 with knobsOnRight it starts at 0.67.
    const float w = scale <= 2 ? 1.0f : (scale == 3 ? 0.33f : 0.25f);
    const float x = knobsOnRight ? 1.0f - w : 0.0f;
    for (int k = 0; k < kColumnKnobs; ++k)
    {
        const int i = kStrike + k;
        // A hidden knob leaves its place empty, because positions are counted by k; PRESSURE and
        // BRIGHTNESS do not move up.
        if (!showOuterKnobs && i != kPressure && i != kBrightness)
            continue;
        const Sprite rect = api.LayoutRect(panel, x, kColumnTop + kKnobHeight * k, w, kKnobHeight, 1.0f);
        // The knob writes into modulations, while the audio thread reads renderModulations.
        const bool changed = api.Knob(rect, i, modulations[i], mouse);
        // A turned knob over a plain record gives STRIKE and PRESSURE their
        // per-voice source back; BRIGHTNESS and GLIDE stay plain.
        if (changed && modulations[i].kind == 0)
        {
            if (i == kStrike)
                modulations[i] = ParameterRecord(1);
            else if (i == kPressure)
                modulations[i] = ParameterRecord(2);
        }
        // UpdateKnobLevels stores levels for STRIKE, PRESSURE and BRIGHTNESS alone, so GLIDE's
        // level stays at 0.
        if (parameterTextures[i] != nullptr)
            api.DrawSprite(rect, parameterTextures[i], 0.0f, KnobLevel(i));
        api.RegisterWidget(PluginHostID(0), i, rect);
    }
}
