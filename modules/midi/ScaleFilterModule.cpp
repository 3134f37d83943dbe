/*
 * Decides by a 12-bit scale mask which notes pass, after the input has been put on semitones.
 * FilterInput supplies the converted frame and Rejects judges a voice by its note, both as
 * overrides of the note filter base. The reels write root and mode as atomics, which Rejects loads
 * anew for each voice.
 */
#include "modules/midi/ScaleFilterModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "modules/midi/ChromaticConvertFrame.h"

ScaleFilterModule::ScaleFilterModule(ModuleAPI& moduleApi, const LoadData& data) : NoteFilterModule(moduleApi)
{
    rootTexture = api.CreateTexture(1);
    keyTexture = api.CreateTexture(1);
    LoadInitialState(data);
}

ScaleFilterModule::~ScaleFilterModule() = default;

bool ScaleFilterModule::InScale(int note, int root, int mode)
{
    if (mode == 0)
        return true;
    if (mode != 1 && mode != 2)
        return false;
    // A loaded root may lie outside 0..11: the degree is taken modulo 12.
    const long long degree = ((static_cast<long long>(note) - root) % 12 + 12) % 12;
    // Bit d of the mask stands for degree d. Note 61 with root 2 has degree 11, which is set in
    // the major mask and clear in the minor one; note 0 with root 5 has degree 7, in both.
    const int mask = mode == 1 ? kMajorMask : kMinorMask;
    return ((mask >> degree) & 1) != 0;
}

bool ScaleFilterModule::Rejects(const FrameVoice& voice) const
{
    return !InScale(voice.note, root.load(), mode.load());
}

const OndrelFrame& ScaleFilterModule::FilterInput(const OndrelFrame& in)
{
    // The converted frame and the id map are members because the conversion carries its voices
    // from block to block. The returned reference shows the next block's content after the next
    // call.
    ChromaticConvertFrame(in, converted, 0, voiceMap, false);
    return converted;
}

void ScaleFilterModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();
    if (rootTexture != nullptr)
        rootSelector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.22f, 0.9f, 0.1f, 0.0f), *rootTexture, mouse,
                                  style, root.load());
    if (keyTexture != nullptr)
        keySelector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.33f, 0.9f, 0.1f, 0.0f), *keyTexture, mouse, style,
                                 mode.load());
    PaintEnableToggle(panel, mouse, PassedCount() > 0);
}

bool ScaleFilterModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveEnabled(writer);
    writer.WriteKeyInt("root : ", root.load(), true);
    writer.WriteKeyInt("mode : ", mode.load(), true);
    return true;
}

bool ScaleFilterModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    LoadEnabled(*data.state);
    // Stored without a range check: InScale wraps the root and lets nothing pass for an unknown
    // mode.
    root.store(StateIntOrZero(*data.state, "root", root.load()));
    mode.store(StateIntOrZero(*data.state, "mode", mode.load()));
    return true;
}
