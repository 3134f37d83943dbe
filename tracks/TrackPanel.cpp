// The track module's panel: zoom and loop-start keys, the shared loop
// controls, the scrolling note roll and the user's regions with their tempo
// reels. Render thread, under the module host's lock.
#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "core/TransportState.h"
#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "tracks/TrackModule.h"

#include <algorithm>
#include <cmath>

namespace
{

// The pitch-class colour of the roll: brightened 2.5 times, then to two
// thirds.
CanvasColor RollColour(int pitchClass)
{
    CanvasColor c = PitchToColor(static_cast<float>(pitchClass), 0.5f, 0.5f);
    // Brightening saturates at 255 before the two-thirds step, so a channel never exceeds 170 and
    // fits its byte: 60 becomes 150 and then 100, while 120 becomes 300, is capped at 255 and ends
    // at 170.
    const auto scale = [](uint8_t channel) {
        return static_cast<uint8_t>(std::min(255.0f, static_cast<float>(channel) * 2.5f) * 2.0f / 3.0f);
    };
    c.r = scale(c.r);
    c.g = scale(c.g);
    c.b = scale(c.b);
    return c;
}

// The pointer in fractions of the panel, optionally at its drag offset.
void PointerInPanel(const Sprite& panel, const MouseState& mouse, bool dragged, float& x, float& y)
{
    const float px = static_cast<float>(mouse.mx + (dragged ? mouse.dx : 0));
    const float py = static_cast<float>(mouse.my + (dragged ? mouse.dy : 0));
    // A panel without width or height yields 0 on that axis instead of a division by zero.
    x = panel.ww > 0.0f ? (px - panel.xx) / panel.ww : 0.0f;
    y = panel.hh > 0.0f ? (py - panel.yy) / panel.hh : 0.0f;
}

// Shifts the pointer up by half a row (1/30 of the panel, with 15 rows) before cutting to a whole
// row: y 0.5 gives 7. Truncation goes towards zero, so y 0 (-0.5 before the cut) is still row 0,
// and a negative row needs a y of -1/30 or less.
int RowAt(float y)
{
    return static_cast<int>(std::trunc((y - 1.0f / 30.0f) * static_cast<float>(TrackModule::kRows)));
}
} // namespace

void TrackModule::PaintWithEvents(const Sprite& panel, MouseState& mouse, const KeyState& keys, RenderLoop* loop)
{
    PaintBody(panel, mouse, loop);

    // Only a mostly vertical wheel movement zooms; a wy of 50 adds 0.5. The clamp bounds the value
    // that PaintRegions later divides by.
    if (mouse.mute == 0 && std::fabs(mouse.wy) > std::fabs(mouse.wx))
        zoom = std::clamp(zoom + static_cast<double>(mouse.wy) / 100.0, kLeastZoom, kMostZoom);
    if (mouse.Over(panel) && hoverBox != nullptr)
        api.DrawSprite(panel, hoverBox, 0.0f, 1.0f);

    // Each plain arrow press moves the loop start by one beat. The roll subtracts recordStart from
    // the song position, so the right arrow shifts notes and beat lines one beat to the right,
    // while the regions, placed by song position alone, stay where they are.
    for (const Keys::KeyPress& key : keys.keys)
    {
        if (key.modifiers != 0)
            continue;
        if (key.keyCode == kLeftArrow)
            recordStart.store(recordStart.load() - 1.0f);
        else if (key.keyCode == kRightArrow)
            recordStart.store(recordStart.load() + 1.0f);
    }

    const bool armed = modulations[kRecord].Value() > 0.5;
    api.SetColour(armed ? Color(kRecordingColour) : api.GetColour());
    PaintLoopControls(panel, mouse, beatBox);

    PaintTrackRoll(panel, api.GetPosition().songPosition);
    PaintRegions(panel, mouse);

    if (selectedRegion >= 0)
    {
        // The request is cleared before it is checked, so one selection opens at most one view,
        // and an index out of range or a missing loop drops it instead of retrying on the next
        // frame.
        const size_t chosen = static_cast<size_t>(selectedRegion);
        selectedRegion = -1;
        if (chosen < selectors.size() && loop != nullptr)
            loop->OpenView(new SlotMachineSelectorView(api, *this, *selectors[chosen], false));
    }
}

// Grows regions, regionTextures and selectors together: entry r of each belongs to the same
// region, and PaintRegions indexes all three with one counter. The index given to the selector is
// read before the push, so it is the new region's own place.
void TrackModule::AddRegion(const TrackRegion& region)
{
    const int32_t index = static_cast<int32_t>(regions.size());
    regions.push_back(region);
    regionTextures.push_back(api.CreateTexture(1));
    selectors.push_back(
        std::make_unique<BPMSelector>(static_cast<BPMSelector::Owner&>(*this), index, api.GetPosition().tempo));
}

