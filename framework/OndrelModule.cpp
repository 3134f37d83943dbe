/*
 * Gives a module its neutral defaults, which leave audio and notes as they are and save no state,
 * plus the shared work on its parameters. The constructor binds the module to the live parameter
 * block of its host, or to its own records when the API has none, and drawing, saving and loading
 * all go through that block. ParameterChanged compares it with separate drawn copies to tell when
 * a control needs repainting. Parameter tables drive the defaults, port types, state text and
 * control faces row by row, while ProcessAudio cuts a buffer into chunks for ProcessAudioFrame.
 */
#include "framework/OndrelModule.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/OndrelFrame.h"
#include "core/StateText.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/ParameterCables.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// A record as the drawn copies start: kind 0, levels 1.0, 0.25, 0.5, 0.5,
// 1.0, 1.0, 0.15, nothing linked.
ParameterRecord FreshDrawnRecord()
{
    return ParameterRecord();
}

bool SameField(float a, float b)
{
    return a == b; // a NaN on either side differs
}

// Cable sources a patch may name: rack hosts 1..99, parameters of a block.
bool ValidCableSource(int host, int parameter)
{
    return host >= 1 && host <= 99 && parameter >= 0 && parameter < OndrelModule::kBlockRecords;
}

// The decimal integer of value x 100, rounded half away from zero, at most
// five characters.
std::string PercentText(double value)
{
    char text[16];
    const double scaled = std::round(value * 100.0);
    // The clamp comes before the cast because converting a double beyond the range of long long is
    // undefined. It also bounds the text to 11 characters, which fit the buffer; NaN and infinity
    // become 0.
    const long long n = std::isfinite(scaled) ? static_cast<long long>(std::fmax(-1e9, std::fmin(1e9, scaled))) : 0;
    std::snprintf(text, sizeof text, "%lld", n);
    // Cuts long numbers and does nothing to short ones, whose terminator comes earlier: 0.347
    // gives "35", while 12345.67 becomes 1234567 and is cut to "12345".
    text[5] = 0;
    return text;
}
} // namespace

OndrelModule::OndrelModule(ModuleAPI& moduleApi, ModuleKind moduleKind) : api(moduleApi), kind(moduleKind)
{
    modulations = api.GetParameterBlock(api.GetHost().host);
    // The fallback keeps the pointer from being null, so the methods below index it without a
    // test. The render pointer gets the same treatment.
    if (modulations == nullptr)
        modulations = ownRecords;
    // Until a drawn copy is updated, ParameterChanged reports each parameter whose live record
    // differs from a fresh one.
    for (ParameterRecord& record : drawnModulations)
        record = FreshDrawnRecord();
    renderModulations = api.GetDrawnParameterBlock(api.GetHost().host);
    if (renderModulations == nullptr)
        renderModulations = ownRecords;
    // An API that does not draw returns null here, which is why the drawing methods test their
    // textures first.
    headerTexture = api.CreateTexture(kTextureDrawn);
    bodyTexture = api.CreateTexture(kTextureDrawn);
    for (Texture*& texture : parameterTextures)
        texture = api.CreateTexture(kTextureDrawn);
    retired.store(0);
}

// The textures belong to the API.
OndrelModule::~OndrelModule()
{
    life->End();
}

void OndrelModule::BuildPanel(const std::string& displayName)
{
    const Canvas2::Style& style = GetStyle();
    const float panelGrey = style.backgroundColor;
    const float textGrey = style.firstLevel;
    api.InvalidateTextures();
    if (headerTexture != nullptr)
        headerTexture->Clear();
    if (bodyTexture != nullptr)
    {
        bodyTexture->Clear();
        bodyTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, panelGrey);
    }
    // The body is already filled at this point, so a missing header texture does not cost the
    // panel its body.
    if (headerTexture == nullptr)
        return;
    DrawList* colour = headerTexture->GetLayer(0);
    DrawList* level = headerTexture->GetLayer(2);
    if (colour != nullptr)
    {
        if (style.flat)
        {
            colour->SetColour(ColorGrey(panelGrey));
        }
        else
        {
            colour->SetGradient(HeaderGradient(panelGrey, panelGrey));
        }
        colour->RoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.01f, 0.0f);
    }
    if (level != nullptr)
        level->LevelRect(0.0f, 0.0f, 1.0f, 0.5f, 0.6f);
    headerTexture->DrawText(displayName, Texture::Rect{0.0f, 0.0f, 1.0f, 0.55f}, textGrey, 1, style.font);
}

