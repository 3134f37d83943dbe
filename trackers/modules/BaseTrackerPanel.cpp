// The base tracker's panel (render thread, under the host's lock): fixed
// texts, the range selector, the three knobs with their meters, the note
// display with its help texts and the warning banner.
#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/FinalTracker3Module.h"
#include "trackers/final/FinalTrackerModule.h"
#include "trackers/modules/BaseTrackerModule.h"
#include "trackers/modules/TrackerParameters.h"

#include <algorithm>

namespace
{
// The note display takes its first note from this: with a lowest note of 36 it starts at 24.
constexpr int kDisplayOctave = 12; // the display starts an octave below the lowest note

struct Range
{
    const char* name;
    int lowest;
    int highest;
};
// The array index is the selector's item number. SelectedIndex finds an item by its lowest note
// alone, so the four lowest notes must stay different from each other.
constexpr Range kRanges[4] = {{"E1 BASS", 28, 83}, {"C2 CELLO", 36, 91}, {"C3 VIOLA", 48, 100}, {"G3 VIOLIN", 55, 100}};
// DoAction derives the highest note from these three constants: 28 gives 28 + 55 = 83 and 36 gives
// 91, while 48 and 55 are not below 45 and stop at 100. A change here has to keep the table's
// highest notes in step.
constexpr int kWideRangeBelow = 45; // ranges starting below this note span 55 semitones
constexpr int kWideRangeSpan = 55;
constexpr int kTopNote = 100;

// Returns null for an index without a text, including 0; UpdateHelpText copes with both cases.
const char* HelpText(int index)
{
    switch (index)
    {
        case BaseTrackerModule::kInputGain:
            return "Leave this at 0 dB and use the gain on your interface instead! Make sure you can play the full "
                   "dynamic range, but without clipping.";
        case BaseTrackerModule::kGate:
            return "Notes will trigger when the indicator is above the gate. Set this low for low latency and high "
                   "responsiveness.";
        case BaseTrackerModule::kNoiseFloor:
            return "Set input gain first. Experimental: Below this noise floor, notes will not be tracked.";
        default: return nullptr;
    }
}

// Turns one of the header's rectangles, ordered x, y, width, height as fractions, into a sprite of
// this panel.
Sprite Cell(ModuleAPI& api, const Sprite& panel, const float* rect, float aspect)
{
    return api.LayoutRect(panel, rect[0], rect[1], rect[2], rect[3], aspect);
}
} // namespace

// Selectors -------------------------------------------------------------------

std::string BaseTrackerModule::PolyphonySelector::GetItemName(int i)
{
    return i == 0 ? "MONOPHONIC" : i == 1 ? "DUOPHONIC" : "-";
}

void BaseTrackerModule::PolyphonySelector::DoAction(int i)
{
    // The own host by its index: the program-wide API ignores host 0 here.
    module.api.Disconnect(module.api.GetHost(), kPolyphony, 0);
    module.modulations[kPolyphony].SetValue(static_cast<double>(i));
}

int BaseTrackerModule::PolyphonySelector::SelectedIndex()
{
    // Rounds to the nearest item, because the parameter holds a double: 0.4 gives 0 and 0.5 gives
    // 1.
    return static_cast<int>(std::floor(module.modulations[kPolyphony].Value() + 0.5));
}

std::string BaseTrackerModule::LowestNoteSelector::GetItemName(int i)
{
    return i >= 0 && i < 4 ? kRanges[i].name : "-";
}

void BaseTrackerModule::LowestNoteSelector::DoAction(int i)
{
    // An index outside 1..3, negative ones included, falls back to item 0 and its lowest note of
    // 28, so the table is never read out of bounds.
    const int lowest = i >= 1 && i <= 3 ? kRanges[i].lowest : kRanges[0].lowest;
    // The highest note first: a hop that sees the new lowest note then sees a
    // range no wider than the old one or the new one.
    module.highestNote.store(lowest < kWideRangeBelow ? lowest + kWideRangeSpan : kTopNote, std::memory_order_relaxed);
    module.lowestNote.store(lowest, std::memory_order_relaxed);
}

int BaseTrackerModule::LowestNoteSelector::SelectedIndex()
{
    // The highest note plays no part in the match. The range 36..100 therefore shows as item 1,
    // just as 36..91 does, and a lowest note that is not in the table, such as 40, shows as item
    // 0.
    const int lowest = module.lowestNote.load(std::memory_order_relaxed);
    for (int i = 1; i < 4; ++i)
        if (kRanges[i].lowest == lowest)
            return i;
    return 0;
}

// Panel -------------------------------------------------------------------------

int BaseTrackerModule::IconNumber() const
{
    // The || is evaluated before the conditional, so guitar and bass both give icon 1 and every
    // other kind gives 2.
    return instrumentKind == kInstrumentGuitar || instrumentKind == kInstrumentBass ? 1 : 2;
}

void BaseTrackerModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    if (bannerTexture != nullptr)
    {
        bannerTexture->Clear();
        bannerTexture->DrawBanner(kBannerText);
    }
    if (headerTexture != nullptr)
        headerTexture->DrawText("BY  CORVANE", Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f}, style.firstLevel, 1, 1);
    if (iconTexture != nullptr)
    {
        iconTexture->Clear();
        iconTexture->DrawIcon(IconNumber(), 0.05f, 0.25f, 0.25f, 0.5f, 0.0f, 0.0f, style.firstLevel);
    }
    // One of the two stage pointers is null, so just the stage that was built gets its panel.
    if (finalTracker != nullptr)
        finalTracker->BuildPanel(displayName);
    if (finalTracker3 != nullptr)
        finalTracker3->BuildPanel(displayName);
}

void BaseTrackerModule::PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState&, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    dft->CollectRetired();
    const Canvas2::Style& style = GetStyle();

    // Other kinds do not get the selector drawn here, so this panel offers them no way to change
    // the note range.
    if (instrumentKind == kInstrumentCello || instrumentKind == kInstrumentNetwork)
        if (Texture* texture = parameterTextures[kRangeTexture])
            lowestNoteSelector.DrawSelector(api, Cell(api, panel, kRangeRect, 0.0f), *texture, mouse, style, -1);

    // Read once, so the gain knob and the note display show the same level within one paint.
    const float level = inputLevel.load(std::memory_order_relaxed);
    const float meter = InputMeter(level);
    DrawInputGainKnob(*this, panel, mouse, kInputGainRect, level);

    const float* k = kGateRect;
    if (DrawKnob(panel, mouse, kGate, k[0], k[1], k[2], k[3], GetLevelIndicator()))
    {
        // One copy of the value goes to both the host and the note stage, so the two receive the
        // same gate.
        const float value = static_cast<float>(modulations[kGate].Value());
        api.SetGate(value);
        SetStageGate(value);
    }

    const float* n = kNoiseFloorRect;
    // The inverse of the knob's value x 20 - 90, which puts level and setting on one scale: a
    // level of -80 dB gives 0.5, the place of a knob set to 0.5.
    DrawKnob(panel, mouse, kNoiseFloor, n[0], n[1], n[2], n[3], (GetFrontEndLevel() + 90.0f) / 20.0f);

    const Sprite display = Cell(api, panel, kDisplayRect, 0.0f);
    // No ages are published by this module, so they stay 0. The other two arrays are filled only
    // up to count, and nothing may read past it.
    float ages[kDisplayVoices] = {}, pitches[kDisplayVoices], levels[kDisplayVoices];
    // The clamp keeps the loop below inside the local arrays whatever count was published.
    const int count = std::clamp(displayCount.load(std::memory_order_relaxed), 0, kDisplayVoices);
    for (int i = 0; i < count; ++i)
    {
        pitches[i] = displayPitch[i].load(std::memory_order_relaxed);
        levels[i] = displayLevel[i].load(std::memory_order_relaxed);
    }
    DrawPrism(static_cast<InstrumentKind>(instrumentKind), *this, display, GetLowestNote() - kDisplayOctave, meter,
              ages, pitches, levels, count, inputBeam, noteBeams, secondBeams, style.flat != 0, mouse);
    api.DrawSprite(display, helpTexture, 0.0f, 0.0f);
    api.DrawSprite(Cell(api, panel, kBannerRect, 0.0f), bannerTexture, 0.0f, 0.0f);

    // 0 stands for no knob under the mouse and brings the icon back. The tests form a chain, so at
    // most one knob is chosen.
    int index = 0;
    if (mouse.Over(Cell(api, panel, kNoiseFloorRect, 1.0f)))
        index = kNoiseFloor;
    else if (mouse.Over(Cell(api, panel, kGateRect, 1.0f)))
        index = kGate;
    else if (mouse.Over(Cell(api, panel, kInputGainRect, 1.0f)))
        index = kInputGain;
    UpdateHelpText(index);
}

void BaseTrackerModule::UpdateHelpText(int index)
{
    // The texture is redrawn only when the hovered knob changes. helpIndex starts at -1, so the
    // first paint with index 0 still draws the icon. Without a texture the index is not stored,
    // and a later paint tries again.
    if (index == helpIndex || helpTexture == nullptr)
        return;
    helpIndex = index;
    helpTexture->Clear();
    const Canvas2::Style& style = GetStyle();
    if (index == 0)
    {
        helpTexture->DrawIcon(IconNumber(), 0.05f, 0.25f, 0.25f, 0.5f, 0.0f, 0.0f, style.firstLevel);
        return;
    }
    const char* text = HelpText(index);
    if (text == nullptr)
        return;
    // Filled before the text is drawn, or the box would cover it.
    helpTexture->FillBox(Texture::Rect{0.0f, 0.2f, 1.0f, 0.8f}, 0.0f, 0.0f, style.backgroundColor);
    helpTexture->DrawText(text, Texture::Rect{0.0f, 0.2f, 1.0f, 0.6f}, style.firstLevel, 7, 1);
}
