/*
 * Applies one set of string toggles to both notes and audio. StringOn is the shared test: Rejects
 * uses it for new voices and ProcessAudioFrame for the channels it sums. The panel edits and draws
 * the toggles through modulations, while the audio side reads renderModulations. In the other
 * direction ObserveInput publishes a bit mask of the sounding strings, which PaintDisplay uses for
 * its lights.
 */
#include "modules/midi/StringFilterModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/StringTuning.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <cstring>

StringFilterModule::StringFilterModule(ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule(moduleApi)
{
    for (int s = 0; s < kStrings; ++s)
    {
        // String s is kept in parameter s + 1, here and in the other loops. Setting them on before
        // the load leaves them on when there is no saved list.
        modulations[s + 1].SetValue(1.0);
        stringTextures[s] = api.CreateTexture(1);
    }
    LoadInitialState(data);
}

StringFilterModule::~StringFilterModule() = default;

bool StringFilterModule::StringOn(int s) const
{
    // An index outside the six reads as off. Rejects therefore tests the range itself before
    // asking, or voices without a toggle would be turned away.
    return s >= 0 && s < kStrings && renderModulations[s + 1].Value() > 0.5;
}

bool StringFilterModule::Rejects(const FrameVoice& voice) const
{
    // Strings beyond the sixth have no toggle: they pass.
    return voice.extra >= 0 && voice.extra < kStrings && !StringOn(voice.extra);
}

void StringFilterModule::ObserveInput(const OndrelFrame& in)
{
    int marks = 0;
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const int s = in.notes.voices[i].extra;
        // The range test also keeps the shift valid, since shifting by a negative count is
        // undefined. Strings 0 and 3 sounding give 1 + 8 = 9.
        if (s >= 0 && s < kStrings)
            marks |= 1 << s;
    }
    sounding.store(marks);
}

OndrelFrame* StringFilterModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    const SignalBlock::StereoBusArea* buses = block.StereoBuses();
    if (buses == nullptr)
        return frame;
    const int n = block.FrameLimit();
    // The strings are added into this buffer, so the previous block's sum must go first. With all
    // strings off the mono block is silent.
    std::memset(mix, 0, sizeof mix);
    for (int s = 0; s < kStrings; ++s)
    {
        if (!StringOn(s))
            continue;
        // Two strings share a bus, even indexes on the left: string 4 is bus 2 left and string 5
        // is bus 2 right.
        const SignalBlock::StereoArea& bus = buses->bus[s / 2];
        const float* channel = s % 2 == 0 ? bus.left : bus.right;
        for (int k = 0; k < n; ++k)
            mix[k] += channel[k];
    }
    block.SetMono(mix);
    return frame;
}

void StringFilterModule::DrawStringTexture(int s, bool on)
{
    Texture* texture = stringTextures[s];
    // Recorded before the null test, so a missing texture does not trigger a redraw on each paint.
    drawnState[s] = on ? 1 : 0;
    if (texture == nullptr)
        return;
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    texture->Clear();
    if (on)
        texture->FillEllipse(whole, 0.0f, 0.2f, false);
    else
        texture->FillBox(whole, 0.0f, 0.0f, 0.1f);
    texture->SetBoxLevel(whole, 0.5f);
    // The label comes from a local standard tuning, so it is fixed for each string.
    StringTuning tuning;
    tuning.SetStandard();
    texture->DrawText(NoteName(tuning.OpenNote(static_cast<uint8_t>(s)), false), whole, 0.7f, 1, 1);
}

void StringFilterModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    for (int s = 0; s < kStrings; ++s)
        DrawStringTexture(s, modulations[s + 1].Value() > 0.5);
}

void StringFilterModule::PaintDisplay(const Sprite& display, MouseState& mouse, RenderLoop*)
{
    const Sprite area = display.Scaled(0.95f);
    const int marks = SoundingStrings();
    for (int s = 0; s < kStrings; ++s)
    {
        const Sprite column = area.Column(s, kStrings).FitAspect(1.0f);
        ParameterRecord& toggle = modulations[s + 1];
        const bool over = mouse.Over(column);
        if (over && mouse.mute == 0 && mouse.clicked > 0)
            toggle.SetValue(toggle.Value() < 0.5 ? 1.0 : 0.0);
        // Read after the click is handled, so the new face shows in the same paint. Comparing with
        // drawnState also catches changes made without a click, such as a loaded state.
        const bool on = toggle.Value() > 0.5;
        if (drawnState[s] != (on ? 1 : 0))
            DrawStringTexture(s, on);
        // Hovering lights a string even when it is off or silent.
        const bool lit = (on && (marks & (1 << s)) != 0) || over;
        api.DrawSprite(column, stringTextures[s], 0.0f, lit ? 1.0f : 0.0f);
    }
}

bool StringFilterModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveEnabled(writer);
    std::string list = "[";
    for (int s = 0; s < kStrings; ++s)
    {
        if (s > 0)
            list += ",";
        list += modulations[s + 1].Value() > 0.5 ? "on" : "off";
    }
    list += "]";
    writer.WriteKeyText("strings : ", list.c_str(), true);
    return true;
}

bool StringFilterModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadEnabled(*data.state);
    const StateTextNode* entry = data.state->FindChild("strings");
    // The list must be the entry's only child and hold exactly six items; otherwise the toggles
    // keep their values. Within a valid list, any word other than "on" switches the string off.
    const StateTextNode* list = entry != nullptr && entry->childCount == 1 ? entry->Child(0) : nullptr;
    if (list != nullptr && list->kind == 'a' && list->childCount == kStrings)
        for (int s = 0; s < kStrings; ++s)
            modulations[s + 1].SetValue(list->Child(s)->name == "on" ? 1.0 : 0.0);
    return true;
}

PanelAppearance StringFilterModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 0.0f;
    return appearance;
}