bool OndrelModule::DrawsItself(const Sprite&, MouseState&, const KeyState&)
{
    return false;
}

void OndrelModule::PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState&, RenderLoop* loop)
{
    PaintBody(panel, mouse, loop);
}

void OndrelModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop*)
{
    if (panel.ww < 10.0f || panel.hh < 10.0f)
        return;
    const PanelAppearance appearance = GetPanelStyle();
    Sprite hoverArea = panel;
    // Only the top tenth reacts to the mouse, although the header covers 22 percent: on a panel
    // 200 high, that is 20 of the header's 44.
    hoverArea.hh = panel.hh * 0.1f;
    const float hover = mouse.Over(hoverArea) ? 1.0f : 0.0f;

    Sprite header = panel;
    header.hh = panel.hh * 0.22f;
    api.DrawSprite(header, headerTexture, 0.0f, hover);
    // While the header has no content the body is left out too.
    if (headerTexture != nullptr && !headerTexture->IsEmpty())
    {
        Sprite body = panel;
        body.hh = panel.hh * 0.79f;
        // Aligns the body with the far edge of the panel. For yy 100 and hh 200 the header spans
        // 100 to 144 and the body 142 to 300; the overlap of one percent avoids a gap between
        // them.
        body.yy = panel.yy + panel.hh - body.hh;
        api.DrawSprite(body, bodyTexture, 0.0f, hover);
    }
    // Both modes draw parameter 7 as a switch, but only mode 3 shows its value and registers the
    // cell as a widget. In mode 2 the meter stays at 0.
    if (appearance.switchMode == 2 || appearance.switchMode == 3)
    {
        const Sprite cell = api.LayoutRect(panel, 0.20f, 0.71f, 0.60f, 0.28f, 0.0f);
        float meter = 0.0f;
        // The comparison is strict, so a value of exactly 0.5 still shows as off.
        if (appearance.switchMode == 3)
            meter = modulations[7].Value() > 0.5 ? 1.0f : 0.0f;
        DrawSwitch(cell, parameterTextures[7], 7, meter, ' ', mouse);
        if (appearance.switchMode == 3)
            api.RegisterWidget(PluginHostID(0), 7, cell);
    }
}

void OndrelModule::PaintDisplay(const Sprite&, MouseState&, RenderLoop*)
{
}

bool OndrelModule::ExchangeDirty()
{
    // Sets the flag and tells whether it was set before, in one atomic step. The first call after
    // construction answers false and later calls answer true until 0 is stored again; of two
    // threads calling at once, only one can get false.
    return retired.exchange(1) != 0;
}

void OndrelModule::ObserveFrame(OndrelFrame*)
{
}

bool OndrelModule::SaveState(ByteBuffer&, FileTree*)
{
    return false;
}

bool OndrelModule::LoadState(const LoadData&)
{
    return false;
}

bool OndrelModule::ReceiveData(const uint8_t*, int32_t)
{
    return false;
}

std::string OndrelModule::LoadResource(const std::string&)
{
    // Each call counts as a failed assertion, but the caller still gets a text back as the result.
    api.Assert(false);
    return "Module dont take resources";
}

bool OndrelModule::IsBypassed()
{
    return false;
}

void OndrelModule::Prepare(bool, int32_t, int32_t)
{
}

int OndrelModule::Query(int, int)
{
    api.Assert(false);
    return 0;
}

bool OndrelModule::IsMidiEffect()
{
    return kind == kModuleKindMidi;
}

bool OndrelModule::UsesSplitInput()
{
    return false;
}

OndrelFrame* OndrelModule::ProcessNoteFrame(OndrelFrame* frame)
{
    return frame;
}

