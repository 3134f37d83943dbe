/*
 * Holds a patch's tempo, rack rows, play switch and patch stepping, and carries them between the
 * engine, the saved patch and the controls. The constructor starts from the engine's tempo and
 * zeroed switches, then lets a saved state override them. In each audio pass ProcessAudioFrame
 * compares the switches with their last seen values and acts on a change, while a cabled tempo is
 * applied every time. The tempo lives in the engine, the reel and a parameter, and LoadState
 * updates all three; the rows are kept in the patch record.
 */
#include "app/PatchSettingsModule.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "engine/OndrelEngine.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/ParameterCables.h"
#include "framework/PatchInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Maps a tempo to the 0 to 1 range of a parameter; with a maximum of 300, 120 BPM becomes 0.4.
// ProcessAudioFrame does the reverse.
double TempoValue(int32_t bpm)
{
    return std::clamp(static_cast<double>(bpm) / PatchSettingsModule::kMaxTempo, 0.0, 1.0);
}

bool IsCable(const ParameterRecord& record)
{
    return record.kind == ParameterCables::kCableKind;
}
} // namespace

// Rows ------------------------------------------------------------------------------

std::string PatchSettingsModule::RowsSelector::GetItemName(int i)
{
    switch (i)
    {
        case 0: return "1 ROW";
        case 1: return "2 ROWS";
        case 2: return "3 ROWS";
        default: return "";
    }
}

void PatchSettingsModule::RowsSelector::DoAction(int i)
{
    // Without a controller there is no record to write, and the choice is dropped. Item 0 is "1
    // ROW", hence the + 1.
    if (PatchInfo* info = WritablePatchInfo(api))
        info->rows = i + 1;
}

int PatchSettingsModule::RowsSelector::SelectedIndex()
{
    const int32_t rows = api.GetPatchInfo().rows;
    if (rows >= 3)
        return 2;
    if (rows <= 0)
        return -1;
    return rows - 1;
}

// Tempo ------------------------------------------------------------------------------

void PatchSettingsModule::OpenTempoList(BPMSelector&)
{
    openBpmList = 1;
}

void PatchSettingsModule::TempoChosen(BPMSelector&, int32_t bpm)
{
    ReplaceTempo(bpm);
}

// Module ------------------------------------------------------------------------------

