// The modulators' panel: per row the curve display, the level handles with
// their input sockets, the kind selector's face and the output socket.
#include "modules/midi/ModulatorsModule.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
// Background slot, just past the eleven caption textures: captions use indexes 0 to 10 of the
// twelve-entry `socketTextures`.
constexpr int kBackground = 11;
// Socket captions in the order of the socket textures.
constexpr const char* kCaptions[11] = {"FREQ", "MAX", "MIN", "DEPTH", "MID", "0", "A", "D", "S", "INV", "B"};
// The order BuildPanel draws them in.
constexpr const char* kDrawOrder[11] = {"0", "A", "D", "S", "FREQ", "DEPTH", "MIN", "MAX", "MID", "INV", "B"};

// Compares the text, so a label in `Handles` must be spelled exactly as in `kCaptions`. An
// unmatched caption yields 0, which is a valid index but shows the FREQ texture.
int CaptionIndex(const char* caption)
{
    for (int i = 0; i < 11; ++i)
        if (std::strcmp(kCaptions[i], caption) == 0)
            return i;
    return 0;
}

struct Handle
{
    int input;         // level x(input + 1), input socket input
    float time;        // position across the curve (fixed, or the envelope's)
    const char* label; // socket caption
};

// The handles a kind offers; count written out.
int Handles(const Modulator& m, Handle out[4])
{
    switch (m.kind)
    {
        // Only this kind takes handle positions from the record, so its last three handles move
        // sideways; the first stays at the left edge. The other kinds use fixed positions.
        case 20:
            out[0] = {0, 0.0f, "0"};
            out[1] = {1, m.t1, "A"};
            out[2] = {2, m.t2, "D"};
            out[3] = {3, m.t3, "S"};
            return 4;
        case 1:
        case 2:
        case 3:
            // The list position and the input number differ here: entry 0 edits `x2` through input
            // 1. Code that walks the handles must therefore use `input`, not the loop index.
            out[0] = {1, 0.35f, "MIN"};
            out[1] = {2, 0.65f, "MAX"};
            return 2;
        case 21:
            out[0] = {0, 0.2f, "DEPTH"};
            out[1] = {1, 0.5f, "FREQ"};
            out[2] = {2, 0.8f, "MID"};
            return 3;
        case 22:
            out[0] = {0, 0.5f, "A"};
            out[1] = {1, 0.8f, "B"};
            return 2;
        case 28:
        case 29:
        case 30:
            out[0] = {0, 0.2f, "FREQ"};
            out[1] = {1, 0.5f, "MIN"};
            out[2] = {2, 0.8f, "MAX"};
            return 3;
        case 31: out[0] = {1, 0.8f, "INV"}; return 1;
        default: return 0;
    }
}

// Returns a reference so that a drag can write through it. Every j outside 0 to 2 lands on `x4`.
float& Level(Modulator& m, int j)
{
    switch (j)
    {
        case 0: return m.x1;
        case 1: return m.x2;
        case 2: return m.x3;
        default: return m.x4;
    }
}

float& Time(Modulator& m, int j)
{
    // Level 0 has no time of its own and would fall through to `t3`, so callers pass j of 1 or
    // more.
    return j == 1 ? m.t1 : (j == 2 ? m.t2 : m.t3);
}

bool SameRecord(const Modulator& a, const Modulator& b)
{
    if (a.kind != b.kind)
        return false;
    // For this kind the target fields alone decide; levels and times are not compared.
    if (a.kind == kExternalValueKind)
        return a.targetNumber == b.targetNumber && a.targetMode == b.targetMode && a.targetFlag == b.targetFlag;
    return a.x1 == b.x1 && a.t1 == b.t1 && a.x2 == b.x2 && a.t2 == b.t2 && a.x3 == b.x3 && a.t3 == b.t3 && a.x4 == b.x4;
}

// The stored values of a dragged handle, as its kind keeps them.
void ClampHandle(Modulator& m, int j)
{
    // For these kinds handles 1 to 3 keep both level and time at 0.01 or more, while handle 0 may
    // reach zero. Dragging handle 2 of kind 20 to the bottom left corner thus stores 0.01 for both
    // values.
    const bool timed = m.kind == 20 || m.kind == 22 || (m.kind >= 28 && m.kind <= 31);
    if (j == 0)
        m.x1 = std::clamp(m.x1, 0.0f, 1.0f);
    else if (timed)
    {
        Level(m, j) = std::clamp(Level(m, j), 0.01f, 1.0f);
        Time(m, j) = std::clamp(Time(m, j), 0.01f, 1.0f);
    }
    else if (m.kind == 21)
        Level(m, j) = std::clamp(Level(m, j), j == 1 ? 0.0f : 0.01f, 1.0f);
    else
        Level(m, j) = std::clamp(Level(m, j), 0.0f, 1.0f);
}
} // namespace

void ModulatorsModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    const Canvas2::Style& style = GetStyle();
    // The caption is looked up for its slot, so the drawing order has no influence on which
    // texture gets which text.
    for (const char* caption : kDrawOrder)
        if (Texture* t = socketTextures[CaptionIndex(caption)])
            t->DrawRoundLabel(caption, style);
    if (Texture* t = socketTextures[kBackground])
    {
        t->Clear();
        t->DrawInsetPanel(0.0f, 0.0f, 1.0f, 1.0f, style);
    }
}

void ModulatorsModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    // Must come before the rows are painted, because `VoiceValue` on an output reads its plugged
    // levels through these children.
    RelinkOutputs();
    OndrelModule::PaintBody(panel, mouse, loop);
    for (int i = 0; i < kRows; ++i)
        api.DrawSprite(panel, socketTextures[kBackground], 0.03f, 0.12f + 0.22f * static_cast<float>(i), 0.67f, 0.2f,
                       0.0f, 0.0f);
    const float position = static_cast<float>(api.GetPosition().songPosition);
    // Age of the display voice in 64ths of a second: 500 ms gives q = 32, 2000 ms gives q = 128
    // with p held at 63. q stays 0 for roughly the first 8 ms, which `PaintRow` treats as not yet
    // started.
    const int q = static_cast<int>(std::lround(displayAge / 1000.0f * 64.0f));
    const int p = std::min(63, q);
    for (int i = 0; i < kRows; ++i)
        PaintRow(i, panel, mouse, loop, position, q, p);
}