// Works in place on the samples, one whole chunk at a time, and returns the frame of the last
// chunk only. The locals are shared by all modules running on the thread, so a returned frame must
// be used before the next call there, even one on another module.
OndrelFrame* OndrelModule::ProcessAudio(float* samples, int32_t count)
{
    // The frame the last chunk answers goes back to the caller and may be the
    // empty frame given to it, so block and frame are kept per thread rather
    // than on the stack.
    thread_local SignalBlock block(kChunk);
    thread_local OndrelFrame empty;
    // A buffer shorter than one chunk is left untouched.
    if (samples == nullptr || count < kChunk)
        return nullptr;
    // Removes what an earlier call on this thread left behind. The chunks of one call then share
    // this frame, so what one chunk writes into it is still there for the next.
    empty = OndrelFrame();
    OndrelFrame* result = nullptr;
    // Samples after the last whole chunk stay as they were: with chunks of 64 and a count of 150,
    // 128 are processed and 22 are not.
    for (int32_t start = 0; start + kChunk <= count; start += kChunk)
    {
        float* chunk = samples + start;
        auto* area = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
        if (area == nullptr)
            return nullptr;
        // Adding amounts to copying here, because the area has just been cleared.
        for (int k = 0; k < kChunk; ++k)
            area->samples[k] += chunk[k];
        result = ProcessAudioFrame(block, &empty);
        // Asked for again after processing, since the frame method has the whole block in its
        // hands. A null ends the call, but chunks already written back stay processed.
        SignalBlock::MonoArea* processed = block.AsMono();
        if (processed == nullptr)
            return nullptr;
        std::memcpy(chunk, processed->samples, sizeof(float) * kChunk);
    }
    return result;
}

OndrelFrame* OndrelModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    return frame;
}

void OndrelModule::OnPluginChanged()
{
}

int OndrelModule::Notify()
{
    return 0;
}

int OndrelModule::PaintOverlay(const Sprite&, MouseState&)
{
    return 0;
}

// Only compares; the caller has to bring the drawn copy up to date after painting, or the same
// change is reported again.
bool OndrelModule::ParameterChanged(int i)
{
    if (i < 0 || i >= kBlockRecords)
        return false;
    const ParameterRecord& now = modulations[i];
    const ParameterRecord& drawn = drawnModulations[i];
    if (now.kind != drawn.kind)
        return true;
    // For this kind the link fields decide, and a difference in levels or times alone does not
    // count as a change.
    if (now.kind == kExternalValueKind)
        return now.target != drawn.target || now.targetNumber != drawn.targetNumber ||
               now.targetMode != drawn.targetMode || now.targetFlag != drawn.targetFlag;
    // As NaN equals nothing, a record with a NaN in one of these fields counts as changed on each
    // call.
    return !SameField(now.x1, drawn.x1) || !SameField(now.t1, drawn.t1) || !SameField(now.x2, drawn.x2) ||
           !SameField(now.t2, drawn.t2) || !SameField(now.x3, drawn.x3) || !SameField(now.t3, drawn.t3) ||
           !SameField(now.x4, drawn.x4);
}

void OndrelModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    if (i == 0 || i == 1)
    {
        texture->DrawSwitch(i == 0 ? ' ' : 'S', false, selected, style);
        return;
    }
    const ParameterRecord& r = modulations[i];
    // Full scale of the knob: x1 by default, the largest of x1, x2 and x3 for kinds 20, 25 and 26,
    // and 1 for kind 27.
    float upper = r.x1;
    if (r.kind == 20 || r.kind == 25 || r.kind == 26)
        upper = std::fmax(std::fmax(r.x3, r.x2), r.x1);
    else if (r.kind == 27)
        upper = 1.0f;
    if (i > 7 || r.kind == kCableKind)
    {
        texture->DrawButton(selected, style, nullptr);
        return;
    }
    // The text gives the plain value while the knob turns relative to the full scale. A value of
    // 0.4 with levels 0.5, 0.8 and 0.4 under kind 20 reads "40" and stands at 0.4 / 0.8 = 0.5; a
    // full scale of 0 or less puts the knob at 0 instead of dividing.
    const double value = r.Value();
    const std::string text = PercentText(value);
    // The knob face shows the value within 0 .. upper.
    const float shown = upper > 0.0f ? static_cast<float>(value / upper) : 0.0f;
    texture->DrawKnob(shown, 0, selected, style, text.c_str(), text.c_str());
}

