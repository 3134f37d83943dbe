/*
 * Passes each note frame through RunChordHold and returns the module's own frame with the held
 * notes. The panel side draws the editor, the kind reel and, for one kind, the release knob. The
 * kind travels from the reel or the saved state to the note pass, and the hold level travels back
 * to the knob.
 */
#include "modules/audio/CodeModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/ChordHold.h"
#include "modules/audio/PlaceholderKnob.h"
#include "modules/midi/SustainModule.h"

#include <algorithm>
#include <string>

namespace
{
// The top of the "..." knob of parameter 1: its stored maximum, at least 0.5.
double PlaceholderTop(const ParameterRecord& record)
{
    // Kinds 20, 25 and 26 take the largest of their three numbers: 0.2, 0.9 and 0.4 give 0.9. The
    // lower bound of 0.5 also keeps DrawParameter from dividing by zero.
    double top = record.x1;
    if (record.kind == 20 || record.kind == 25 || record.kind == 26)
        top =
            std::max({static_cast<double>(record.x1), static_cast<double>(record.x2), static_cast<double>(record.x3)});
    else if (record.kind == 27)
        top = 1.0;
    return std::max(0.5, top);
}
} // namespace

// Both are drawn by DrawParameter itself.
const ParameterSpec CodeModule::kTable[2] = {
    ParameterSpec::Plain(kRelease).Default(0.7).SavedCable("release"),
    ParameterSpec::Plain(kSwitch).Default(0.0).SavedCable("switch").Port(kPortEnable),
};

CodeModule::CodeModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindMidi), editor(moduleApi)
{
    selectorTexture = api.CreateTexture(kTextureDrawn);
    // The defaults go in before anything is loaded, so loaded values replace them and not the
    // reverse.
    SetParameterDefaults(kTable);
    // LoadState fails only when there is no parsed state; the raw bytes, if there are some, then
    // go to ReceiveData.
    if (!LoadState(data) && data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    SetParameterPorts(kTable);
}

// The textures belong to the API.
CodeModule::~CodeModule() = default;

PanelAppearance CodeModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 5.0f;
    appearance.switchMode = 3;
    return appearance;
}

void CodeModule::PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop)
{
    PaintBody(panel, mouse, loop); // the header, the panel and the switch
    editor.Paint(panel.RowSpan(0.11f, 0.66f), mouse, keys);
    const int current = kind.load();
    // The piano kind keeps released notes at their level and does not use the release time, so its
    // knob is left out.
    if (current == kHoldChord)
    {
        const Sprite cell = api.LayoutRect(panel, 0.0f, 0.38f, 1.0f, 0.27f, 0.0f);
        api.Knob(cell, kRelease, modulations[kRelease], mouse);
        api.DrawSprite(cell, parameterTextures[kRelease], 1.0f, holdLevel.load());
    }
    if (selectorTexture != nullptr)
        selector.DrawSelector(api, api.LayoutRect(panel, 0.75f, 0.77f, 0.23f, 0.1f, 0.0f), *selectorTexture, mouse,
                              GetStyle(), -1);
}

bool CodeModule::SaveState(ByteBuffer& writer, FileTree*)
{
    writer.WriteKeyInt("kind : ", kind.load(), true);
    SaveParameters(writer, kTable);
    return true;
}

bool CodeModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& state = *data.state;
    LoadParameters(state, kTable);
    // A missing or empty entry leaves the kind as it is.
    if (const StateTextNode* entry = state.FindChild("kind"))
        if (const StateTextNode* value = entry->Child(0))
            kind.store(ParseStateInt(value->name.c_str()) > 0 ? kPianoType : kHoldChord);
    return true;
}

OndrelFrame* CodeModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without an input frame the held voices neither follow nor fade, and the last result is
    // returned again.
    if (frame == nullptr)
        return &held;
    // The note pass reads renderModulations, while painting reads modulations.
    const bool switchOn = renderModulations[kSwitch].Value() > 0.5;
    const double release = renderModulations[kRelease].Value();
    // held is both the result of this pass and the starting list of the next. The returned pointer
    // refers to this member, so its content changes with the next call and the caller must not
    // delete it.
    holdLevel.store(RunChordHold(*frame, held, switchOn, kind.load() == kPianoType, release));
    return &held;
}

void CodeModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // The index is checked before it is used on modulations below.
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const ParameterRecord& record = modulations[i];
    const Canvas2::Style& style = GetStyle();
    switch (i)
    {
        case kRelease:
        {
            const double v = record.Value();
            texture->DrawKnob(static_cast<float>(v), 0, true, style, "RELEASE TIME",
                              SustainModule::ReleaseTimeText(v).c_str());
            return;
        }
        case kSwitch:
            if (record.kind == kCableKind)
                texture->DrawButton(selected, style, nullptr);
            else
                texture->DrawSwitch(' ', false, false, style);
            return;
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
        {
            // A knob without a control of its own, its top at the record's
            // own value (parameter 1: the stored maximum, at least 0.5).
            const double v = record.Value();
            // Except for parameter 1, the value is its own top, so the knob stands at 1 for a
            // positive value and at 0 otherwise. Parameter 1 with value 0.25 and top 0.5 stands
            // halfway.
            const double top = i == 1 ? PlaceholderTop(record) : v;
            DrawPlaceholderKnob(*texture, top > 0.0 ? std::clamp(v / top, 0.0, 1.0) : 0.0, selected, style);
            return;
        }
        default: return;
    }
}