PatchSettingsModule::PatchSettingsModule(OndrelEngine& ondrelEngine, ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindMidi), engine(ondrelEngine), rowsSelector(moduleApi)
{
    bpmSelector.tempo = BPMSelector::ClampTempo(engine.tempo.load());
    for (int p = 0; p < 20; ++p)
        api.SetPortType(0, p, 3);
    // The parameters get their defaults before the state is loaded below; the other way round they
    // would overwrite what the patch restored.
    modulations[kTempo].SetValue(TempoValue(engine.tempo.load()));
    modulations[kPatchUp].SetValue(0.0);
    modulations[kPatchDown].SetValue(0.0);
    modulations[kPlay].SetValue(0.0);

    const Canvas2::Style& style = api.GetStyle();
    panelBackground = api.CreateTexture(1);
    rowsTexture = api.CreateTexture(1);
    cpuMeter = api.CreateTexture(1);
    settingsButton = api.CreateButton(nullptr);
    newButton = api.CreateButton("NEW");
    saveButton = api.CreateButton("SAVE");
    shareButton = api.CreateButton("SHARE");
    titleTexture = api.CreateTexture(1);
    frameRateTexture = api.CreateTexture(1);
    // An upward triangle above a downward one; each arrow shows one half.
    const char* arrows = "m18 9l-6-6l-6 6h12Zm0 6l-6 6l-6-6h12Z";
    previousArrow = api.CreateIconButton(arrows, 0.15f, -0.6f, 0.7f, 3.0f);
    nextArrow = api.CreateIconButton(arrows, 0.15f, -1.4f, 0.7f, 3.0f);
    introHint = api.CreateTexture(1);

    if (panelBackground != nullptr)
        panelBackground->FillBox(Texture::Rect{}, 0.0f, 0.0f, style.backgroundColor);
    if (settingsButton != nullptr)
    {
        // A gear: a toothed ring around a hole, in a 24-unit box.
        static const char* gear =
            "M10 2h4l.6 2.6 1.8.8 2.3-1.4 2.8 2.8-1.4 2.3.8 1.8L22 10v4l-2.6.6-.8 1.8 1.4 2.3-2.8 2.8-2.3-1.4-1.8.8"
            "L14 22h-4l-.6-2.6-1.8-.8-2.3 1.4-2.8-2.8 1.4-2.3-.8-1.8L2 14v-4l2.6-.6.8-1.8-1.4-2.3 2.8-2.8 2.3 1.4"
            " 1.8-.8ZM12 8.5a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0-7Z";
        if (DrawList* colour = settingsButton->GetLayer(0))
            colour->SetColour(ColorGrey(style.knobTextColor));
        settingsButton->DrawSvgPath(gear, 0.0f, 0.2f, 1.0f, 0.6f);
    }

    // LoadState returns true whenever it has run, so the raw bytes are used only when there is no
    // text state.
    const bool loaded = data.state != nullptr && LoadState(data);
    if (!loaded && data.begin != nullptr && data.end != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The textures belong to the API.
PatchSettingsModule::~PatchSettingsModule() = default;

PatchInfo* PatchSettingsModule::WritablePatchInfo(ModuleAPI& moduleApi)
{
    const PatchInfo& info = moduleApi.GetPatchInfo();
    // The base answers one shared, never-changed record for an API without a
    // controller; every other answer is the controller's own record.
    if (&info == &moduleApi.ModuleAPI::GetPatchInfo())
        return nullptr;
    return const_cast<PatchInfo*>(&info);
}

void PatchSettingsModule::ReplaceTempo(int32_t bpm)
{
    engine.tempo.exchange(bpm);
}

void PatchSettingsModule::ObserveFrame(OndrelFrame*)
{
    position = api.GetPosition();
}

void PatchSettingsModule::QueueStep(int parameter, float value, float& last, const char* step)
{
    if (IsCable(renderModulations[parameter]) && value > 0.5f && last <= 0.5f)
        api.RunCommand(0, kCommandLoadPatch, step);
    last = value;
}

OndrelFrame* PatchSettingsModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    // Only a change of the switch moves the transport: one started or
    // stopped elsewhere (a test recording's function key, the host) stands
    // until the switch is used next.
    const bool play = renderModulations[kPlay].Value() > 0.5;
    if (play != lastPlay)
    {
        lastPlay = play;
        // The transport may already be in the wanted state, for instance started by the host; then
        // no request is made, though lastPlay has taken note of the switch.
        if (api.GetPosition().playing != play)
            api.SetPlayRequest(play ? kTransportStart : kTransportStop);
    }

    const ParameterRecord& tempo = renderModulations[kTempo];
    // Without a cable the tempo is left to the reel and the loaded patch, which this would
    // otherwise overwrite in every pass. Adding 0.5 before floor rounds to the nearest whole BPM:
    // with a maximum of 300, 0.4025 gives 120.75 and so 121.
    if (IsCable(tempo))
        ReplaceTempo(static_cast<int32_t>(std::floor(tempo.Value() * kMaxTempo + 0.5)));

    QueueStep(kPatchUp, static_cast<float>(renderModulations[kPatchUp].Value()), lastPatchUp, "-1");
    QueueStep(kPatchDown, static_cast<float>(renderModulations[kPatchDown].Value()), lastPatchDown, "+1");
    return frame;
}

// The tempo is saved either as a cable or as a number under the same key, and LoadState tells the
// two apart. The play and patch switches are saved only when cabled, so a play switch set by hand
// does not come back with the patch.
bool PatchSettingsModule::SaveState(ByteBuffer& writer, FileTree*)
{
    if (IsCable(modulations[kTempo]))
        SaveParameterCable(writer, "BPM", kTempo);
    else
        writer.WriteKeyInt("BPM : ", BPMSelector::ClampTempo(api.GetPosition().tempo), true);
    if (IsCable(modulations[kPlay]))
        SaveParameterCable(writer, "Play", kPlay);
    writer.WriteKeyInt("Rows : ", api.GetPatchInfo().rows, true);
    if (IsCable(modulations[kPatchUp]))
        SaveParameterCable(writer, "PatchUp", kPatchUp);
    if (IsCable(modulations[kPatchDown]))
        SaveParameterCable(writer, "PatchDown", kPatchDown);
    return true;
}

// Entries may come in any order, unknown keys are passed over, and a missing key leaves its value
// as it was.
bool PatchSettingsModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return true;
    for (int c = 0; c < data.state->childCount; ++c)
    {
        const StateTextNode* entry = data.state->Child(c);
        const std::string& key = entry->name;
        if (key == "BPM")
        {
            LoadParameterState(*this, entry, kTempo, ParameterRecord());
            // A number beside a restored cable is ignored.
            if (modulations[kTempo].kind != 0 || entry->childCount != 1)
                continue;
            // A plain number has to reach the reel, the engine and the parameter together, or they
            // would disagree about the tempo.
            const int32_t bpm = BPMSelector::ClampTempo(entry->GetIntValue());
            bpmSelector.tempo = bpm;
            ReplaceTempo(bpm);
            modulations[kTempo].SetValue(TempoValue(bpm));
        }
        else if (key == "Play")
            LoadParameterState(*this, entry, kPlay, ParameterRecord());
        else if (key == "Rows")
        {
            // The rack shows 1 to 3 rows: a count beyond them (or no number)
            // is brought to the nearest one rather than kept for the views.
            if (PatchInfo* info = WritablePatchInfo(api))
                info->rows = std::clamp(entry->GetIntValue(), 1, 3);
        }
        else if (key == "PatchUp")
            LoadParameterState(*this, entry, kPatchUp, ParameterRecord());
        else if (key == "PatchDown")
            LoadParameterState(*this, entry, kPatchDown, ParameterRecord());
    }
    return true;
}

void PatchSettingsModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // The tempo reel and the arrow buttons of the panel stand for these three, so nothing is drawn
    // for them here.
    if (i == kTempo || i == kPatchUp || i == kPatchDown || texture == nullptr)
        return;
    if (i == kPlay)
        texture->DrawSwitch('>', false, selected, GetStyle());
    else
        OndrelModule::DrawParameter(i, texture, selected);
}

PanelAppearance PatchSettingsModule::GetPanelStyle()
{
    PanelAppearance appearance = OndrelModule::GetPanelStyle();
    appearance.width = 9.0f;
    return appearance;
}

uint32_t PatchSettingsModule::MeterColour(float load)
{
    if (load > 0.75f)
        return 0xffa02020u;
    if (load > 0.5f)
        return 0xff909030u;
    return 0xff608d30u;
}
