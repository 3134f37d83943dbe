// The hex tracker's panel (render thread, under the host's lock): selectors,
// the no-input and configure buttons, channel routing, open-string names, the
// note display, three knobs with meters, the statistics read-outs and the
// controls of the rack's parameter views.
#include "core/CanvasColor.h"
#include "core/Sprite.h"
#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/View.h"
#include "trackers/hex/HexTrackerModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// View number handed to CreateView when the button is clicked while there is no hex input.
constexpr int kAudioDevicesView = 4;
} // namespace

// Builds the name from a pitch name and an octave number, where note 60 counts as octave 4. Notes
// outside 23..64 show as a dash.
std::string HexTrackerModule::OpenNoteName(int note)
{
    if (note < 23 || note > 64)
        return "-";
    // Integer division gives the octave: note 40 yields 40 / 12 - 1 = 2, and note 64 yields 4.
    return NoteName(note, false) + std::to_string(note / 12 - 1);
}

// Panel -------------------------------------------------------------------------

void HexTrackerModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    if (headerTexture != nullptr)
        headerTexture->DrawText("BY  CORVANE", Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f}, style.labelColor, 1, 1);
    if (iconTexture != nullptr)
    {
        iconTexture->Clear();
        // The icon shade is set relative to the background colour, 0.05 lower in a flat style and
        // 0.1 lower otherwise, so it follows a style change when the panel is rebuilt.
        iconTexture->DrawIcon(1, 0.1f, 0.18f, 1.0f, -0.78f, 0.0f, 0.0f,
                              style.backgroundColor - (style.flat != 0 ? 0.05f : 0.1f));
    }
}

// Handles input and drawing in one pass. A control that reports a change is applied at once, so
// the order of the steps decides which values the rest of this paint shows.
void HexTrackerModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    CollectRetired();
    const Canvas2::Style& style = GetStyle();
    api.SetColourARGB(0xff404040u);

    const Sprite button = panel.SubRect(kButtonRect[0], kButtonRect[1], kButtonRect[2], kButtonRect[3]);
    // One rectangle serves two buttons, so the click is tested once and its meaning is chosen by
    // whether there is hex input. A non-zero mute blocks it.
    const bool clicked = mouse.mute == 0 && mouse.clicked > 0 && mouse.Over(button);
    if (!HasHexInput())
    {
        api.DrawSprite(button, noInputButton, 0.0f, 0.0f);
        // Opening the view needs a render loop. Without one, or when no view is created, the click
        // has no effect.
        if (clicked && loop != nullptr)
            if (View* view = loop->CreateView(kAudioDevicesView, api.GetHost().host))
                loop->OpenView(view);
    }
    else
    {
        api.DrawSprite(button, configureButton, 0.0f, 0.0f);
        if (clicked)
            configure.store(IsConfiguring() ? 0 : 1);
    }

    // Read after the button has been handled, so a click that flips the mode already decides what
    // this paint draws.
    const bool configuring = IsConfiguring();
    if (configuring)
    {
        if (selectorTextures[0] != nullptr)
            audioOutputSelector.DrawSelector(
                api, panel.SubRect(kOutputRect[0], kOutputRect[1], kOutputRect[2], kOutputRect[3]),
                *selectorTextures[0], mouse, style, -1);
        // Each string has one row: the channel selector fills 0.5 to 0.75 of the width and the
        // tuning selector 0.75 to 1.0. Tuning is drawn in both modes, channel routing only while
        // configuring.
        for (int s = 0; s < kStrings; ++s)
            if (Texture* texture = channelTextures[static_cast<size_t>(s)])
                channelSelectors[static_cast<size_t>(s)]->DrawSelector(
                    api, panel.SubRect(0.5f, StringRowY(s), 0.25f, 0.06f), *texture, mouse, style, -1);
    }
    for (int s = 0; s < kStrings; ++s)
        if (Texture* texture = tuningTextures[static_cast<size_t>(s)])
            tuningSelectors[static_cast<size_t>(s)]->DrawSelector(
                api, panel.SubRect(0.75f, StringRowY(s), 0.25f, 0.06f), *texture, mouse, style, -1);

    if (!configuring)
    {
        const Sprite display = panel.SubRect(kDisplayRect[0], kDisplayRect[1], kDisplayRect[2], kDisplayRect[3]);
        float ages[kDisplayVoices] = {}, pitches[kDisplayVoices] = {}, amplitudes[kDisplayVoices] = {};
        // The count is clamped because it indexes the fixed local arrays below.
        const int count = std::clamp(GetDisplayCount(), 0, kDisplayVoices);
        for (int i = 0; i < count; ++i)
        {
            // The relaxed loads are independent of one another, so the age, pitch and amplitude of
            // one note may stem from different updates. They are copied first because DrawPrism
            // takes plain float arrays.
            ages[i] = static_cast<float>(displayAge[static_cast<size_t>(i)].load(std::memory_order_relaxed));
            pitches[i] = displayPitch[static_cast<size_t>(i)].load(std::memory_order_relaxed);
            amplitudes[i] = displayAmplitude[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        }
        DrawPrism(kInstrumentGuitar, *this, display, displayLowestNote, 0.0f, ages, pitches, amplitudes, count, nullptr,
                  noteBeams, secondBeams, style.flat != 0, mouse);
        api.DrawSprite(display, iconTexture, 0.0f, 0.0f);
    }

    api.SetColourARGB(0xff905030u);
    const float* d = kDynamicsRect;
    if (DrawKnob(panel, mouse, kDynamics, d[0], d[1], d[2], d[3], static_cast<float>(modulations[kDynamics].Value())))
        api.SetDynamics(static_cast<float>(modulations[kDynamics].Value()));
    // Sampled before the knob is handled, so the meter in this paint still shows the ratio from
    // before any reset below.
    const float ratio = GetExplainedRatio();
    const float* g = kGateRect;
    if (DrawKnob(panel, mouse, kGate, g[0], g[1], g[2], g[3], ratio))
    {
        api.SetGate(static_cast<float>(modulations[kGate].Value()));
        // A new gate value starts the counts afresh; otherwise the read-outs would mix notes
        // measured under the old and the new gate.
        ResetStatistics();
    }
    float loudest = 0.0f;
    for (int s = 0; s < kStrings; ++s)
        loudest = std::max(loudest, GetStringLevel(s));
    const float* n = kInputGainRect;
    if (DrawKnob(panel, mouse, kInputGain, n[0], n[1], n[2], n[3], 2.0f * loudest))
        api.SetInputGain(static_cast<float>(modulations[kInputGain].Value() * 40.0 - 20.0));

    // Must come before the sprites are drawn, so that they show the current numbers.
    UpdateStatisticTexts();
    const Sprite first = panel.RowSpan(0.61f, 0.07f);
    const Sprite second = panel.RowSpan(0.69f, 0.07f);
    // Texture order differs from screen order: latency (0) is in the upper row, the explained
    // ratio (2) below it, and the short-note share (1) to the right of that.
    api.DrawSprite(first.Column(2, 4).ScaledWidth(0.95f), statTextures[0], 0.0f, 0.0f);
    api.DrawSprite(second.Column(2, 4).ScaledWidth(0.95f), statTextures[2], 0.0f, 0.0f);
    api.DrawSprite(second.Column(3, 4).ScaledWidth(0.95f), statTextures[1], 0.0f, 0.0f);
}

