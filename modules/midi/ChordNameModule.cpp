/*
 * Names the chord in two halves that meet only in atomics. ProcessAudioFrame turns the voices'
 * newest pitches into pitch classes, has FindChordNames list the fitting names and
 * ChooseChordCandidate pick one, then stores its root and template numbers. PaintDisplay builds
 * the text from those numbers, so no string is made on the audio side. The key selector writes the
 * key that the next frame is matched against.
 */
#include "modules/midi/ChordNameModule.h"

#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <cmath>

ChordNameModule::ChordNameModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindObserver)
{
    chordTexture = api.CreateTexture(kTextureDrawn);
    keyTexture = api.CreateTexture(kTextureDrawn);
    modulations[0].SetValue(0.0);
    modulations[7].SetValue(0.0);
    modulations[5].SetValue(0.5);
    // Nothing is restored: the base operations ignore what was saved.
    if (data.state == nullptr || !LoadState(data))
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The textures belong to the API.
ChordNameModule::~ChordNameModule() = default;

void ChordNameModule::KeySelector::DrawBackground(Texture& texture, const Canvas2::Style& style)
{
    texture.Clear();
    texture.FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, style.backgroundColor + 0.05f);
}

std::string ChordNameModule::KeySelector::GetItemName(int i)
{
    // The index counts pitch classes from A, so item 3 reads "KEY: C MAJOR".
    return std::string("KEY: ") + PitchClassName(i) + " MAJOR";
}

OndrelFrame* ChordNameModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    if (frame == nullptr)
        return frame;
    const int n = frame->notes.LiveCount();
    if (n == 0)
    {
        // Resetting the root alone is enough: CurrentChordText tests it first and then ignores the
        // template left over from the last chord.
        chordRoot.exchange(-1);
        return frame;
    }
    int64_t values[kMaxFrameVoices];
    // Adding 3 makes the classes count from A: middle C, note 60, gives 63, and 63 mod 12 is 3,
    // the index of "C".
    for (int i = 0; i < n; ++i)
        values[i] = static_cast<int64_t>(std::lround(frame->notes.voices[i].pitch.Newest())) + 3;
    // Read once, so that the candidates are found and chosen in the same key even if the panel
    // changes it in between.
    const int k = key.load(std::memory_order_relaxed);
    FindChordNames(candidates, k, values, n);
    const int chosen = ChooseChordCandidate(candidates, k);
    if (chosen < 0)
    {
        chordRoot.exchange(-1);
        return frame;
    }
    chordRoot.exchange(candidates.items[chosen].root);
    chordTemplate.exchange(candidates.items[chosen].templ);
    return frame;
}

std::string ChordNameModule::CurrentChordText() const
{
    const int root = chordRoot.load();
    if (root < 0)
        return {};
    ChordCandidate c;
    c.root = static_cast<uint16_t>(root);
    c.templ = static_cast<uint16_t>(chordTemplate.load());
    return ChordNameText(c);
}

void ChordNameModule::PaintDisplay(const Sprite& display, MouseState& mouse, RenderLoop*)
{
    const Sprite area = display.ScaledWidth(0.9f);
    const Canvas2::Style& style = GetStyle();
    if (keyTexture != nullptr)
        keySelector.DrawSelector(api, area.LeftPart(0.5f), *keyTexture, mouse, style,
                                 key.load(std::memory_order_relaxed));
    if (chordTexture == nullptr)
        return;
    const std::string text = CurrentChordText();
    // The texture keeps its content between paints, so it is redrawn only when the name changes.
    // The background fill has to come before the text, or it would cover it.
    if (text != drawnText)
    {
        const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
        chordTexture->Clear();
        chordTexture->FillBox(whole, 0.0f, 0.0f, style.backgroundColor);
        chordTexture->DrawText(text, whole, 0.7f, 1, 1);
        drawnText = text;
    }
    api.DrawSprite(area.RightPart(0.5f), chordTexture, 0.0f, 0.0f);
}

void ChordNameModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    if (i == 7)
        texture->DrawSwitch(' ', false, selected, GetStyle());
    else
        texture->DrawButton(selected, GetStyle(), nullptr);
}

PanelAppearance ChordNameModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 0.0f;
    appearance.colour = Color(0xFF000000u);
    return appearance;
}
