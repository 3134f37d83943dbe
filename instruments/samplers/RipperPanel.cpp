// The "Sample Recorder" panel: the analysis's three spectra as line sprites,
// its partials as bars, the measured fundamental as a marker, the harmonic
// guides under the pointer, the table of recorded notes per velocity layer,
// two plain knobs and the switches "C" (pause) and "R" (new take). The base
// panel is not painted.
#include "instruments/samplers/RipperModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <cmath>

namespace Ripper
{
namespace
{
constexpr uint32_t kMarkColour = 0xffbbb000;
constexpr uint32_t kOpenCellColour = 0xff303030;
constexpr uint32_t kTakenCellColour = 0xff808000;
constexpr int kGuides = 11;
constexpr int kCurvePoints = 256;
constexpr float kCellWidth = 0.0071428571f;
constexpr float kCellHeight = 0.015f;
constexpr float kLayerRows[3] = {0.95f, 0.9665f, 0.983f};
constexpr int kFirstOpenNote = 40;
constexpr int kLastOpenNote = 63;

// The order the spectra are drawn in: curve index, colour, thickness.
struct CurveStyle
{
    int curve;
    uint32_t colour;
    float thickness;
};
constexpr CurveStyle kCurves[3] = {{1, 0xffff0000, 0.004f}, {2, 0xffa0a020, 0.004f}, {0, 0xff008080, 0.002f}};

// The bin axis: x = bin / 255.
float BinX(double bin)
{
    return static_cast<float>(bin / 255.0);
}
} // namespace

void RipperModule::BuildPanel(const std::string&)
{
    if (barTexture == nullptr)
        return;
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    barTexture->Clear();
    barTexture->FillBox(whole, 0.0f, 0.0f, 0.4f);
    barTexture->SetBoxLevel(whole, 1.0f);
}

void RipperModule::Mark(const Sprite& panel, float x, float y, float w, float h)
{
    api.DrawSprite(panel, barTexture, x, y, w, h, 0.0f);
}

bool RipperModule::SwitchFlipped(const Sprite& panel, float x, int i, char label, MouseState& mouse)
{
    const bool before = modulations[i].Value() > 0.5;
    const Sprite cell = api.LayoutRect(panel, x, 0.13f, 0.04f, 0.1f, 0.0f);
    return DrawSwitch(cell, parameterTextures[i], i, label, mouse) && (modulations[i].Value() > 0.5) != before;
}

void RipperModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop*)
{
    const bool inside = mouse.Over(panel);
    if (inside && mouse.mute == 0 && mouse.clicked > 0)
        SetHold(!IsHeld());

    api.SetColourARGB(kMarkColour);
    Mark(panel, 0.1f, 0.1f, 0.1f, 0.001f);
    if (inside && IsHeld() && panel.ww > 0.0f)
    {
        const float f = (static_cast<float>(mouse.mx) - panel.xx) / panel.ww;
        for (int k = 1; k <= kGuides; ++k)
            Mark(panel, static_cast<float>(k) * f / 3.0f, 0.0f, 0.002f, 1.0f);
    }
    const RipperAnalysis& shown = GetAnalysis();
    const PartialTrack* partials = shown.GetDisplayPartials();
    for (int k = 0; k < kPartials; ++k)
    {
        const float d = std::sqrt(std::fmax(partials[k].amplitude, 0.0f));
        if (d > 0.0f)
            Mark(panel, BinX(partials[k].frequency), 0.5f - d, 0.002f, d);
    }
    const double rate = GetSampleRate();
    const double frequency = shown.GetMeasuredFundamental();
    Mark(panel, rate > 0.0 ? BinX(frequency / rate * kPoints) : 0.0f, 0.0f, 0.002f, 1.0f);

    // The switch also reports the press and the release of a click as
    // changes; only a change of its value counts, so one click is one flip.
    if (SwitchFlipped(panel, 0.05f, 3, 'C', mouse))
        SetOff(!IsOff());
    if (SwitchFlipped(panel, 0.1f, 4, 'R', mouse))
        RequestReset();
    for (const auto& [i, x] : {std::pair<int, float>{0, 0.2f}, {1, 0.5f}})
    {
        const Sprite cell = api.LayoutRect(panel, x, 0.1f, 0.2f, 0.25f, 0.0f);
        api.Knob(cell, i, modulations[i], mouse);
        if (parameterTextures[i] != nullptr)
            api.DrawSprite(cell, parameterTextures[i], 1.0f, 1.0f);
    }

    for (const CurveStyle& c : kCurves)
    {
        api.SetColourARGB(c.colour);
        api.DrawLine(panel, shown.GetCurve(c.curve), kCurvePoints, c.thickness, 1.0f, -1.0f);
    }

    api.SetColourARGB(kOpenCellColour);
    for (int note = kFirstOpenNote; note <= kLastOpenNote; ++note)
        for (int layer = 0; layer < 3; ++layer)
            if (shown.GetFrameCount(note, layer) == 0)
                Mark(panel, static_cast<float>(note) / 128.0f, kLayerRows[layer], kCellWidth, kCellHeight);
    api.SetColourARGB(kTakenCellColour);
    for (int note = 0; note < 128; ++note)
        for (int layer = 0; layer < 3; ++layer)
            if (shown.GetFrameCount(note, layer) > 0)
                Mark(panel, static_cast<float>(note) / 128.0f, kLayerRows[layer], kCellWidth, kCellHeight);
}

void RipperModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    const Canvas2::Style& style = GetStyle();
    if (i == 3 || i == 4 || i == 7)
    {
        texture->DrawSwitch(i == 3 ? 'C' : (i == 4 ? 'R' : ' '), false, selected, style);
        return;
    }
    texture->DrawKnob(static_cast<float>(modulations[i].Value()), 0, selected, style, "...", nullptr);
}
} // namespace Ripper
