/*
 * Splits notes by striking strength: Rejects compares one voice with the knob's limit, while
 * ObserveInput measures the whole frame and leaves its maximum in an atomic for the panel to read.
 */
#include "modules/midi/StrikeFilterModule.h"

#include "core/StateTextNode.h"

#include <cmath>

const ParameterSpec StrikeFilterModule::kTable[2] = {
    kEnabledSpec,
    ParameterSpec::Knob(kThreshold, "THRESHOLD").Default(0.5).SavedVelocity("from").At(0.0f, 0.38f, 1.0f, 0.27f),
};

StrikeFilterModule::StrikeFilterModule(ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule(moduleApi)
{
    // Defaults go in before the saved state, which they would otherwise overwrite.
    SetParameterDefaults(kTable);
    LoadInitialState(data);
}

StrikeFilterModule::~StrikeFilterModule() = default;

bool StrikeFilterModule::Rejects(const FrameVoice& voice) const
{
    // At the default 0.5 the limit is 64: velocity 63 is rejected and 64 passes. At 1.0 even 127
    // is rejected.
    return static_cast<double>(voice.velocity) < 128.0 * renderModulations[kThreshold].Value();
}

void StrikeFilterModule::ObserveInput(const OndrelFrame& in)
{
    // Starting from 0 makes an empty frame read 0.
    float largest = 0.0f;
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
        largest = std::fmax(largest, in.notes.voices[i].velocity / 128.0f);
    // Stored once after the loop, so the panel cannot read a partial maximum.
    largestStrike.store(largest);
}

void StrikeFilterModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    PaintKnobs(kTable, panel, mouse, [this](int) { return LargestStrike(); });
    PaintEnableToggle(panel, mouse, PassedCount() > 0);
}

void StrikeFilterModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawParameterFace(kTable, i, texture, selected);
}

bool StrikeFilterModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    return true;
}

bool StrikeFilterModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadParameters(*data.state, kTable);
    return true;
}
