/*
 * Paints a small stage on which three sources replay their trails in time with the engine's block
 * index. The constructor gives each source a one-point trail, and BuildPanel draws the fixed
 * caption and stage pictures. PaintBody then does the moving work on each paint: it handles the
 * mouse first, then draws trails, handles, caption and controls, so that a change made by the
 * mouse shows in the same paint. The static helpers turn a block index into a trail point and a
 * square, and both the click test and the drawing use them, so the handle is hit where it is
 * drawn.
 */
#include "modules/audio/SoundstageModule.h"

#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>

namespace Soundstage
{
namespace
{
constexpr float kStart[SoundstageModule::kSources][2] = {{0.3f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}};
constexpr float kControlsAlpha = 0.8f;
constexpr int kPlainKnobs = 5; // 0..4
constexpr int kLastButton = 8; // 5..8 plain button faces
constexpr int kDial = 9;
constexpr int kLastGreyFace = 19;       // 10..19 grey plates
constexpr uint8_t kGreyFaceAlpha = 230; // 229.5 / 255 of full, rounded
} // namespace

SoundstageModule::SoundstageModule(ModuleAPI& moduleApi, OndrelEngine& owner)
    : OndrelModule(moduleApi, kModuleKindAudio), engine(owner)
{
    for (int s = 0; s < kSources; ++s)
    {
        XYPadControl& source = sources[s];
        source.x = kStart[s][0];
        source.y = kStart[s][1];
        source.trail[0][0] = kStart[s][0];
        source.trail[0][1] = kStart[s][1];
        // The start position counts as a recorded point. With an empty trail ShownPoint would put
        // all three sources at the centre.
        source.count = 1;
    }
    captionTexture = api.CreateTexture(1);
}

PanelAppearance SoundstageModule::GetPanelStyle()
{
    PanelAppearance appearance = OndrelModule::GetPanelStyle();
    appearance.width = 4.0f;
    return appearance;
}

void SoundstageModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = static_cast<double>(rate);
}

void SoundstageModule::BuildPanel(const std::string&)
{
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    if (captionTexture != nullptr)
    {
        // Cleared first, so that building the panel again does not draw over the earlier picture.
        captionTexture->Clear();
        captionTexture->FillBox(whole, 0.1f, 0.0f, 0.25f);
        captionTexture->SetBoxLevel(whole, 1.0f);
        captionTexture->DrawText(kCaption, whole, 0.0f, 2, 1);
    }
    if (bodyTexture != nullptr)
    {
        bodyTexture->Clear();
        DrawList* stage = bodyTexture->GetLayer(0);
        if (stage != nullptr)
        {
            stage->FillTriangle(0.1f, 0.4f, 0.5f, 0.7f, 0.9f, 0.4f, ColorGrey(0.3f));
            stage->ColourEllipse(0.1f, 0.2f, 0.8f, 0.3f, 0.0f, ColorGrey(0.4f));
        }
    }
}

Sprite SoundstageModule::StageRect(const Sprite& layout)
{
    return Sprite(layout, 0.0f, 0.3f, 1.0f, 0.6f).Scaled(0.9f);
}

int SoundstageModule::ShownIndex(int count, int64_t blockIndex)
{
    if (count <= 0)
        return 0;
    // With 3 points the period is 5 and the indices run 0, 1, 2, 2, 1, then 0 again. One point
    // gives period 1 and index 0 throughout.
    const int64_t period = 2 * static_cast<int64_t>(count) - 1;
    int64_t m = blockIndex % period;
    // The remainder of a negative block index is negative in C++; this brings it into 0 to period
    // - 1.
    if (m < 0)
        m += period;
    return static_cast<int>(m < count ? m : period - m);
}

Sprite::Point SoundstageModule::ShownPoint(const XYPadControl& source, int64_t blockIndex)
{
    // The clamp keeps the index inside the trail array whatever the count holds.
    const int n = std::clamp(source.count, 0, XYPadControl::kTrailPoints);
    if (n == 0)
        return {0.5f, 0.5f};
    const int k = ShownIndex(n, blockIndex);
    return {source.trail[k][0], source.trail[k][1]};
}

Sprite SoundstageModule::HandleRect(const Sprite& stage, Sprite::Point at)
{
    // A square of a fifth of the stage's width and height, centred on the point; near an edge it
    // reaches beyond the stage.
    return Sprite(stage, at.x - 0.1f, at.y - 0.1f, 0.2f, 0.2f);
}

bool SoundstageModule::SlotHoldsModule(int slot) const
{
    OndrelPlayer* player = engine.GetPlayer(0);
    return player != nullptr && player->GetSlot(slot).GetProcessor() != nullptr;
}

bool SoundstageModule::AnySlotFromOneHoldsModule() const
{
    // Slot 0 is left out because it has its own part: it decides whether the stage is shown.
    for (int slot = 1; slot < OndrelPlayer::kSlots; ++slot)
        if (SlotHoldsModule(slot))
            return true;
    return false;
}

void SoundstageModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // Read once, so the click test, the trails and the handles of one paint all use the same step.
    const int64_t b = engine.GetBlockIndex();
    const Sprite stage = StageRect(panel);
    const bool inside = mouse.Over(panel);

    // A double click (the second press of one) on source 0's handle picks it
    // and starts its trail anew.
    if (inside && mouse.mute == 0 && mouse.justPressed >= 2 && AnySlotFromOneHoldsModule() &&
        mouse.Over(HandleRect(stage, ShownPoint(sources[0], b))))
    {
        sources[0].Reset();
        selected = 0;
    }

    const bool stageShown = SlotHoldsModule(0);
    for (int s = 0; s < kSources && stageShown; ++s)
    {
        XYPadControl& source = sources[s];
        // While a drag runs over the panel only the selected source takes the mouse, and it mutes
        // the mouse for what follows. Without a drag the lines below end the recording and drop
        // the selection, so a new double click is needed to move the source again.
        if (mouse.DragOver(panel) && mouse.pressed != 0)
        {
            if (s == selected)
            {
                source.HandleMouse(stage, mouse, privateRecords[0], privateRecords[1]);
                mouse.mute = 1;
            }
            continue;
        }
        // A trail of fewer than two points holds no movement, so the records are left as they are.
        if (source.active && source.count >= 2)
        {
            privateRecords[0] = ParameterRecord(100);
            privateRecords[1] = ParameterRecord(101);
        }
        source.active = false;
        selected = -1;
    }

    for (int s = 0; s < kSources && stageShown; ++s)
    {
        const XYPadControl& source = sources[s];
        const int n = std::clamp(source.count, 0, XYPadControl::kTrailPoints);
        if (n == 0)
            continue;
        // A source being dragged shows its whole trail. Otherwise the line grows by a point per
        // block and starts over: 3 points give counts 0, 1, 2, 3, then 0. Adding n + 1 before the
        // second remainder keeps the count from going negative.
        const int count = source.active ? n : static_cast<int>(std::min<int64_t>(n, ((b % (n + 1)) + n + 1) % (n + 1)));
        api.DrawLine(stage, &source.trail[0][0], count, kTrailThickness, 1.0f, -1.0f, uint8_t{0});
    }
    // A separate pass after the trails, so that no trail covers a handle. The handle faces are the
    // textures of parameters 0 to 2.
    for (int s = 0; s < kSources && stageShown; ++s)
        if (!sources[s].active && parameterTextures[s] != nullptr)
            api.DrawSprite(HandleRect(stage, ShownPoint(sources[s], b)), parameterTextures[s], 0.0f, 1.0f);

    api.SetColourARGB(kCaptionColour);
    if (captionTexture != nullptr)
        api.DrawSprite(panel, captionTexture, 0.25f, 0.14f, 0.5f, 0.15f, 0.0f);
    const Sprite row = api.LayoutRect(panel, 0.05f, 0.8f, 0.6f, 0.18f, 0.0f);
    // DrawParameter gives index 4 a knob face unless it is cabled, 5 and 6 button faces, and kDial
    // the dial.
    DrawKnob(row, mouse, 4, 0.0f, 0.0f, 0.33f, 1.0f, kControlsAlpha);
    DrawKnob(row, mouse, 5, 0.33f, 0.0f, 0.33f, 1.0f, kControlsAlpha);
    DrawKnob(row, mouse, 6, 0.66f, 0.0f, 0.33f, 1.0f, kControlsAlpha);
    DrawKnob(panel, mouse, kDial, 0.66f, 0.7f, 0.33f, 0.3f, kControlsAlpha);
}

void SoundstageModule::DrawParameter(int i, Texture* texture, bool selectedFace)
{
    if (texture == nullptr || i < 0 || i >= kParameters)
        return;
    const Canvas2::Style& style = GetStyle();
    const ParameterRecord& r = modulations[i];
    // A cabled record among 0 to 4 falls through to the button face below.
    if (i < kPlainKnobs && r.kind != kCableKind)
    {
        // The knob shows the value within 0 .. the record's upper level.
        float upper = r.x1;
        if (r.kind == 20 || r.kind == 25 || r.kind == 26)
            upper = std::fmax(std::fmax(r.x3, r.x2), r.x1);
        else if (r.kind == 27)
            upper = 1.0f;
        const double value = r.Value();
        // A value of 32 with an upper level of 128 shows as 0.25. An upper level of 0 or less
        // shows 0, which avoids the division.
        const float shown = upper > 0.0f ? static_cast<float>(value / upper) : 0.0f;
        texture->DrawKnob(shown, 0, selectedFace, style, "...", nullptr);
        return;
    }
    if (i <= kLastButton)
    {
        texture->DrawButton(selectedFace, style, nullptr);
        return;
    }
    if (i == kDial)
    {
        texture->DrawDial(0.0f, static_cast<float>(r.Value()), false, false);
        return;
    }
    // Indices above 19 match no branch, and their texture keeps what it had.
    if (i <= kLastGreyFace)
    {
        const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
        texture->Clear();
        if (DrawList* plate = texture->GetLayer(0))
        {
            CanvasColor grey = ColorGrey(0.5f);
            grey.a = kGreyFaceAlpha;
            plate->SetColour(grey);
            plate->Rect(whole.x, whole.y, whole.w, whole.h, 0.0f);
        }
        texture->SetBoxLevel(whole, 1.0f);
    }
}
} // namespace Soundstage
