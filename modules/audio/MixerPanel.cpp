// The mixer's panel: four fader strips with level meters, three pan knobs
// and the chain scopes. Render thread, under the host's lock; the scopes and
// levels come from the audio pass's newest published capture.
#include "modules/audio/MixerModule.h"

#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

namespace Mixer
{
namespace
{
// BuildPanel looks for chains in this inclusive range of hosts.
constexpr int kFirstChainHost = 5;
constexpr int kLastChainHost = 31;
constexpr float kStripWidth = 0.2f;
constexpr float kSlotWidth = 0.8f / 30.0f;
constexpr const char* kStripLabels[4] = {"TRANS.", "STRATUM AMP", "SYNTH", "MASTER"};

// The fader scale: dB marks with their lines, and the labelled marks.
constexpr float kScaleLines[8] = {6.0f, 3.0f, 0.0f, -3.0f, -6.0f, -12.0f, -24.0f, -120.0f};
struct ScaleLabel
{
    const char* text;
    float dB;
};
constexpr ScaleLabel kScaleLabels[5] = {{"+0", 0.0f}, {"-6", -6.0f}, {"-12", -12.0f}, {"-24", -24.0f}, {"-90", -90.0f}};

// Height on the panel texture of a gain in dB on a fader scale whose area
// starts at c and is d high.
float ScaleY(float dB, float c, float d)
{
    const float m = DBToGain(dB, -100.0f);
    // Inverse of the fader law, where position is 0.7 times the root of the gain, measured from
    // the top. 0 dB gives 0.3 d + c and +6 dB about 0.011 d + c, close to the top of the scale.
    return (1.0f - 0.7f * std::sqrt(m)) * d + c;
}
} // namespace

void MixerModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    // With the default area c is -0.1 and d is 0.5, so the scale starts above the body texture.
    // That is why the "+6" labels and the upper end of the slots are drawn on the header texture.
    const float c = faderArea[1] - 0.23f;
    const float d = faderArea[3] / 0.8f;

    if (meterTexture != nullptr)
    {
        meterTexture->Clear();
        meterTexture->DrawPanel();
    }

    // Rebuilt before the texture check, so the list is refreshed even when there is nothing to
    // draw on. The place in the list, not the host number, pairs a chain with a strip and a scope.
    chainHosts.clear();
    for (int host = kFirstChainHost; host <= kLastChainHost; ++host)
        if (const HostEntry* entry = api.GetHostEntry(host); entry != nullptr && entry->name == "Chain")
            chainHosts.push_back(host);

    Texture* first = headerTexture;
    Texture* second = bodyTexture;
    if (first == nullptr || second == nullptr)
        return;
    second->Clear();
    second->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, style.backgroundColor);

    const float lineGrey = style.backgroundColor + (style.flat ? 0.05f : -0.05f);
    const float lineWidth = style.flat ? 0.004f : 0.007f;
    for (const float dB : kScaleLines)
    {
        const float y = ScaleY(dB, c, d);
        second->DrawLine(0.1f, y, 0.9f, y, lineWidth, lineGrey);
    }

    for (const float x : {0.02f, 0.88f})
        first->DrawText("+6", Texture::Rect{x, 0.7f, 0.1f, 0.3f}, style.labelColor, 1, style.font);

    const float slotGrey = style.backgroundColor - 0.1f;
    for (int j = 0; j < kBuses; ++j)
    {
        // Four strips of 0.2 fill 0.1 to 0.9, with centres at 0.2, 0.4, 0.6 and 0.8. PaintBody
        // divides the same span into four columns, so the two must change together.
        const float stripX = 0.1f + 0.8f * 0.25f * static_cast<float>(j);
        const float centre = stripX + kStripWidth * 0.5f;
        // The output strip is always labelled, the chain strips only in the amp layout.
        if (j == 3 || ampLayout)
            first->DrawText(kStripLabels[j], Texture::Rect{stripX, 0.4f, kStripWidth, 0.3f}, style.labelColor, 1,
                            style.font);
        // 0.8 / 60 is half of kSlotWidth, which centres the slot on its strip.
        second->FillBox(Texture::Rect{centre - 0.8f / 60.0f, c, kSlotWidth, d}, 0.1f, 0.0f, slotGrey);
        first->FillBox(Texture::Rect{centre - 0.8f / 60.0f, 0.75f, kSlotWidth, 0.25f}, 0.1f, 0.0f, slotGrey);
    }

    // Stands in the fourth column, which the three pan knobs leave free.
    second->DrawText("PAN", Texture::Rect{0.7f, 0.6f, 0.2f, 0.09f}, style.labelColor, 1, style.font);
    for (const ScaleLabel& label : kScaleLabels)
    {
        // Half the label height of 0.07, so the text is centred on its line.
        const float y = ScaleY(label.dB, c, d) - 0.035f;
        for (const float x : {0.02f, 0.88f})
            second->DrawText(label.text, Texture::Rect{x, y, 0.1f, 0.07f}, style.labelColor, 1, style.font);
    }

    if (!style.flat)
        second->FillBox(Texture::Rect{0.025f, 0.75f, 0.95f, 0.25f}, 0.05f, 0.0f, 0.15f);
}

void MixerModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // One copy serves all the meters, so their levels belong to the same capture. DrawScope takes
    // its own copy, which may be newer.
    const MixerScope::Picture shown = scope.Published();
    const Sprite area = api.LayoutRect(panel, faderArea[0], faderArea[1], faderArea[2], faderArea[3], 0.0f);
    const Sprite panRow = api.LayoutRect(panel, 0.1f, 0.66f, 0.8f, 0.12f, 0.0f);

    // A strip without a chain in the list, or whose host has no entry any more, falls back to
    // grey.
    const auto colourOf = [this](size_t i) {
        if (i < chainHosts.size())
            if (const HostEntry* entry = api.GetHostEntry(chainHosts[i]))
                return entry->colour;
        return ColorGrey(0.7f);
    };

    for (int i = 0; i < kBuses; ++i)
    {
        api.SetColour(colourOf(static_cast<size_t>(i)));
        const Sprite strip = area.Column(i, kBuses);

        // The meter uses the fader's square-root scale: level 1 gives a top of 0.3 and a bar 0.7
        // high, level 0 a bar of no height. The fourth level stays 0.
        const float top = 1.0f - 0.7f * std::sqrt(std::max(0.0f, shown.levels[i]));
        api.DrawSprite(strip, meterTexture, 0.46f, top, 0.08f, 1.0f - top, 0.0f);

        const float v = static_cast<float>(FaderPosition(modulations[i]));
        // The handle is 0.4 high, so its centre lies at 1 - |v|: position 0.7 puts it at 0.3,
        // level with a meter reading of 1. The absolute value fits the squared law, in which v and
        // -v have the same gain.
        const Sprite handle = api.LayoutRect(strip, 0.0f, 0.8f - std::fabs(v), 1.0f, 0.4f, 0.5f);
        // The slider works on the parameter record itself, while the handle is drawn at v, which
        // differs from the record's value when a cable from this mixer drives the fader.
        api.Slider(strip, handle, i, modulations[i], mouse);
        api.DrawSprite(handle, parameterTextures[i], 0.0f, v);
        api.RegisterWidget(PluginHostID(0), i, handle);

        if (i < kChainFaders)
        {
            const int p = kFirstPan + i;
            // Divided by four, not three, to keep each knob in line with its fader strip.
            const Sprite knob = panRow.Column(i, 4).FitAspect(1.0f);
            api.Knob(knob, p, modulations[p], mouse);
            api.DrawSprite(knob, parameterTextures[p], 0.0f, static_cast<float>(modulations[p].Value()));
            api.RegisterWidget(PluginHostID(0), p, knob);
        }
    }

    const Sprite row = api.LayoutRect(panel, 0.025f, 0.8f, 0.95f, 0.2f, 0.0f);
    // The list can hold more chains than there are buses; DrawScope ignores index 4 and above. A
    // fourth chain gets a flat line, since that snapshot stays 0.
    for (size_t j = 0; j < chainHosts.size(); ++j)
    {
        api.SetColour(colourOf(j));
        DrawScope(row, static_cast<int>(j));
    }
}

void MixerModule::DrawScope(const Sprite& rect, int i)
{
    if (i < 0 || i >= kBuses)
        return;
    const MixerScope::Picture shown = scope.Published();
    const float* snapshot = shown.snapshots[i];
    float* curve = scopeCurves[i];
    // Turns a sample into a height measured from the top: 1 becomes 0, silence 0.5 and -1 becomes
    // 1. Left plus right can go beyond that range, hence the clamp.
    for (int k = 0; k < scopeCount; ++k)
        curve[k] = std::clamp(0.5f - 0.5f * snapshot[k], 0.0f, 1.0f);
    api.DrawLine(rect.ScaledWidth(0.9f), curve, scopeCount, 0.16f, 1.0f, -1.0f);
}

void MixerModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    // Faders, the output included, are drawn as a box that is on for any value above 0. Pans get a
    // labelled control, index 7 draws nothing, and 8 and above go to the base class.
    if (i >= 0 && i < kBuses)
    {
        texture->DrawToggleBox(modulations[i].Value() > 0.0, GetStyle());
    }
    else if (i >= kFirstPan && i < kFirstPan + kChainFaders)
        DrawLabelledControl(i, texture, selected, "", 0);
    else if (i >= 8)
        OndrelModule::DrawParameter(i, texture, selected);
}
} // namespace Mixer