void ModulatorsModule::PaintRow(int row, const Sprite& panel, MouseState& mouse, RenderLoop* loop, float position,
                                int q, int p)
{
    const float rate = static_cast<float>(sampleRate);
    // Sample position of the voice, with 128 samples per frame and age 1 as the first: age 11
    // gives 1280. An age of 0 would give -128, hence the lower bound.
    const int32_t now = std::max(0, (displayVoice.age - 1) * 128);
    const float top = 0.22f * static_cast<float>(row);
    const Sprite area = api.LayoutRect(panel, 0.04f, 0.14f + top, 0.66f, 0.16f, 0.0f);
    Modulator& m = modulations[row];

    Handle handles[4];
    const int count = Handles(m, handles);
    // Kind 255 marks an input with no cable in it.
    auto plugged = [&](int j) { return modulations[InputIndex(row, j)].kind != 255; };
    auto shownLevel = [&](const Handle& h) {
        if (!plugged(h.input))
            return Level(m, h.input);
        // A plugged envelope level is evaluated at the moment its handle stands for, so a handle
        // at 0.5 reads sample 22050 at 44100 Hz. Other kinds show the cable's value now.
        const int32_t at = m.kind == 20 ? static_cast<int32_t>(h.time * rate) : now;
        return modulations[InputIndex(row, h.input)].VoiceValue(&displayVoice, at, rate, position);
    };
    auto handleRect = [&](const Handle& h) {
        const float size = 0.65f * area.hh;
        Sprite r = area;
        // The square is centred on the point (time, level). Screen y grows downwards, so level 1
        // puts the centre on the top edge of the area and level 0 on the bottom edge.
        r.xx = area.xx + h.time * area.ww - size * 0.5f;
        r.yy = area.yy + (1.0f - shownLevel(h)) * area.hh - size * 0.5f;
        r.ww = size;
        r.hh = size;
        return r;
    };

    // Handles: press one to drag it; a drag first unplugs its input.
    if (mouse.Over(area.Scaled(1.1f)))
    {
        if (draggedHandle < 0 && mouse.pressed != 0)
            for (int k = 0; k < count; ++k)
                if (mouse.Over(handleRect(handles[k])))
                {
                    // Stores the input number rather than k. Where handles overlap, the first in
                    // the list wins, and a handle already held is not exchanged for another.
                    draggedHandle = handles[k].input;
                    break;
                }
        if (mouse.pressed == 0)
            draggedHandle = -1;
        if (draggedHandle >= 0 && mouse.dragging != 0 && mouse.rightButton == 0)
        {
            // `draggedHandle` is a level number without a row or kind, so it is checked against
            // what this row offers: a held 0 changes nothing on a row of kind 1, 2 or 3.
            bool offered = false;
            for (int k = 0; k < count; ++k)
                offered = offered || handles[k].input == draggedHandle;
            if (offered)
            {
                const int j = draggedHandle;
                // The cable goes first, because `shownLevel` prefers a plugged input and the
                // handle would otherwise keep showing the cable's value instead of the dragged
                // level.
                api.Disconnect(PluginHostID(0), InputIndex(row, j), 255);
                modulations[InputIndex(row, j)] = Modulator(255);
                const Sprite::Point at = area.PointerToRelative(mouse, true);
                // Edits a copy, so the live record receives the new level and time only after
                // clamping.
                Modulator edited = m;
                Level(edited, j) = 1.0f - at.y;
                if (j > 0)
                    Time(edited, j) = (m.kind == 20 || m.kind == 22 || m.kind == 31) ? at.x : 0.5f;
                ClampHandle(edited, j);
                m = edited;
                // The input's record and the row's own were both overwritten, so the children are
                // linked again before the values below are evaluated.
                RelinkOutputs();
            }
        }
    }
    else if (mouse.pressed == 0)
        draggedHandle = -1;

    // The selector's face, redrawn when the record changed since.
    const Canvas2::Style& style = GetStyle();
    Texture* face = selectorTextures[row];
    // `drawnCopies` holds the record the face was last drawn from; the empty test covers a texture
    // that has no content yet even though the records match.
    if (face != nullptr && (!SameRecord(m, drawnCopies[row]) || face->IsEmpty()))
    {
        face->Clear();
        face->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, panelGrey);
        face->SetBoxLevel(Texture::Rect{0.0f, 0.02f, 1.0f, 0.96f}, 0.0275f);
        std::string name = SavedName(m.kind);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        face->DrawText(name, Texture::Rect{0.05f, 0.0f, 0.9f, 1.0f}, style.labelColor, 1, style.font);
        drawnCopies[row] = m;
    }
    const Sprite band = api.LayoutRect(panel, 0.0f, 0.11f + top, 1.0f, 0.22f, 0.0f);
    const Sprite selectorRect = band.RightPart(0.3f).BottomPart(0.25f);
    api.DrawSprite(selectorRect, face, 0.0f, mouse.Over(selectorRect) ? 1.0f : 0.0f);
    if (mouse.mute == 0 && mouse.clicked > 0 && mouse.Over(selectorRect) && loop != nullptr)
        loop->OpenView(new SlotMachineSelectorView(api, *this, selectors[row], true));

    // Input sockets over their handles.
    const bool overArea = mouse.Over(area);
    for (int k = 0; k < count; ++k)
    {
        const Sprite r = handleRect(handles[k]);
        // Registered on every paint, even while the socket is not drawn because the pointer is
        // elsewhere and no cable is plugged.
        api.RegisterWidget(PluginHostID(0), InputIndex(row, handles[k].input), r);
        if (overArea || plugged(handles[k].input))
            api.DrawSprite(r, socketTextures[CaptionIndex(handles[k].label)], 0.0f, mouse.Over(r) ? 1.0f : 0.0f);
    }

    // The curve: one second of the envelope, or a scrolling history.
    float* curve = curveHistory[row];
    if (m.kind == 20)
        for (int k = 0; k < kCurvePoints; ++k)
            curve[k] = m.VoiceValue(&displayVoice, static_cast<int32_t>(k * rate / 63.0f), rate, position);
    else
    {
        // Drops the oldest point and appends one per paint, so the scrolling speed follows the
        // paint rate. Source and destination overlap, which calls for `memmove`.
        std::memmove(curve, curve + 1, sizeof(float) * (kCurvePoints - 1));
        curve[kCurvePoints - 1] = m.VoiceValue(&displayVoice, now, rate, position);
    }
    // Kind 0 draws no line, though its history above keeps scrolling.
    if (m.kind != 0)
    {
        api.DrawLine(area, curve, kCurvePoints, 0.16f, 1.0f, -1.0f);
        // The part since the display voice started, over its own span of the
        // area.
        int first = 0, shown = 0;
        float spanX = 0.0f, spanW = 0.0f;
        // The envelope starts at the left edge, so its elapsed part grows rightwards: q = 32 draws
        // 32 points over half the width.
        if (m.kind == 20)
        {
            shown = q <= 0 ? 2 : p;
            spanW = q <= 0 ? 1.0f / 32.0f : static_cast<float>(p) / 64.0f;
        }
        else if (q <= 0)
        {
            first = 60;
            shown = 3;
            spanX = 0.952f;
            spanW = 0.047f;
        }
        else
        {
            // In a scrolling history the newest point is at the right, so the elapsed part is the
            // tail: p = 16 draws points 48 to 63, starting at 48/63 = 0.76 of the width and 0.25
            // wide.
            first = kCurvePoints - p;
            shown = p;
            spanX = static_cast<float>(kCurvePoints - p) / 63.0f;
            spanW = static_cast<float>(p) / 64.0f;
        }
        if (shown > 0)
            api.DrawLine(area.SubRect(spanX, 0.0f, spanW, 1.0f), curve + first, shown, 0.48f, 1.0f, -1.0f);
    }

    // The output socket with the row's current value.
    const float value = m.VoiceValue(&displayVoice, now, rate, position);
    const Sprite outputBand = api.LayoutRect(panel, 0.04f, 0.11f + top, 0.96f, 0.2f, 0.0f);
    const Sprite cell = api.LayoutRect(outputBand, 0.7f, 0.23f, 0.3f, 0.65f, 1.0f);
    if (mouse.Over(cell))
        api.SetFocusParameter(row);
    api.DrawSprite(cell, parameterTextures[row], 0.0f, value);
    api.RegisterWidget(PluginHostID(0), row, cell);
}