void OndrelModule::DrawLabelledControl(int i, Texture* texture, bool selected, const char* caption, int extra)
{
    if (texture == nullptr || i < 0 || i > 23)
        return;
    const Canvas2::Style& style = GetStyle();
    const ParameterRecord& r = modulations[i];
    if (r.kind == kCableKind)
    {
        texture->DrawButton(selected, style, caption);
        return;
    }
    const double value = r.Value();
    const std::string text = PercentText(value);
    // Unlike DrawParameter, this passes the value on without scaling it to the record's levels.
    texture->DrawKnob(static_cast<float>(value), extra, selected, style, caption, text.c_str());
}

const Canvas2::Style& OndrelModule::GetStyle()
{
    return api.GetStyle();
}

PanelAppearance OndrelModule::GetPanelStyle()
{
    return PanelAppearance();
}

bool OndrelModule::ToggleState(bool state)
{
    return !state;
}

// ---------------------------------------------------------------------------
// State helpers

void OndrelModule::SaveParameterCable(ByteBuffer& writer, const char* key, int i)
{
    if (i < 0 || i >= kBlockRecords)
        return;
    const std::string name = key != nullptr ? key : "";
    // FindParameter follows the record's link to its source; a negative host or parameter means
    // there is none, and the level is written as a number instead.
    const std::pair<int, int> source = api.FindParameter(modulations[i]);
    if (source.first >= 0 && source.second >= 0)
    {
        writer.WriteKeyText((name + " : ").c_str(), "Cable", true);
        writer.WriteString("{\n");
        writer.WriteKeyInt("host : ", source.first, true);
        writer.WriteKeyInt("parameter : ", source.second, true);
        writer.WriteString("}\n");
        return;
    }
    // Writes x1 itself rather than Value(), under the same key a cable would use, so loading has
    // to tell the two forms apart.
    writer.WriteKeyFloat((name + " : ").c_str(), modulations[i].x1, true);
}

// Tries the forms of an entry in a fixed order: a "source" child, then the text "Cable" with host
// and parameter beneath it, then a single number. False means the record was not touched.
bool OndrelModule::LoadParameterState(OndrelModule& module, const StateTextNode* entry, int i,
                                      const ParameterRecord& defaultRecord)
{
    if (entry == nullptr || i < 0 || i >= kBlockRecords)
        return false;
    const auto connect = [&](const StateTextNode& from) {
        // A missing number reads as -1, which ValidCableSource refuses, so an incomplete cable is
        // not connected.
        const int host = from.GetInt("host", -1);
        const int parameter = from.GetInt("parameter", -1);
        if (!ValidCableSource(host, parameter))
            return false;
        // The answer of ConnectParameters is not passed on: true from here means that the entry
        // named a source within range.
        module.api.ConnectParameters(host, parameter, module.api.GetHost().host, i);
        return true;
    };
    if (const StateTextNode* source = entry->FindChild("source"))
        return connect(*source);
    if (!entry->value.empty())
        return entry->value == "Cable" ? connect(*entry) : false;
    if (entry->childCount != 1)
        return false;
    const float v = ParseFloatOrZero(*entry->Child(0));
    // The whole record is replaced before the value is set, so that an old cable or other kind
    // does not survive the load.
    module.modulations[i] = defaultRecord;
    module.modulations[i].SetValue(v);
    return true;
}

float OndrelModule::ParseFloatOrZero(const StateTextNode& node)
{
    // The number is the node's name, not its value: a plain entry keeps its number as a single
    // child named by the text.
    const char* text = node.name.c_str();
    size_t used = 0;
    // A successful conversion need not reset errno, so an old ERANGE would otherwise make a good
    // number read as 0.
    errno = 0;
    const double number = ParseStateNumber(text, &used);
    // The limit is the largest finite float, since converting a larger double to float is
    // undefined. So "1e39" gives 0, as does text without a number at its start.
    if (used == 0 || errno == ERANGE || !std::isfinite(number) || std::fabs(number) > 3.4028234663852886e38)
        return 0.0f;
    return static_cast<float>(number);
}

// ---------------------------------------------------------------------------
// Parameter tables

void OndrelModule::SetParameterDefaults(const ParameterTable& table)
{
    for (const ParameterSpec& row : table)
        if (row.hasDefault && row.index >= 0 && row.index < kBlockRecords)
            modulations[row.index].SetValue(row.defaultValue);
}

