// The looper's panel read back from the sprites it draws: beat boxes, the
// two hands and the arcs of the loop display, the cap of a pitch-class layer,
// the overlay's wheel, the clear button and the panel's width.
#include "tests/tracks/LooperTestSupport.h"

#include "core/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using LiveTracks::LiveTracksModule;

namespace
{
// The transport API with the engine's block index and the rack rows.
class PanelAPI : public looptest::TransportAPI
{
public:
    void SetBlockIndex(int index) override { blockIndex = index; }
    int GetRackRows() override { return rows; }
    // Starts at a value that none of the wheel cases expects, so a missing call to SetBlockIndex
    // is noticed.
    int blockIndex = -100;
    int rows = 2;
};

using PanelRig = looptest::RigOf<LooperModule, PanelAPI>;

constexpr int kLooperPanelWidth = 400;
constexpr int kLooperPanelHeight = 300;

struct LooperSprites
{
    int beatBoxes = 0;
    int hands = 0;                  // two-point lines
    std::vector<int> layerSegments; // segments of each arc layer drawn
    // Pointers to the points and not copies, so they are to be read before the next paint clears
    // the sprites.
    std::vector<const float*> layerPoints;
};

LooperSprites PaintLooper(PanelRig& rig, MouseState mouse = MouseState())
{
    // Sprites from an earlier paint would be counted again without this. The painting also handles
    // the mouse, so a click passed in acts on the looper.
    rig.proxy.ClearSprites();
    rig.looper->PaintBody(Sprite(kLooperPanelWidth, kLooperPanelHeight), mouse, nullptr);
    LooperSprites d;
    for (const Sprite& s : rig.proxy.GetSprites())
    {
        if (s.kind == kSpriteTexture && s.texture == rig.looper->BeatBoxTexture())
            ++d.beatBoxes;
        else if (s.kind == kSpriteStyledLine && SecretModuleAPI::LinePointCount(s) == 2)
            ++d.hands;
        else if (s.kind == kSpriteLastLine)
        {
            // Each arc segment is a separate pair of points, hence half the point count.
            d.layerSegments.push_back(SecretModuleAPI::LinePointCount(s) / 2);
            d.layerPoints.push_back(SecretModuleAPI::LinePoints(s));
        }
    }
    return d;
}

// The pointer at a point of the panel given in fractions.
MouseState LooperPointerAt(float x, float y)
{
    MouseState mouse;
    // The cast cuts off the fraction: 0.555 of 300 is 166.5 and gives pixel 166. Fractions above 1
    // give a point outside the panel.
    mouse.mx = static_cast<int32_t>(x * kLooperPanelWidth);
    mouse.my = static_cast<int32_t>(y * kLooperPanelHeight);
    return mouse;
}

// One-frame notes of one pitch, kept by the test.
struct OneFrameNotes
{
    float pitch[1] = {64.0f};
    float level[1] = {50.0f};
    float harmonics[11] = {1.0f};
};
} // namespace

TEST(LooperPanel, WithoutLoopOrRecordingOnlyTheHandsAreDrawn)
{
    PanelRig rig;
    const LooperSprites d = PaintLooper(rig);
    EXPECT_EQ(d.beatBoxes, 0);
    EXPECT_EQ(d.hands, 2);
    EXPECT_TRUE(d.layerSegments.empty());
}

TEST(LooperPanel, ARecordedLoopShowsItsBeatsAndItsArcs)
{
    PanelRig rig;
    looptest::RecordTwoNotes(rig); // 8 beats
    ASSERT_EQ(rig.looper->loopLength.load(), 1378);
    const LooperSprites d = PaintLooper(rig);
    // 1378 blocks at about 172.27 blocks per beat are 8 beats, one box each.
    EXPECT_EQ(d.beatBoxes, 8);
    EXPECT_EQ(d.hands, 2);
    // Notes 64 and 67 in two pitch-class layers (and perhaps the white one).
    EXPECT_GE(d.layerSegments.size(), 2u);
}

