// The panel of StratumExpressorModule: seven knobs (Sustain, Attack,
// Dynamics and Edge down the left, Plucktone, Subs and Noisegate along the
// bottom) and eight sliders for the harmonic weights, labelled H1 to H8 with
// the interval each harmonic sounds.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "modules/audio/StratumExpressorModule.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace
{
struct KnobCell
{
    int parameter;
    float x, y;
};
constexpr KnobCell kKnobCells[] = {{0, 0.0f, 0.11f},  {1, 0.0f, 0.33f},  {2, 0.0f, 0.55f},  {3, 0.0f, 0.77f},
                                   {4, 0.25f, 0.77f}, {13, 0.5f, 0.77f}, {14, 0.75f, 0.77f}};
constexpr float kKnobW = 0.25f, kKnobH = 0.22f;

struct SliderLabel
{
    const char* interval;
    float height;
};
constexpr SliderLabel kIntervals[8] = {{"Root", 0.27f},  {"Oct", 0.27f},   {"Fifth", 0.27f}, {"Oct", 0.27f},
                                       {"Third", 0.27f}, {"Fifth", 0.27f}, {"b7th", 0.25f},  {"Oct", 0.27f}};
constexpr float kLabelStep = 0.67f * 0.125f;

// The slider area and its columns.
constexpr float kAreaX = 0.25f, kAreaY = 0.27f, kAreaW = 0.75f, kAreaH = 0.39f, kAreaScale = 0.9f;
constexpr float kColumnStep = 0.125f, kColumnW = 0.111f;
constexpr float kHandleH = 0.4f, kHandleAspect = 0.5f;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

void StratumExpressorModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const float grey = GetStyle().labelColor;
    if (bodyTexture != nullptr)
        for (int i = 0; i < kSliders; ++i)
        {
            const float x = 0.28f + float(i) * kLabelStep;
            const std::string label = "H" + std::to_string(i + 1);
            bodyTexture->DrawText(label, Texture::Rect{x, 0.5f, kLabelStep, 0.27f}, grey, 1, 1);
            bodyTexture->DrawText(kIntervals[i].interval, Texture::Rect{x, 0.7f, kLabelStep, kIntervals[i].height},
                                  grey, 1, 1);
        }
    if (sliderTexture != nullptr)
    {
        sliderTexture->Clear();
        sliderTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, 0.0f, 0.1f);
    }
}

void StratumExpressorModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    // Another instance (or a program) may have changed the shared values.
    CopyValuesToRecords();
    OndrelModule::PaintBody(panel, mouse, loop);

    for (const KnobCell& cell : kKnobCells)
    {
        const Sprite rect = api.LayoutRect(panel, cell.x, cell.y, kKnobW, kKnobH, 0.0f);
        if (api.Knob(rect, cell.parameter, modulations[cell.parameter], mouse))
            entries.setParameterValue(cell.parameter, modulations[cell.parameter].Value());
        api.DrawSprite(rect, parameterTextures[cell.parameter], 1.0f, 0.0f);
    }

    const float inset = kAreaW * (1.0f - kAreaScale) * 0.5f;
    const Sprite area = api.LayoutRect(panel, kAreaX + inset, kAreaY, kAreaW * kAreaScale, kAreaH, 0.0f);
    for (int i = 0; i < kSliders; ++i)
    {
        const int p = kFirstSlider + i;
        const float v = static_cast<float>(std::clamp(modulations[p].Value(), 0.0, 1.0));
        const Sprite column = api.LayoutRect(area, float(i) * kColumnStep, 0.0f, kColumnW, 1.0f, 0.0f);
        const Sprite strip = api.LayoutRect(column, 1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f, 0.0f);
        api.DrawSprite(strip, sliderTexture, 0.0f, 0.0f);
        const Sprite handle = api.LayoutRect(column, 0.0f, 1.0f - v - kHandleH * 0.5f, 1.0f, kHandleH, kHandleAspect);
        if (api.Slider(column, handle, p, modulations[p], mouse))
            entries.setParameterValue(p, modulations[p].Value());
        api.DrawSprite(handle, parameterTextures[p], kHandleAspect, v);
    }
}

void StratumExpressorModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameterCount)
    {
        OndrelModule::DrawParameter(i, texture, selected);
        return;
    }
    const ParameterRecord& record = modulations[i];
    const std::string caption = Upper(parameterNames[static_cast<size_t>(i)]);
    if (record.kind == kCableKind)
    {
        texture->DrawButton(selected, GetStyle(), caption.c_str());
        return;
    }
    // A modulated record shows the largest of its three levels.
    const double value =
        record.kind == 0 ? record.Value() : std::max({double(record.x1), double(record.x2), double(record.x3)});
    if (i >= kFirstSlider && i < kFirstSlider + kSliders)
    {
        texture->DrawToggleBox(value >= 0.5, GetStyle());
        return;
    }
    texture->DrawKnob(static_cast<float>(value), 0, true, GetStyle(), caption.c_str(),
                      Upper(FormatParameterText(i)).c_str());
}