void OndrelModule::SetParameterPorts(const ParameterTable& table)
{
    for (const ParameterSpec& row : table)
        if (row.portType != 0)
            api.SetPortType(0, row.index, row.portType);
}

void OndrelModule::SaveParameters(ByteBuffer& writer, const ParameterTable& table)
{
    for (const ParameterSpec& row : table)
        SaveParameter(writer, row);
}

void OndrelModule::SaveParameter(ByteBuffer& writer, const ParameterSpec& row)
{
    if (row.key == nullptr || row.index < 0 || row.index >= kBlockRecords)
        return;
    const std::string key = std::string(row.key) + " : ";
    const ParameterRecord& record = modulations[row.index];
    switch (row.state)
    {
        // Stores the value alone; only kCable rows record where a cable comes from.
        case ParameterState::kValue: writer.WriteKeyFloat(key.c_str(), record.Value(), true); break;
        case ParameterState::kCable: SaveParameterCable(writer, row.key, row.index); break;
        case ParameterState::kVelocity:
            // Rounds to the nearest of 128 steps: 0.3 gives 38.4 and is stored as 38, which loads
            // as 38 / 128 = 0.296875. A value of 1 is stored as 128, not 127.
            writer.WriteKeyInt(key.c_str(), static_cast<int32_t>(std::floor(128.0 * record.Value() + 0.5)), true);
            break;
        case ParameterState::kNone: break;
    }
}

void OndrelModule::LoadParameters(const StateTextNode& state, const ParameterTable& table)
{
    for (const ParameterSpec& row : table)
    {
        if (row.key == nullptr || row.index < 0 || row.index >= kBlockRecords)
            continue;
        // An entry missing from the state leaves its record as it is, so defaults set earlier
        // survive. For kCable rows the null is caught inside LoadParameterState.
        const StateTextNode* entry = state.FindChild(row.key);
        ParameterRecord& record = modulations[row.index];
        switch (row.state)
        {
            case ParameterState::kValue:
                if (entry != nullptr)
                {
                    // An entry that does not have exactly one child loads as 0 rather than being
                    // skipped; numbers beyond the range are clamped, so 1.7 becomes 1.
                    const float v = entry->childCount == 1 ? ParseFloatOrZero(*entry->Child(0)) : 0.0f;
                    record.SetValue(std::clamp(static_cast<double>(v), 0.0, 1.0));
                }
                break;
            case ParameterState::kCable: LoadParameterState(*this, entry, row.index, ParameterRecord()); break;
            case ParameterState::kVelocity:
                if (entry != nullptr)
                    record.SetValue(std::clamp(entry->GetIntValue() / 128.0, 0.0, 1.0));
                break;
            case ParameterState::kNone: break;
        }
    }
}

// True means the table provides a face for this parameter; on false nothing was drawn and the
// caller is free to draw it another way.
bool OndrelModule::DrawParameterFace(const ParameterTable& table, int i, Texture* texture, bool selected)
{
    const ParameterSpec* row = table.Find(i);
    if (row == nullptr || row->face == ParameterFace::kNone || i < 0 || i >= kParameters)
        return false;
    // Tested after the row, so the answer about the face is the same with or without a texture.
    if (texture == nullptr)
        return true;
    const Canvas2::Style& style = GetStyle();
    const ParameterRecord& record = modulations[i];
    const bool knob = row->face == ParameterFace::kKnob;
    // A cabled parameter becomes a plain button, captioned only for knobs, unless its row asks to
    // keep the face.
    if (record.kind == ParameterCables::kCableKind && !row->faceWhenCabled)
    {
        texture->DrawButton(selected, style, knob ? row->caption : nullptr);
        return true;
    }
    if (!knob)
    {
        texture->DrawSwitch(row->label, false, selected, style);
        return true;
    }
    const double value = record.Value();
    // A row's own formatter takes precedence and receives the unscaled value; without one the text
    // is the percentage.
    const std::string text = row->valueText != nullptr ? row->valueText(value) : PercentText(value);
    texture->DrawKnob(static_cast<float>(value), row->steps, selected, style, row->caption, text.c_str());
    return true;
}
