// The guitar tracker's panel (render thread, under the host's lock): fixed
// texts, selectors, knobs, the note display with its help texts, the
// input-channel banner and the controls of the rack's parameter views.
#include "core/CanvasColor.h"
#include "core/Sprite.h"
#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/View.h"
#include "framework/WarningView.h"
#include "trackers/modules/Tonvik2Module.h"
#include "trackers/modules/TrackerParameters.h"
#include "trackers/poststages/HighwayTrackerModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr int kAudioDevicesView = 4;

const char* const kPolyphonyNames[3] = {"MONOPHONIC", "POLYPHONIC NO BENDS", "POLYPHONIC EXPRESSIVE"};

// Indices 2, 6 and 8 are parameter numbers; 20 stands for a backlog of samples. Any other index
// has no text and gives null.
const char* HelpText(int index)
{
    switch (index)
    {
        case 2:
            return "Before boosting the input gain, make sure your audio interface gain is set for a clean and "
                   "dynamic input!";
        case 6:
            return "Notes will trigger when the indicator is above the gate. Set this low for low latency and high "
                   "responsiveness.";
        case 8:
            return "Set input gain first. Then set this to the indicator position when your guitar is silent. A good "
                   "guitar/preamp should achive high dynamic range and a low noise floor.";
        case 20: return "Warning: excess samples - causing tracking latency.";
        default: return nullptr;
    }
}
} // namespace

// Selectors -------------------------------------------------------------------

std::string Tonvik2Module::PolyphonySelector::GetItemName(int i)
{
    // An index outside the three names gives "-" rather than reading past the table.
    return i >= 0 && i < 3 ? kPolyphonyNames[i] : "-";
}

void Tonvik2Module::PolyphonySelector::DoAction(int i)
{
    // The own host by its index: the program-wide API ignores host 0 here.
    module.api.Disconnect(module.api.GetHost(), kPolyphony, 0);
    // Items 0, 1 and 2 become 0, 0.5 and 1, which PolyphonyIndex turns back into the same index.
    // No recogniser is built here; the audio thread notices the new value at its next block.
    module.modulations[kPolyphony].SetValue(std::clamp(i / 2.0, 0.0, 1.0));
}

int Tonvik2Module::PolyphonySelector::SelectedIndex()
{
    // Reads the parameter, not the mode, so a choice shows at once even before the audio thread
    // has followed it.
    return PolyphonyIndex(module.modulations[kPolyphony].Value());
}

int Tonvik2Module::LowestNoteSelector::GetNumItems()
{
    // Both limits count, so 40 to 40 offers one item.
    return module.lowestNoteMax - module.lowestNoteMin + 1;
}

std::string Tonvik2Module::LowestNoteSelector::GetItemName(int i)
{
    return LowestNoteName(module.lowestNoteMin + i);
}

void Tonvik2Module::LowestNoteSelector::DoAction(int i)
{
    // Items are offsets from the lowest choice: item 0 is note 40.
    module.lowestNote = module.lowestNoteMin + i;
}

int Tonvik2Module::LowestNoteSelector::SelectedIndex()
{
    return module.lowestNote - module.lowestNoteMin;
}

std::string Tonvik2Module::LowestNoteName(int note)
{
    if (note < 23 || note > 55)
        return "-";
    // Integer division gives the octave: 40 / 12 is 3, less 1 makes "E2", and 23 / 12 is 1, which
    // makes "B0".
    return NoteName(note, false) + std::to_string(note / 12 - 1);
}

// Panel -------------------------------------------------------------------------

void Tonvik2Module::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    if (headerTexture != nullptr)
        headerTexture->DrawText("BY  CORVANE", Texture::Rect{0.0f, 0.44f, 1.0f, 0.25f}, style.firstLevel, 1, 1);
    if (channelsTexture != nullptr)
    {
        // The warning text is fixed, so it is drawn once here and PaintBody merely shows the
        // finished texture.
        channelsTexture->Clear();
        channelsTexture->DrawBanner(kChannelWarning);
    }
    highway->BuildPanel(displayName);
}

Sprite Tonvik2Module::Cell(const Sprite& panel, const float* rect, float aspect)
{
    return api.LayoutRect(panel, rect[0], rect[1], rect[2], rect[3], aspect);
}

