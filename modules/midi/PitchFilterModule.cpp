/*
 * Rejects new voices whose note number lies outside a range set by two reels on the panel. The
 * bounds are atomics: the panel and `LoadState` handle them while `Rejects` reads them during
 * routing in the base class. A changed bound therefore affects only voices that start later.
 */
#include "modules/midi/PitchFilterModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

PitchFilterModule::PitchFilterModule(ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule(moduleApi)
{
    lowTexture = api.CreateTexture(1);
    highTexture = api.CreateTexture(1);
    LoadInitialState(data);
}

PitchFilterModule::~PitchFilterModule() = default;

bool PitchFilterModule::Rejects(const FrameVoice& voice) const
{
    // Both bounds belong to the range: with 40 and 52, notes 40 and 52 pass while 39 and 53 are
    // rejected. If `from` is above `to`, every note is rejected.
    return voice.note < from.load() || voice.note > to.load();
}

void PitchFilterModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const float grey = GetStyle().labelColor;
    if (headerTexture != nullptr)
        headerTexture->DrawText("FROM", Texture::Rect{0.0f, 0.67f, 1.0f, 0.25f}, grey, 1, 1);
    if (bodyTexture != nullptr)
        bodyTexture->DrawText("TO", Texture::Rect{0.0f, 0.2f, 1.0f, 0.08f}, grey, 1, 1);
}

void PitchFilterModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();
    if (lowTexture != nullptr)
        lowSelector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.22f, 0.9f, 0.11f, 0.0f), *lowTexture, mouse, style,
                                 from.load());
    if (highTexture != nullptr)
        highSelector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.44f, 0.9f, 0.11f, 0.0f), *highTexture, mouse,
                                  style, to.load());
    // The toggle is told whether the passed frame currently holds any notes.
    PaintEnableToggle(panel, mouse, PassedCount() > 0);
}

bool PitchFilterModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveEnabled(writer);
    // `LoadState` looks these values up as "from" and "to", so the names must change together.
    writer.WriteKeyInt("from : ", from.load(), true);
    writer.WriteKeyInt("to : ", to.load(), true);
    return true;
}

bool PitchFilterModule::LoadState(const LoadData& data)
{
    // Without a state block the current settings stay untouched.
    if (data.state == nullptr)
        return false;
    LoadEnabled(*data.state);
    from.store(StateIntOrZero(*data.state, "from", from.load()));
    to.store(StateIntOrZero(*data.state, "to", to.load()));
    return true;
}
