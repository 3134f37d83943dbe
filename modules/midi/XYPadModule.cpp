/*
 * Turns a drag on a square pad into two parameter records, X and Y. During a press, painting hands
 * the pointer to the control, which writes plain values into nextX and nextY; when the press ends,
 * a trail of two or more points is copied into a buffer that both records then read. Both are
 * copied into the edit table before the knobs are drawn from it. A replaced buffer moves from
 * current to retired to spare, and a change of the take block decides when it may be written
 * again.
 */
#include "modules/midi/XYPadModule.h"

#include "core/KeepUntilExit.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/DisplayVoice.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kPadPort = 5;
} // namespace

XYPadModule::XYPadModule(ModuleAPI& moduleApi, const LoadData&) : OndrelModule(moduleApi, kModuleKindMidi)
{
    const int host = api.GetHost().host;
    api.SetPortType(host, 0, kPadPort);
    api.SetPortType(host, 1, kPadPort);
    modulations[0] = nextX;
    modulations[1] = nextY;
}

XYPadModule::~XYPadModule()
{
    // Path records copied into the player's tables may still be read after
    // the module is gone: their points stay where they are.
    KeepUntilExit(std::move(paths));
}

Sprite XYPadModule::PadRect(const Sprite& panel)
{
    const Sprite region = panel.SubRect(0.05f, 0.1f, 0.9f, 0.9f);
    const float size = std::min(region.ww, region.hh);
    Sprite pad = region;
    // The square is centred across but stays at the region's top: a region 270 wide and 180 high
    // gives a side of 180, moved right by 45.
    pad.xx = region.xx + (region.ww - size) * 0.5f;
    pad.ww = size;
    pad.hh = size;
    return pad;
}

void XYPadModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
}

void XYPadModule::ReleaseTakenPaths()
{
    const int32_t take = api.GetTableTakeBlock();
    auto& retired = paths->retired;
    for (size_t i = 0; i < retired.size();)
    {
        RetiredPath& r = retired[i];
        if (!r.watching)
        {
            // The first paint after the new path's publish: any later take
            // brings the audio table past this buffer.
            r.watching = true;
            // With a take block of 7 noted here, later paints that still see 7 keep the buffer,
            // and the first that sees another value frees it.
            r.takeSeen = take;
        }
        else if (take != r.takeSeen)
        {
            paths->spare.push_back(std::move(r.buffer));
            retired.erase(retired.begin() + static_cast<std::ptrdiff_t>(i));
            // The erase moved the next entry into slot i, so i must not advance.
            continue;
        }
        ++i;
    }
}

void XYPadModule::TakePath()
{
    // Paint thread: the buffers are made and moved here, never on the audio
    // thread.
    if (paths->current != nullptr)
        paths->retired.push_back(RetiredPath{std::move(paths->current)});
    if (!paths->spare.empty())
    {
        paths->current = std::move(paths->spare.back());
        paths->spare.pop_back();
    }
    else
        paths->current = std::make_unique<PathBuffer>();
    float(*points)[2] = paths->current->points;
    const int32_t n = control.count;
    // The trail is copied because the control overwrites its own on the next press, while the
    // records go on reading this buffer.
    std::memcpy(points, control.trail, sizeof(float) * 2 * static_cast<size_t>(n));
    nextX = ParameterRecord();
    nextX.kind = 100;
    nextX.SetPairTable(n, &points[0][0]);
    nextY = ParameterRecord();
    nextY.kind = 101;
    nextY.SetPairTable(n, &points[0][0]);
}

void XYPadModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // This runs before TakePath, so a buffer retired in this paint is first looked at in the next
    // one, after the publish in between.
    ReleaseTakenPaths();
    const Sprite pad = PadRect(panel);
    if (mouse.Over(pad) && mouse.justPressed != 0)
    {
        control.Reset();
        gesture = 0;
    }
    if (mouse.DragOver(pad) && mouse.pressed != 0)
    {
        // A drag that began outside the pad finds gesture at -1 and changes nothing, even once the
        // pointer enters.
        if (gesture == 0)
        {
            control.HandleMouse(pad, mouse, nextX, nextY);
            mouse.mute = 1;
        }
    }
    else if (gesture == 0)
    {
        // A click that left a single point makes no path, so the records keep their plain values.
        if (control.active && control.count >= 2)
            TakePath();
        control.active = false;
        gesture = -1;
    }
    // The edit table gets whole records, once per paint.
    modulations[0] = nextX;
    modulations[1] = nextY;

    if (control.count > 0)
    {
        api.DrawLine(pad, &control.trail[0][0], control.count, 0.03f, 1.0f, -1.0f, uint8_t{0});
        // Once idle, the highlighted part grows with the voice's age: 10 points give lengths 0 to
        // 10, then start again at 0.
        const int shown = control.active ? control.count : displayVoice.age % (control.count + 1);
        if (shown > 0)
            api.DrawLine(pad, &control.trail[0][0], shown, 0.03f, 1.0f, -1.0f, uint8_t{0});
    }

    const float position = static_cast<float>(api.GetPosition().songPosition);
    const int32_t at = displayVoice.age * 256;
    const float rate = static_cast<float>(sampleRate);
    const float xValue = modulations[0].VoiceValue(&displayVoice, at, rate, position);
    const float yValue = modulations[1].VoiceValue(&displayVoice, at, rate, position);
    const Sprite strip = panel.SubRect(0.05f, 0.8f, 0.6f, 0.18f);
    DrawKnob(strip, mouse, 0, 0.66f, 0.0f, 0.33f, 1.0f, xValue);
    DrawKnob(strip, mouse, 1, 0.99f, 0.0f, 0.33f, 1.0f, yValue);
}

void XYPadModule::ObserveFrame(OndrelFrame* frame)
{
    if (frame == nullptr)
        return;
    displayVoice = PickDisplayVoice(*frame);
}

void XYPadModule::Prepare(bool, int32_t rate, int32_t)
{
    // A rate of zero or less keeps the previous one.
    if (rate > 0)
        sampleRate = rate;
}

void XYPadModule::DrawParameter(int, Texture* texture, bool)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    texture->DrawButton(false, GetStyle(), nullptr);
}

PanelAppearance XYPadModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 3.0f;
    return appearance;
}
