// The looper's panel: the shared loop controls over the circular loop
// display, and the overlay whose horizontal wheel sets the block index.
#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "core/TransportState.h"
#include "framework/ModuleAPI.h"
#include "tracks/LooperModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kTurn = 6.28318530718f; // radians

// A point at the angle (in turns) on the circle of the radius around the
// display's centre.
void PointAt(float angle, float radius, float& x, float& y)
{
    x = radius * std::cos(kTurn * angle) + 0.5f;
    y = radius * std::sin(kTurn * angle) + 0.5f;
}

float FractionOf(float x)
{
    // Floor goes towards minus infinity, so negative positions wrap forward as well: -0.25 gives
    // 0.75.
    return x - std::floor(x);
}
} // namespace

PanelAppearance LooperModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = api.GetRackRows() < 4 ? 4.0f : 100.0f;
    appearance.second = mode != 0 ? 2 : 1;
    appearance.colour = Color(0xff000000);
    appearance.switchMode = 1;
    return appearance;
}

void LooperModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawLoopParameter(i, texture, selected);
}

void LooperModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Sprite display = panel.RowSpan(0.11f, 0.89f);
    if (background != nullptr)
        api.DrawSprite(display, background, 0.0f, 0.0f);

    const bool armed = modulations[kRecord].Value() > 0.5;
    // The same colour serves the controls here and, passed on below, the two hands of the loop
    // display.
    const CanvasColor colour = armed ? Color(kRecordingColour) : api.GetColour();
    api.SetColour(colour);
    PaintLoopControls(panel, mouse, beatBox);

    const bool isRecording = recording.load();
    if (!isRecording)
        api.SetColour(ColorGrey(0.25f));
    const double songPosition = api.GetPosition().songPosition;
    PaintLoopDisplay(display, mouse, colour, recordStart.load(), songPosition, DisplayPasses(songPosition),
                     DisplayLength());
}

int LooperModule::PaintOverlay(const Sprite& panel, MouseState& mouse)
{
    // A wheel at rest must not reach the call, or every repaint would set the index to 0. A
    // movement of 0.126 rounds to block 13, and negative movements are held at 0.
    if (mouse.Over(panel) && mouse.wx != 0.0f)
        api.SetBlockIndex(std::max(0, static_cast<int>(std::floor(100.0f * mouse.wx + 0.5f))));
    api.SetColour(ColorGrey(0.5f));
    if (overlayStrip != nullptr)
        api.DrawSprite(panel.ColumnSpan(0.95f, 0.05f), overlayStrip, 0.0f, 1.0f);
    return 1;
}

// Approximates an arc by equal straight segments no longer than stepLimit, with from, span and
// playedUpTo all in turns: a span of 0.255 at a limit of 0.01 gives 26 segments. The coloured
// layer takes the whole arc, the white one only what lies before playedUpTo; either may be null.
void LooperModule::AddArc(SegmentLayer<kWhiteSegments>* white, SegmentLayer<kClassSegments>* layer, float from,
                          float span, float stepLimit, float radius, float playedUpTo)
{
    // Written as a negation so that a span that is not a number is refused too.
    if (!(span > 0.0f) || !std::isfinite(from))
        return;
    // The cap keeps the conversion to int in range for a huge span; the fixed-size layers fill up
    // long before that many steps.
    const int steps = static_cast<int>(std::ceil(std::min(span / stepLimit, 1.0e6f)));
    const float step = span / static_cast<float>(std::max(steps, 1));
    for (int k = 0; k < steps; ++k)
    {
        const bool layerFull = layer == nullptr || layer->Full();
        // Angles only grow along the arc, so once playedUpTo is reached white needs no later step,
        // and the loop can end as soon as the coloured layer is done as well.
        const bool whiteFull = white == nullptr || white->Full() || from + static_cast<float>(k) * step >= playedUpTo;
        if (layerFull && whiteFull)
            return;
        const float a = from + static_cast<float>(k) * step;
        const float b = a + step;
        float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
        PointAt(a, radius, x1, y1);
        PointAt(b, radius, x2, y2);
        if (!layerFull)
            layer->Add(x1, y1, x2, y2);
        if (!whiteFull)
        {
            // Shortens the last white segment to end at playedUpTo. The coloured segment has to be
            // added before this, because the end point is overwritten.
            if (b > playedUpTo)
                PointAt(playedUpTo, radius, x2, y2);
            white->Add(x1, y1, x2, y2);
        }
    }
}

