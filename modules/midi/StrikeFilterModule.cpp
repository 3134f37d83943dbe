#include "modules/midi/StrikeFilterModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

StrikeFilterModule::StrikeFilterModule(ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule(moduleApi)
{
    modulations[kThreshold].SetValue(0.5);
    LoadInitialState(data);
}

StrikeFilterModule::~StrikeFilterModule() = default;

bool StrikeFilterModule::Rejects(const FrameVoice& voice) const
{
    return static_cast<double>(voice.velocity) < 128.0 * renderModulations[kThreshold].Value();
}

void StrikeFilterModule::ObserveInput(const OndrelFrame& in)
{
    float largest = 0.0f;
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
        largest = std::fmax(largest, in.notes.voices[i].velocity / 128.0f);
    largestStrike.store(largest);
}

void StrikeFilterModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    DrawKnob(panel, mouse, kThreshold, 0.0f, 0.38f, 1.0f, 0.27f, LargestStrike());
    PaintEnableToggle(panel, mouse, PassedCount() > 0);
}

void StrikeFilterModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (i == kThreshold)
        DrawLabelledControl(i, texture, selected, "THRESHOLD", 0);
    else
        NoteFilterModule::DrawParameter(i, texture, selected);
}

bool StrikeFilterModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveEnabled(writer);
    writer.WriteKeyInt("from : ", static_cast<int32_t>(std::floor(128.0 * modulations[kThreshold].Value() + 0.5)),
                       true);
    return true;
}

bool StrikeFilterModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadEnabled(*data.state);
    if (data.state->FindChild("from") != nullptr)
    {
        const double level = StateIntOrZero(*data.state, "from", 0) / 128.0;
        modulations[kThreshold].SetValue(std::clamp(level, 0.0, 1.0));
    }
    return true;
}
