/*
 * Connects two panel settings to ChromaticConvertFrame. The selectors store the bend range and the
 * strike mode, and ProcessNoteFrame loads both for each frame it converts. The output frame and
 * the voice map live in the module because each conversion continues from the previous one; they
 * have to stay a matching pair.
 */
#include "modules/midi/ChromaticModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/ChromaticConvertFrame.h"

ChromaticModule::ChromaticModule(ModuleAPI& moduleApi, const LoadData&) : OndrelModule(moduleApi, kModuleKindMidi)
{
    bendTexture = api.CreateTexture(1);
    strikeTexture = api.CreateTexture(1);
}

// The textures belong to the API.
ChromaticModule::~ChromaticModule() = default;

std::string ChromaticModule::MaxBendRangeSelector::GetItemName(int i)
{
    if (i == 0)
        return "NO BENDS ALLOWED";
    if (i == 1)
        return "ALLOW BENDS OF 1 SEMITONE";
    if (i >= 2 && i <= kMaxBend)
        return "ALLOW BENDS OF " + std::to_string(i) + " SEMITONES";
    return "-";
}

std::string ChromaticModule::StrikeSelector::GetItemName(int i)
{
    if (i == 0)
        return "REEVALUATE STRIKE";
    if (i == 1)
        return "PRESERVE STRIKE";
    return "-";
}

void ChromaticModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (headerTexture != nullptr)
        headerTexture->DrawText("TRIGGER INSTEAD OF BENDING", Texture::Rect{0.0f, 0.5f, 1.0f, 0.45f},
                                GetStyle().labelColor, 1, 1);
}

void ChromaticModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    // The base panel is painted first, so that the two selectors are drawn after it.
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();
    if (bendTexture != nullptr)
        bendSelector.DrawSelector(api, panel.SubRect(0.0f, 0.22f, 1.0f, 0.1f), *bendTexture, mouse, style,
                                  maxBend.load());
    if (strikeTexture != nullptr)
        strikeSelector.DrawSelector(api, panel.SubRect(0.0f, 0.33f, 1.0f, 0.1f), *strikeTexture, mouse, style,
                                    strikeMode.load());
}

void ChromaticModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

OndrelFrame* ChromaticModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without an input frame the last output is returned as it stands, and the map is left alone,
    // so the two still match.
    if (frame == nullptr)
        return &output;
    output.CopyContext(*frame);
    // With a range of 2, a note begun on 60 follows a glide to 62.4, which rounds to 62; at 62.6
    // it rounds to 63, 3 away, and a new note starts.
    ChromaticConvertFrame(*frame, output, maxBend.load(), voiceMap, strikeMode.load() == 1);
    return &output;
}

PanelAppearance ChromaticModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}