// Compares each rounded number with the one last shown and repaints a texture only when it
// differs, which keeps text drawing out of most unchanged paints.
void HexTrackerModule::UpdateStatisticTexts()
{
    const Canvas2::Style& style = GetStyle();
    auto redraw = [&](Texture* texture, int value, const char* unit) {
        if (texture == nullptr)
            return;
        texture->Clear();
        texture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, style.backgroundColor + 0.1f);
        texture->DrawText(std::to_string(value) + unit, Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 1, 1);
    };
    // The 0.01 keeps the division defined before the first note, when the result is 0. A sum of
    // 250 over 10 notes gives 250 / 10.01 = 24.98, shown as 25.
    const auto latency = static_cast<float>(
        std::floor(static_cast<double>(GetLatencySum()) / (static_cast<double>(GetNewNoteCount()) + 0.01) + 0.5));
    if (latency != shownLatency)
    {
        shownLatency = latency;
        redraw(statTextures[0], static_cast<int>(latency), "ms");
    }
    // The divisor is 3 per ended note, so a sum of 6 over 10 ended notes gives 600 / 30.01 =
    // 19.99, shown as 20%.
    const auto shortNotes = static_cast<int32_t>(std::floor(
        static_cast<double>(GetShortAgeSum()) * 100.0 / (3.0 * static_cast<double>(GetEndedCount()) + 0.01) + 0.5));
    if (shortNotes != shownShortNotes)
    {
        shownShortNotes = shortNotes;
        redraw(statTextures[1], shortNotes, "%");
    }
    const auto ratio = static_cast<int32_t>(std::floor(static_cast<double>(GetExplainedRatio()) * 100.0 + 0.5));
    if (ratio != shownRatio)
    {
        shownRatio = ratio;
        redraw(statTextures[2], ratio, "%");
    }
}

void HexTrackerModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // The index test also guards the access to modulations below.
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    const auto value = static_cast<float>(modulations[i].Value());
    char text[32];
    // Rounds to whole decibels and returns the shared local buffer, so the text is overwritten by
    // the next call and ends with this method.
    auto decibels = [&](double db) {
        std::snprintf(text, sizeof text, "%ddB", static_cast<int>(std::floor(db + 0.5)));
        return text;
    };
    switch (i)
    {
        case kNoiseFloor:
            // The range is -88 to -68 dB; a knob at 0.5 reads -78dB.
            texture->DrawKnob(value, 21, selected, style, "NOISE FLOOR", decibels(value * 20.0 - 88.0));
            break;
        case kGate: texture->DrawKnob(value, 101, selected, style, "GATE", nullptr); break;
        case kInputGain:
            texture->DrawKnob(value, 41, selected, style, "INPUT GAIN", decibels(value * 40.0 - 20.0));
            break;
        case kTolerance: texture->DrawKnob(value, 0, selected, style, "TOLERANCE", nullptr); break;
        case kConfidence: texture->DrawKnob(value, 0, selected, style, "CONFIDENCE", nullptr); break;
        // Only the label is in decibels, from -10 to +10. PaintBody passes the raw 0..1 value to
        // SetDynamics.
        case kDynamics: texture->DrawKnob(value, 41, selected, style, "DYNAMICS", decibels(value * 20.0 - 10.0)); break;
        case kPushButton: texture->DrawSwitch('P', false, selected, style); break;
        default: break;
    }
}