void TrackModule::PaintRegions(const Sprite& panel, MouseState& mouse)
{
    const double songPosition = lastSongPosition.load();
    float x = 0.0f, y = 0.0f;
    PointerInPanel(panel, mouse, false, x, y);
    // The inverse of the mapping in PaintRegion, in quarter beats: with zoom 0.25 and song
    // position 8, a pointer 0.25 right of kNow is at (1 + 8) * 4 = 36.
    const double beat = ((x - kNow) / zoom + songPosition) * 4.0;
    // The end is exclusive and the row is not tested, so a region claims its whole column:
    // pressing above or below its box does not begin a new one.
    const auto inside = [&](const TrackRegion& r) { return beat >= r.start && beat < r.start + r.length; };
    const auto hovered = std::find_if(regions.begin(), regions.end(), inside);
    if (hovered != regions.end())
    {
        api.SetColour(ColorGrey(1.0f));
        PaintRegion(panel, *hovered, songPosition);
    }
    else if (mouse.Over(panel) && (mouse.dragging != 0 || mouse.dragRelease != 0))
    {
        float x2 = 0.0f, y2 = 0.0f;
        PointerInPanel(panel, mouse, true, x2, y2);
        const int top = RowAt(y);
        const int bottom = RowAt(y2);
        // The pressed point gives the top row and the dragged point the bottom one, so an upward
        // drag that leaves its row draws nothing.
        if (top >= 0 && bottom >= top)
        {
            const int32_t start = static_cast<int32_t>(std::floor(beat));
            const int32_t end = static_cast<int32_t>(std::floor(((x2 - kNow) / zoom + songPosition) * 4.0));
            // Both end cells count, hence the + 1: quarter beats 33 to 36 give length 4, and a
            // drag within one row gives one row.
            const TrackRegion drawn{start, top, end - start + 1, bottom - top + 1};
            PaintRegion(panel, drawn, songPosition);
            // While the drag lasts the box is only a preview; the release stores it. This comes
            // before the loop below, so the new region is already painted with the others in the
            // same frame.
            if (mouse.dragRelease != 0)
                AddRegion(drawn);
        }
    }

    const Canvas2::Style& style = GetStyle();
    for (size_t r = 0; r < regions.size(); ++r)
    {
        const Sprite column = PaintRegion(panel, regions[r], songPosition);
        if (mouse.Over(column) && regionTextures[r] != nullptr)
            selectors[r]->DrawSelector(api, column, *regionTextures[r], mouse, style, -1);
    }
}

Sprite TrackModule::PaintRegion(const Sprite& view, const TrackRegion& region, double songPosition)
{
    const float left = static_cast<float>((region.start / 4.0 - songPosition) * zoom) + kNow;
    const float right = static_cast<float>(((region.start + region.length) / 4.0 - songPosition) * zoom) + kNow;
    const float top = static_cast<float>(region.row) / kRows;
    const float bottom = static_cast<float>(region.row + region.rows) / kRows;
    const float pixelHigh = view.hh > 0.0f ? 1.0f / view.hh : 0.0f;
    const float pixelWide = view.ww > 0.0f ? 1.0f / view.ww : 0.0f;
    const float from = std::clamp(left, 0.0f, 1.0f);
    const float to = std::clamp(right, 0.0f, 1.0f);
    if (edge != nullptr)
    {
        // A region wholly off one side has both ends clamped to the same value, so no horizontal
        // edge is drawn.
        if (to > from)
        {
            api.DrawSprite(view.SubRect(from, top, to - from, pixelHigh), edge, 0.0f, 1.0f);
            api.DrawSprite(view.SubRect(from, bottom, to - from, pixelHigh), edge, 0.0f, 1.0f);
        }
        // Sides use the unclamped positions: a region cut by the view's border gets no false side
        // there.
        for (const float side : {left, right})
            if (side >= 0.0f && side <= 1.0f)
                api.DrawSprite(view.SubRect(side, top, pixelWide, bottom - top), edge, 0.0f, 1.0f);
    }
    // The column is not clamped either, so it keeps its true width and position while the region
    // scrolls partly out of view.
    return view.SubRect(left, 0.0f, right - left, 1.0f);
}