void LooperModule::PaintLoopDisplay(const Sprite& rect, const MouseState&, CanvasColor colour, float loopStart,
                                    double songPosition, float passes, int32_t length)
{
    // The layers are rebuilt on each call; without clearing, old segments would pile up until the
    // layers were full.
    for (auto& layer : classLayers)
        layer.Clear();
    whiteLayer.Clear();

    // The hands: the loop start pulses on every beat.
    const float beat = FractionOf(lastSongPosition.load());
    // Four quarter notes make one turn. A loop start of 0 gives -0.25 turns, the point (0.5, 0); a
    // loop start of 1 gives -0.5 turns, the point (0.04, 0.5).
    const float startAngle = -(loopStart / 4.0f + 0.25f);
    // The width is 0.0375 on the beat, narrows to about 0.025 a tenth of a beat later, then drops
    // to 0.0075.
    const float startWidth = beat < 0.1f ? 0.015f / (beat + 0.2f) * 0.5f : 0.0075f;
    startHand[0] = 0.46f * std::cos(kTurn * startAngle) + 0.5f;
    startHand[1] = 0.5f * std::sin(kTurn * startAngle) + 0.5f;
    PointAt(startAngle, 0.1f, startHand[2], startHand[3]);
    const float positionAngle = -(static_cast<float>(songPosition) / 4.0f + 0.25f);
    positionHand[0] = 0.46f * std::cos(kTurn * positionAngle) + 0.5f;
    positionHand[1] = 0.5f * std::sin(kTurn * positionAngle) + 0.5f;
    PointAt(positionAngle, 0.1f, positionHand[2], positionHand[3]);
    api.SetColour(colour);
    api.DrawLine(rect, startHand, 2, startWidth, 0.0f, 1.0f, static_cast<uint8_t>(0));
    api.DrawLine(rect, positionHand, 2, 0.015f, 0.0f, 1.0f, static_cast<uint8_t>(0));

    if (length > 0)
    {
        const float phase = FractionOf(passes);
        // Subtracting this from a position in the loop puts the current phase at the loop-start
        // hand. With a loop start of 4 and phase 0.5 it is 1.75, so a block halfway through the
        // loop lands at -1.25 turns, which is also the hand's angle.
        const float reference = std::round(loopStart) / 4.0f + phase + 0.25f;
        const float loopBlocks = static_cast<float>(length);
        for (int32_t e = 0, n = events.Size(); e < n; ++e)
        {
            const LiveTracks::LoopEvent& event = events[e];
            // The first and middle frames are read below, so an event needs at least one.
            if (event.length <= 0)
                continue;
            SegmentLayer<kClassSegments>& layer = classLayers[RoundedPitchClass(event.pitch[0])];
            // Skipping here also leaves out the note's white part, not just its coloured arc.
            if (layer.Full())
                continue;
            // Step 10 lies at the centre and step 50 at radius 0.5; step 35 gives 0.3125. The
            // middle frame sets the height, while the first frame chose the colour.
            const float radius = 0.5f * (PitchToScaleStep(displayScale, event.pitch[event.length / 2]) - 10.0f) / 40.0f;
            const float from = static_cast<float>(event.start) / loopBlocks - reference;
            float x = 0.0f;
            // The played part of a sounding note, up to the current position.
            const bool sounding = Covers(event, length, phase, x);
            AddArc(sounding ? &whiteLayer : nullptr, &layer, from, static_cast<float>(event.length) / loopBlocks, 0.01f,
                   radius, x - reference);
        }
        for (int s = 0; s < kSlots; ++s)
        {
            const LiveTracks::RecordingSlot& slot = slots[s];
            const int32_t frames = std::min(slot.count, LiveTracks::RecordingSlot::kFrames);
            // Freeing a slot zeroes its start and count, so free slots drop out here.
            if (slot.start == 0 || frames <= 0)
                continue;
            const float radius = 0.5f * (PitchToScaleStep(displayScale, slot.pitch[frames / 2]) - 10.0f) / 40.0f;
            const float from = static_cast<float>(slot.start) / loopBlocks - reference;
            const float span = static_cast<float>(frames) / loopBlocks;
            // The end of the arc is passed as playedUpTo, so all of the note recorded so far is
            // white. The coarser step of 0.02 spends fewer of the segments shared with the
            // sounding notes.
            AddArc(&whiteLayer, nullptr, from, span, 0.02f, radius, from + span);
        }
    }

    for (int c = 0; c < kPitchClasses; ++c)
        if (classLayers[c].count > 0)
        {
            api.SetColour(PitchToColor(static_cast<float>(c), 0.5f, 0.75f));
            // The layer counts segments but the call takes points, two per segment. One call per
            // pitch class is needed because the colour is set beforehand.
            api.DrawLine(rect, classLayers[c].points, 2 * classLayers[c].count, 0.015f, 0.0f, 1.0f,
                         static_cast<uint8_t>(1));
        }
    if (whiteLayer.count > 0)
    {
        // White is drawn last and wider, so that it lies over the coloured arcs.
        api.SetColour(ColorGrey(1.0f));
        api.DrawLine(rect, whiteLayer.points, 2 * whiteLayer.count, 0.05f, 0.0f, 1.0f, static_cast<uint8_t>(1));
    }
}
