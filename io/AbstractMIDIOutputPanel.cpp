// The output module's panel: settings column, expression knobs, separators,
// parameter widgets and the knob widgets.
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "io/AbstractMIDIOutputModule.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace
{
constexpr int kKnobStyle = 101;
constexpr float kRowHeight = 0.1f;
// The step exceeds the row height by 0.01, which leaves a gap between rows.
constexpr float kRowStep = 0.11f;

// x and width of the settings column for a panel width in units.
std::pair<float, float> SettingsColumn(int panelWidth)
{
    // Both numbers are fractions of the panel's width, so the column takes one unit of a panel 2
    // or 4 units wide.
    switch (panelWidth)
    {
        case 4: return {0.75f, 0.25f};
        case 3: return {0.66f, 0.33f};
        case 2: return {0.5f, 0.5f};
        default: return {0.5f, 0.25f};
    }
}

std::string PercentText(double value)
{
    char text[16];
    // 0.333 becomes "33", and a value that is not finite becomes "0". Limiting to a million either
    // way keeps the cast defined and the text, at most "-1000000", within the buffer.
    const double scaled = std::isfinite(value) ? std::round(std::fmax(-1e6, std::fmin(1e6, value * 100.0))) : 0.0;
    std::snprintf(text, sizeof text, "%d", static_cast<int>(scaled));
    return text;
}

// The knob's upper end: the largest level for the envelope kinds, 1 for the
// kind whose level lives elsewhere, else the first level.
float UpperLevel(const ParameterRecord& record)
{
    if (record.kind == 20 || record.kind == 25 || record.kind == 26)
        return std::fmax(std::fmax(record.x3, record.x2), record.x1);
    if (record.kind == 27)
        return 1.0f;
    return record.x1;
}
} // namespace

void AbstractMIDIOutputModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintOutputSettings(panel, mouse);
}

void AbstractMIDIOutputModule::PaintOutputSettings(const Sprite& panel, MouseState& mouse)
{
    // Every source as it acts on the loudest voice.
    const TransportState position = api.GetPosition();
    // Age 1 gives offset 0 and age 3 gives 256, so the sources are evaluated at a position that
    // follows the voice's age.
    const int32_t offset = (loudestVoice.age - 1) * 128;
    for (int p = 2; p <= 16; ++p)
    {
        const ParameterRecord& record = modulations[p];
        // A record of kind 255 is not evaluated and shows 0.
        displayValues[p] = record.kind != 255 ? record.VoiceValue(&loudestVoice, offset, static_cast<float>(sampleRate),
                                                                  static_cast<float>(position.songPosition))
                                              : 0.0f;
    }

    const Canvas2::Style& style = GetStyle();
    const auto [columnX, columnWidth] = SettingsColumn(panelWidth);
    const Sprite column = api.LayoutRect(panel, columnX, 0.0f, columnWidth, 1.0f, 0.0f);
    const auto row = [&](float y) { return api.LayoutRect(column, 0.0f, y, 1.0f, kRowHeight, 0.0f); };

    // next holds the y of the first free row, so hidden selectors leave no hole. With all of them
    // shown, format sits at 0.11, channel at 0.22, pressure at 0.33 and bend range at 0.44.
    float next = kRowStep;
    if (showFormat && formatTexture != nullptr)
    {
        formatSelector.DrawSelector(api, row(kRowStep), *formatTexture, mouse, style, -1);
        next = 2.0f * kRowStep;
    }
    if (hasOutputSettings && GetOutputMode() == MidiOutputMode::Legacy && channelTexture != nullptr)
    {
        const Sprite channelRow = row(next);
        // The channel selector has no getter of its own, so it is given the current option,
        // counted from 0: channel 9 is option 8. The other selectors have getters and are passed
        // -1.
        const int current = LegacyChannelOf(modulations[1].Value()) - 1;
        channelSelector.DrawSelector(api, channelRow, *channelTexture, mouse, style, current);
        api.RegisterWidget(PluginHostID(0), 1, channelRow);
        next += kRowStep;
    }
    if (showExpression && pressureTexture != nullptr && bendRangeTexture != nullptr)
    {
        aftertouchSelector.DrawSelector(api, row(next), *pressureTexture, mouse, style, -1);
        const float bendRow = next + kRowStep;
        bendRangeSelector.DrawSelector(api, row(bendRow), *bendRangeTexture, mouse, style, -1);
        // The label sits one step below the bend range row, so it moves up or down with the rows
        // above it.
        if (noteLabelTexture != nullptr)
            api.DrawSprite(api.LayoutRect(panel, 0.75f, bendRow + kRowStep, 0.25f, 0.18f, 0.0f), noteLabelTexture, 0.0f,
                           0.0f);
    }

    if (showFormat && hasOutputSettings)
        for (int k = 0; k < 4; ++k)
        {
            // The four knobs are parameters 2 to 5, stacked on the panel's left side at y 0.11,
            // 0.33, 0.55 and 0.77.
            const int p = 2 + k;
            const Sprite knob =
                api.LayoutRect(panel, 0.0f, 0.11f + 0.22f * static_cast<float>(k), columnWidth, 0.22f, 0.0f);
            // displayValues was filled before this call, so a turn of the knob reaches the
            // displayed value at the next paint. The restore below stops at parameter 4, so glide
            // stays a plain value.
            const bool changed = api.Knob(knob, p, modulations[p], mouse);
            if (parameterTextures[p] != nullptr)
                api.DrawSprite(knob, parameterTextures[p], 0.0f, displayValues[p]);
            api.RegisterWidget(PluginHostID(0), p, knob);
            // Touching a plain strike, pressure or CC 74 knob brings back its
            // per-voice source.
            if (changed && modulations[p].kind == 0 && p <= 4)
                modulations[p] = Modulator(p - 1);
        }

    // The first line ends at 0.25, the right edge of the knobs, and the second starts at 0.75,
    // where the settings column begins.
    if (panelWidth == 4 && separatorTexture != nullptr)
        for (const float x : {0.2425f, 0.75f})
            api.DrawSprite(api.LayoutRect(panel, x, 0.11f, 0.0075f, 0.88f, 0.0f), separatorTexture, 0.0f, 0.0f);
}

void AbstractMIDIOutputModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kModuleParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    if (i >= kFirstKnobParameter && i < kFirstKnobParameter + kWidgets)
    {
        // Parameters 10 to 15 map to widgets 0 to 5. A slot without a widget leaves the texture as
        // it was.
        if (widgets[i - kFirstKnobParameter] != nullptr)
            widgets[i - kFirstKnobParameter]->Draw(modulations, i, texture, selected);
        return;
    }
    // Parameters 9 and 16 to 19 have no drawing of their own, so their textures stay untouched.
    if (i == 9 || i > kFirstKnobParameter + kWidgets - 1)
        return;
    const ParameterRecord& record = modulations[i];
    static const char* const captions[] = {nullptr, nullptr, "STRIKE", "PRESSURE", "CC 74", "GLIDE"};
    // The cable test comes before the switch and knob cases, so a cabled parameter from 0 to 5 is
    // drawn as a button whatever its usual control. Parameters 0 and 1 pass a null caption.
    if (record.kind == kCableKind && i <= 5)
    {
        texture->DrawButton(selected, style, captions[i]);
        return;
    }
    if (i == 0 || i == 1)
    {
        texture->DrawSwitch(i == 0 ? ' ' : 'S', false, selected, style);
        return;
    }
    if (i <= 5)
    {
        // Dial and text show the stored x1, not the loudest voice's value, which
        // PaintOutputSettings passes separately when it draws the sprite. A centred glide of 0.5
        // reads "50".
        texture->DrawKnob(record.x1, kKnobStyle, selected, style, captions[i], PercentText(record.x1).c_str());
        return;
    }
    texture->DrawButton(selected, style, nullptr); // 6 to 8
}

AbstractMIDIOutputModule::KnobWidget::KnobWidget(AbstractMIDIOutputModule& module, std::string text)
    : caption(std::move(text)), owner(module)
{
}

void AbstractMIDIOutputModule::KnobWidget::Draw(const ParameterRecord* records, int parameter, Texture* texture,
                                                bool selected)
{
    if (texture == nullptr || records == nullptr)
        return;
    texture->Clear();
    const Canvas2::Style& style = owner.GetStyle();
    // The index is not checked here; DrawParameter passes 10 to 15, within the module's twenty
    // records.
    const ParameterRecord& record = records[parameter];
    if (record.kind == kCableKind)
    {
        texture->DrawButton(selected, style, caption.c_str());
        return;
    }
    const double value = record.Value();
    const float upper = UpperLevel(record);
    // The dial is relative to the upper level while the text is absolute: value 0.3 with an upper
    // level of 0.6 puts the dial at 0.5 and prints "30". An upper level of zero or below shows 0,
    // which avoids dividing by zero.
    const float shown = upper > 0.0f ? static_cast<float>(value / upper) : 0.0f;
    texture->DrawKnob(shown, 0, selected, style, caption.c_str(), PercentText(value).c_str());
}