void TrackModule::PaintTrackRoll(const Sprite& view, double songPosition)
{
    // The layers are members refilled on every call. Collecting segments by pitch class lets each
    // colour go out in a single DrawLine.
    for (auto& layer : classLayers)
        layer.Clear();
    whiteLayer.Clear();

    if (gridLine != nullptr)
        for (int i = 0; i <= kRows; ++i)
            api.DrawSprite(view.SubRect(0.0f, static_cast<float>(i) / kRows, 1.0f, 1.0f / 128.0f), gridLine, 0.0f,
                           1.0f);
    const double offset = songPosition - recordStart.load();
    if (beatLine != nullptr)
        for (int g = 0; g <= 200; ++g)
        {
            // Lines stand a quarter beat apart and cover the first 50 beats from the loop start
            // (200 / 4).
            const double x = (g / 4.0 - offset) * zoom + kNow;
            if (x > 0.0 && x < 1.0)
                api.DrawSprite(view.SubRect(static_cast<float>(x), 0.0f, static_cast<float>(zoom * 0.01), 1.0f),
                               beatLine, 0.0f, 1.0f);
        }

    const TransportState position = api.GetPosition();
    const double blocksPerBeat = BlocksPerBeat(std::max(1, position.tempo), sampleRate);
    const auto at = [&](double beats) { return static_cast<float>((beats - offset) * zoom) + kNow; };
    // Scale step 10 lies at the bottom edge and step 50 at the top; step 30 gives 0.5.
    const auto height = [&](float pitch) { return 1.0f - (PitchToScaleStep(displayScale, pitch) - 10.0f) / 40.0f; };
    bool crossing = false;
    for (int32_t e = 0, n = events.Size(); e < n; ++e)
    {
        const LiveTracks::LoopEvent& event = events[e];
        // Past this test the length is at least 1, so index 0 (colour) and index length / 2
        // (height) both lie within the event.
        if (event.length <= 0)
            continue;
        const float x1 = at(event.start / blocksPerBeat);
        const float x2 = at((event.start + event.length) / blocksPerBeat);
        // Skips a note only when both ends are off the same side; one that spans the whole view
        // must still be drawn.
        if ((x1 < 0.0f && x2 < 0.0f) || (x1 > 1.0f && x2 > 1.0f))
            continue;
        const float y = height(event.pitch[event.length / 2]);
        classLayers[RoundedPitchClass(event.pitch[0])].Add(x1, y, x2, y);
        // A note under the now line goes into both layers: the white one is drawn later and
        // narrower, over the coloured line.
        if (x1 <= kNow && kNow < x2)
        {
            crossing = true;
            whiteLayer.Add(x1, y, x2, y);
        }
    }
    for (int s = 0; s < kSlots; ++s)
    {
        const LiveTracks::RecordingSlot& slot = slots[s];
        // The count is capped at the buffer size, which keeps the middle index below within the
        // recorded pitches.
        const int32_t frames = std::min(slot.count, LiveTracks::RecordingSlot::kFrames);
        if (slot.IsFree() || frames <= 0)
            continue;
        const float y = height(slot.pitch[frames / 2]);
        const double first = slot.start / blocksPerBeat;
        const double beats = frames / blocksPerBeat;
        // Pieces are at most 0.02 beats long: 0.05 beats give 2.5, rounded up to 3. The cap keeps
        // the conversion to int in range for very long recordings.
        const int pieces = static_cast<int>(std::ceil(std::min(beats / 0.02, 1.0e6)));
        for (int k = 0; k < pieces && !whiteLayer.Full(); ++k)
            whiteLayer.Add(at(first + beats * k / pieces), y, at(first + beats * (k + 1) / pieces), y);
    }

    for (int c = 0; c < kPitchClasses; ++c)
        if (classLayers[c].count > 0)
        {
            api.SetColour(RollColour(c));
            // Each segment has two end points, and DrawLine takes the number of points.
            api.DrawLine(view, classLayers[c].points, 2 * classLayers[c].count, 0.085f, 0.0f, 1.0f,
                         static_cast<uint8_t>(1));
        }
    if (whiteLayer.count > 0)
    {
        api.SetColour(ColorGrey(1.0f));
        api.DrawLine(view, whiteLayer.points, 2 * whiteLayer.count, 0.05f, 0.0f, 1.0f, static_cast<uint8_t>(1));
    }
    nowLine[0] = kNow;
    nowLine[1] = 0.0f;
    nowLine[2] = kNow;
    nowLine[3] = 1.0f;
    api.DrawLine(view, nowLine, 2, crossing ? 0.025f : 0.0125f, 0.0f, 1.0f, static_cast<uint8_t>(0));
}