void Tonvik2Module::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    CollectRetired();
    const Canvas2::Style& style = GetStyle();

    const Sprite polyphonyCell = Cell(panel, kPolyphonyRect, 0.0f);
    if (Texture* texture = parameterTextures[kPolyphony])
        polyphonySelector.DrawSelector(api, polyphonyCell, *texture, mouse, style,
                                       PolyphonyIndex(modulations[kPolyphony].Value()));
    api.RegisterWidget(PluginHostID(0), kPolyphony, polyphonyCell);

    const Sprite lowestCell = Cell(panel, kLowestNoteRect, 0.0f);
    // Read before the selector is given the mouse, so the click is judged on the state as it
    // arrived.
    const bool lowestClicked = mouse.mute == 0 && mouse.clicked > 0 && mouse.Over(lowestCell);
    if (Texture* texture = parameterTextures[kLowestNote])
        lowestNoteSelector.DrawSelector(api, lowestCell, *texture, mouse, style, -1);
    if (lowestClicked && loop != nullptr)
        loop->OpenView(new WarningView(api, loop, kLowestNoteWarning));

    // Loaded once, so the note display and the gain knob show the same level within one paint.
    const float level = inputLevel.load();
    const float meter = InputMeter(level);
    DrawInputGainKnob(*this, panel, mouse, kInputGainRect, level);

    const float* k = kGateRect;
    // The recognisers get half the gate parameter, so their trigger level is doubled for the
    // knob's scale: a trigger of 0.3 shows at 0.6, level with a gate set to 0.6.
    if (DrawKnob(panel, mouse, kGate, k[0], k[1], k[2], k[3], 2.0f * triggerLevel.load(std::memory_order_relaxed)))
    {
        const float value = static_cast<float>(modulations[kGate].Value());
        api.SetGate(value);
        // Without this store a turned knob would reach the analysis only at the next mode change,
        // as CreateRecognizers copies the gate just then.
        gate.store(value); // the analysis hands value x 0.5 to both recognisers
    }

    const Sprite display = Cell(panel, kDisplayRect, 0.0f);
    float ages[kDisplayVoices], pitches[kDisplayVoices], levels[kDisplayVoices];
    // The count bounds the three local arrays; entries past it stay uninitialised, so DrawPrism is
    // given the count too.
    const int count = std::clamp(displayCount.load(std::memory_order_relaxed), 0, kDisplayVoices);
    for (int i = 0; i < count; ++i)
    {
        ages[i] = static_cast<float>(displayAge[i].load(std::memory_order_relaxed));
        pitches[i] = displayPitch[i].load(std::memory_order_relaxed);
        levels[i] = displayLevel[i].load(std::memory_order_relaxed);
    }
    DrawPrism(kInstrumentGuitar, *this, display, lowestNoteMin, meter, ages, pitches, levels, count, inputBeam,
              noteBeams, secondBeams, style.flat != 0, mouse);
    api.DrawSprite(display, helpTexture, 0.0f, 0.0f);

    // 0 means no knob is under the mouse and shows the instrument icon. The gate is tested before
    // the gain.
    int index = 0;
    if (mouse.Over(Cell(panel, kGateRect, 1.0f)))
        index = 6;
    else if (mouse.Over(Cell(panel, kInputGainRect, 1.0f)))
        index = 2;
    // Placed after the mouse tests so that the backlog warning replaces either knob's help.
    if (HasBacklog())
        index = 20;
    UpdateHelpText(index);

    // The banner appears from two channels up, and a click on it opens the view for this module's
    // host if CreateView returns one.
    if (inputChannels.load() >= 2)
    {
        const Sprite banner = Cell(panel, kBannerRect, 0.0f);
        api.DrawSprite(banner, channelsTexture, 0.0f, 0.0f);
        if (loop != nullptr && mouse.Over(banner) && mouse.clicked > 0)
            if (View* view = loop->CreateView(kAudioDevicesView, api.GetHost().host))
                loop->OpenView(view);
    }
}

void Tonvik2Module::UpdateHelpText(int index)
{
    // The texture is redrawn only when the index changes. helpIndex starts at -1, so the first
    // paint draws something even for index 0.
    if (index == helpIndex || helpTexture == nullptr)
        return;
    // Recorded before drawing, so an index without text leaves a cleared texture and is not tried
    // again on every paint.
    helpIndex = index;
    helpTexture->Clear();
    const Canvas2::Style& style = GetStyle();
    if (index == 0)
    {
        // Guitar and bass share icon 1; other kinds, cello among them, use 2.
        const int icon = instrumentKind == kInstrumentGuitar || instrumentKind == kInstrumentBass ? 1 : 2;
        helpTexture->DrawIcon(icon, 0.05f, 0.25f, 0.25f, 0.5f, 0.0f, 0.0f, style.firstLevel);
        return;
    }
    const char* text = HelpText(index);
    if (text == nullptr)
        return;
    // The knob texts get a filled box behind them; the backlog warning is drawn without one.
    if (index != 20)
        helpTexture->FillBox(Texture::Rect{0.0f, 0.2f, 1.0f, 0.8f}, 0.05f, 0.0f, style.backgroundColor);
    helpTexture->DrawText(text, Texture::Rect{0.0f, 0.2f, 1.0f, 0.6f}, style.firstLevel, 7, 1);
}

void Tonvik2Module::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawTrackerParameter(*this, i, texture, selected);
}