TEST(LooperPanel, APitchClassLayerHoldsTheFirst128Segments)
{
    PanelRig rig;
    LiveTracksModule& looper = *rig.looper;
    constexpr int32_t kLength = 20000;
    looper.loopLength.store(kLength);
    OneFrameNotes note;
    // One event more than the layer holds, all of one pitch so that they share a layer. The last
    // starts at 10 * 128 + 1 = 1281, well inside the loop of 20000 blocks.
    for (int e = 0; e < 129; ++e)
        ASSERT_TRUE(looper.events.Append({10 * e + 1, 1, note.pitch, note.level, note.harmonics}));
    const LooperSprites d = PaintLooper(rig);
    ASSERT_EQ(d.layerSegments.size(), 1u);
    EXPECT_EQ(d.layerSegments[0], 128);

    // The last segment drawn is the arc of event 127, not 128: its first
    // point lies at the angle of that event's start.
    const float* last = d.layerPoints[0] + 4 * 127;
    const float passes = looper.DisplayPasses(rig.parent.transport.songPosition);
    // Angles are counted in turns here and become radians only in the checks below. The display
    // turns with the song: a loop start on a four-beat line adds whole turns, the fraction of the
    // current pass turns it on, and 0.25 is a fixed quarter turn.
    const float reference = std::round(looper.recordStart.load()) / 4.0f + (passes - std::floor(passes)) + 0.25f;
    // Scale step 10 lies at the centre and step 50 at radius 0.5, in panel fractions around the
    // middle at 0.5.
    const float radius = 0.5f * (PitchToScaleStep(looper.displayScale, 64.0f) - 10.0f) / 40.0f;
    const float angle = static_cast<float>(10 * 127 + 1) / kLength - reference;
    // A segment is two points of two floats, so last[0] and last[1] are the x and y of its first
    // point. Event 128 would lie 10 / 20000 of a turn further, about 0.0008 at a radius of 0.25,
    // which the tolerance of 1e-4 tells apart.
    EXPECT_NEAR(last[0], radius * std::cos(6.2831853f * angle) + 0.5f, 1e-4f);
    EXPECT_NEAR(last[1], radius * std::sin(6.2831853f * angle) + 0.5f, 1e-4f);
}

TEST(LooperPanel, TheOverlayWheelSetsTheBlockIndex)
{
    PanelRig rig;
    const Sprite panel(kLooperPanelWidth, kLooperPanelHeight);
    struct Case
    {
        float wheel;
        bool over;
        int blockIndex;
    };
    // The index is a hundred times the wheel, without its fraction: 0.124 gives 12. The rig is
    // shared, so the order matters: -0.07 follows the case that left 7, and its 0 must therefore
    // have been written, not left over.
    const Case cases[] = {{0.07f, true, 7}, {-0.07f, true, 0}, {0.5f, false, 0}, {0.0f, true, 0}, {0.124f, true, 12}};
    for (const Case& c : cases)
    {
        // Twice the panel's size is pixel (800, 600), outside it.
        MouseState mouse = c.over ? LooperPointerAt(0.5f, 0.5f) : LooperPointerAt(2.0f, 2.0f);
        mouse.wx = c.wheel;
        rig.proxy.ClearSprites();
        EXPECT_EQ(rig.looper->PaintOverlay(panel, mouse), 1);
        EXPECT_EQ(rig.parent.blockIndex, c.blockIndex) << c.wheel;
        int strips = 0;
        for (const Sprite& s : rig.proxy.GetSprites())
            if (s.texture == rig.looper->OverlayTexture())
            {
                ++strips;
                EXPECT_FLOAT_EQ(s.meter, 1.0f);
                EXPECT_NEAR(s.xx, 0.95f * kLooperPanelWidth, 1.0f);
            }
        EXPECT_EQ(strips, 1);
    }
}

TEST(LooperPanel, AClickOnTheClearButtonAsksForAClear)
{
    PanelRig rig;
    looptest::RecordTwoNotes(rig);
    ASSERT_GT(rig.looper->loopLength.load(), 0);

    // The two clicks that must do nothing come first, because painting only raises the flag and it
    // would stay up for the checks after a real click.
    MouseState elsewhere = LooperPointerAt(0.9f, 0.3f);
    elsewhere.clicked = 1;
    PaintLooper(rig, elsewhere);
    EXPECT_FALSE(rig.looper->clearRequested.load());

    MouseState muted = LooperPointerAt(0.495f, 0.555f);
    muted.clicked = 1;
    muted.mute = 1;
    PaintLooper(rig, muted);
    EXPECT_FALSE(rig.looper->clearRequested.load());

    MouseState click = LooperPointerAt(0.495f, 0.555f);
    click.clicked = 1;
    PaintLooper(rig, click);
    EXPECT_TRUE(rig.looper->clearRequested.load());
    // The loop is emptied by the audio pass that this block runs, not by the click itself.
    rig.Block();
    EXPECT_EQ(rig.looper->loopLength.load(), 0);
    EXPECT_TRUE(rig.looper->events.Empty());
}

TEST(LooperPanel, PanelWidthFollowsTheRackLayout)
{
    PanelRig rig;
    const struct
    {
        int rows;
        float width;
    } cases[] = {{1, 4.0f}, {3, 4.0f}, {4, 100.0f}, {7, 100.0f}};
    // One looper serves all cases while the row count changes, so the width has to follow the
    // current count on each call. It switches between 3 and 4 rows.
    for (const auto& c : cases)
    {
        rig.parent.rows = c.rows;
        const PanelAppearance style = rig.looper->GetPanelStyle();
        EXPECT_EQ(style.width, c.width) << c.rows;
        EXPECT_EQ(style.second, 1);
        EXPECT_EQ(style.switchMode, 1);
        EXPECT_EQ(style.colour.r + style.colour.g + style.colour.b, 0);
    }
}
