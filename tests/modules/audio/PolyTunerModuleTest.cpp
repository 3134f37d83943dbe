// The "Poly Tuner": where its lines sit, how thick and which colour they are,
// the mean pitch over a voice's newest frames, the six-voice limit, and the
// audio pass's allocations.
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/CanvasColor.h"
#include "core/SignalBlock.h"
#include "modules/audio/PolyTunerModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using miditest::InputStream;

namespace
{
// Each test strikes voices into `in`, hands the frame to the tuner with ProcessAudioFrame, and
// then lets Paint collect the resulting line sprites. PaintDisplay is given no frame, so it can
// only draw what the last audio pass left in the tuner; a changed stream needs another pass before
// painting.
class PolyTunerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Low note 40 is the left reference of the positions below; LineX takes the same 40 as its
        // second argument.
        apis.parent.SetNoteRange(40, 88);
        int w = 0;
        apis.proxy.GetWindowSize(w, windowHeight);
    }
    // The line sprites of one paint pass over a display of the given height:
    // (x of the first point, sprite thickness, colour).
    struct Line
    {
        float x, thickness;
        CanvasColor colour;
    };
    std::vector<Line> Paint(float displayHeight)
    {
        // Sprites of an earlier paint would otherwise be counted again, as several tests paint
        // more than once.
        apis.proxy.ClearSprites();
        MouseState mouse;
        tuner.PaintDisplay(Sprite(400, static_cast<int>(displayHeight)), mouse, nullptr);
        std::vector<Line> lines;
        // The kind is tested as a bit, and sprites without it, such as the face, are passed over.
        for (const Sprite& s : apis.proxy.GetSprites())
            if ((s.kind & kSpriteStyledLine) != 0)
            {
                // Two points stored as x, y, x, y: equal x values and y from 0 to 1 make a
                // vertical line over the full display height.
                EXPECT_EQ(SecretModuleAPI::LinePointCount(s), 2);
                const float* p = SecretModuleAPI::LinePoints(s);
                EXPECT_EQ(p[0], p[2]);
                EXPECT_EQ(p[1], 0.0f);
                EXPECT_EQ(p[3], 1.0f);
                lines.push_back({p[0], s.hh, s.color});
            }
        return lines;
    }

    // Must stay declared before the tuner, which is built from apis.proxy and destroyed first.
    miditest::Apis apis;
    PolyTunerModule tuner{apis.proxy};
    InputStream in;
    SignalBlock block{128};
    int windowHeight = 0;
};
} // namespace

TEST_F(PolyTunerTest, NotesFrom40To80SpanTheDisplayAndNotesOutsideAreNotDrawn)
{
    struct Case
    {
        float pitch;
        bool drawn;
        float x;
    };
    // The positions follow 0.1 + 0.02 * (pitch - 40), so 60 gives 0.1 + 0.4 = 0.5. Pitches 85 and
    // 35 land exactly on the borders 1 and 0 and already count as outside.
    const Case cases[] = {{40.0f, true, 0.1f},  {80.0f, true, 0.9f},  {60.0f, true, 0.5f},
                          {85.0f, false, 1.0f}, {35.0f, false, 0.0f}, {34.0f, false, -0.02f}};
    // A fresh stream per case leaves one voice, so the line count is either 1 or 0.
    for (const Case& c : cases)
    {
        in = InputStream();
        in.Strike(1, c.pitch);
        tuner.ProcessAudioFrame(block, &in.frame);
        EXPECT_NEAR(PolyTunerModule::LineX(c.pitch, 40), c.x, 1e-6f) << c.pitch;
        const auto lines = Paint(60.0f);
        ASSERT_EQ(lines.size(), c.drawn ? 1u : 0u) << c.pitch;
        if (c.drawn)
        {
            EXPECT_NEAR(lines[0].x, c.x, 1e-6f);
            const CanvasColor want = PitchToColor(c.pitch, 0.5f, 1.0f);
            EXPECT_EQ(lines[0].colour.r, want.r);
            EXPECT_EQ(lines[0].colour.g, want.g);
            EXPECT_EQ(lines[0].colour.b, want.b);
        }
    }
}

// 0.05 on a semitone, 2.55 a quarter tone off; the module API then scales the
// thickness by the display's share of the window.
TEST_F(PolyTunerTest, ThicknessGrowsWithTheDistanceFromTheSemitone)
{
    // The values fit 0.05 + 5 * distance to the nearest semitone: 52.1 is 0.1 off, giving 0.05 +
    // 0.5 = 0.55. The distance has no sign, so 51.5 and 52.5 agree.
    EXPECT_FLOAT_EQ(PolyTunerModule::LineThickness(52.0f), 0.05f);
    EXPECT_FLOAT_EQ(PolyTunerModule::LineThickness(52.5f), 2.55f);
    EXPECT_FLOAT_EQ(PolyTunerModule::LineThickness(51.5f), 2.55f);
    EXPECT_NEAR(PolyTunerModule::LineThickness(52.1f), 0.55f, 1e-4f);
    ASSERT_GT(windowHeight, 0);
    in.Strike(1, 52.0f);
    in.Strike(2, 57.5f);
    tuner.ProcessAudioFrame(block, &in.frame);
    // A tenth of the window height scales the two thicknesses to 0.005 and 0.255.
    const float display = static_cast<float>(windowHeight) / 10.0f;
    const auto lines = Paint(display);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].thickness, 0.05f * display / static_cast<float>(windowHeight), 1e-6f);
    EXPECT_NEAR(lines[1].thickness, 2.55f * display / static_cast<float>(windowHeight), 1e-5f);
    // Octaves share a colour.
    EXPECT_EQ(PitchToColor(52.0f, 0.5f, 1.0f).r, PitchToColor(64.0f, 0.5f, 1.0f).r);
}

TEST_F(PolyTunerTest, TheMeanCoversTheNewestPitchAtAge1AndEighteenFramesFromAge18)
{
    FrameVoice& v = in.Strike(1, 50.0f);
    EXPECT_FLOAT_EQ(PolyTunerModule::MeanPitch(v), 50.0f);
    // This replaces the newest pitch without adding a frame: the voice stays at age 1, which is
    // why 19 pushes bring it to 20.
    v.SetCurrentPitch(50.4f); // age 1: only the newest pitch counts
    EXPECT_FLOAT_EQ(PolyTunerModule::MeanPitch(v), 50.4f);
    // Pitches 51, 52, ... pushed frame by frame.
    for (int k = 1; k <= 19; ++k)
        v.PushFrame(50.0f + static_cast<float>(k), 100.0f, 0.5f, 2.9f);
    ASSERT_EQ(v.age, 20);
    // The 18 newest: 52 .. 69, mean 60.5.
    EXPECT_NEAR(PolyTunerModule::MeanPitch(v), 60.5f, 1e-4f);
    // The audio pass must store the same mean for the voice's line as the static function
    // computes.
    tuner.ProcessAudioFrame(block, &in.frame);
    EXPECT_NEAR(tuner.GetMeanPitch(0), 60.5f, 1e-4f);

    // Below 18 frames the mean covers just the frames there are: (40 + 42 + 44) / 3 = 42.
    FrameVoice& w = in.Strike(2, 40.0f);
    w.PushFrame(42.0f, 100.0f, 0.5f, 2.9f);
    w.PushFrame(44.0f, 100.0f, 0.5f, 2.9f); // age 3: 40, 42, 44
    EXPECT_NEAR(PolyTunerModule::MeanPitch(w), 42.0f, 1e-5f);
}

TEST_F(PolyTunerTest, OnlyTheFirstSixVoicesAreShownAndTheFrameAndAudioPassUntouched)
{
    // Nine voices at 41, 44, up to 65, all within the drawn range, so only the voice limit can
    // drop lines.
    for (int k = 0; k < 9; ++k)
        in.Strike(k + 1, 41.0f + 3.0f * k);
    auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    // A marker sample: it must survive the pass, which also has to return the very frame it was
    // given.
    area->left[5] = 0.25f;
    EXPECT_EQ(tuner.ProcessAudioFrame(block, &in.frame), &in.frame);
    EXPECT_EQ(block.Stereo()->left[5], 0.25f);
    EXPECT_EQ(in.frame.notes.count, 9);
    EXPECT_EQ(tuner.GetLineCount(), 6);
    const auto lines = Paint(60.0f);
    ASSERT_EQ(lines.size(), 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(lines[static_cast<size_t>(k)].x, PolyTunerModule::LineX(41.0f + 3.0f * k, 40), 1e-6f);

    in = InputStream();
    // An empty frame must clear the six lines kept from the pass before.
    tuner.ProcessAudioFrame(block, &in.frame);
    EXPECT_EQ(tuner.GetLineCount(), 0);
    EXPECT_TRUE(Paint(60.0f).empty());
}

TEST_F(PolyTunerTest, ATrackingRangeFromAnotherNoteMovesTheLines)
{
    // The tuner already exists here, so the low note has to be read after construction. Pitch 28
    // now sits at 0.1, where 40 was.
    apis.parent.SetNoteRange(28, 76);
    in.Strike(1, 28.0f);
    tuner.ProcessAudioFrame(block, &in.frame);
    const auto lines = Paint(60.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].x, 0.1f, 1e-6f);
}

TEST_F(PolyTunerTest, ThePanelAndTheFaces)
{
    EXPECT_EQ(tuner.kind, 3);
    EXPECT_FLOAT_EQ(tuner.GetPanelStyle().width, 0.0f);
    apis.proxy.ClearSprites();
    MouseState mouse;
    tuner.PaintDisplay(Sprite(400, 60), mouse, nullptr);
    ASSERT_FALSE(apis.proxy.GetSprites().empty());
    // No audio pass has run, yet the face is painted, and as the first sprite, beneath anything
    // drawn later.
    const Sprite& face = apis.proxy.GetSprites().front();
    EXPECT_EQ(face.kind, kSpriteTexture);
    ASSERT_NE(face.texture, nullptr);
    EXPECT_TRUE(face.texture->HasLabel("POLY TUNER"));
}

TEST_F(PolyTunerTest, TheAudioPassAllocatesNothing)
{
    // Reserving and striking come before the counter is created, so their allocations stay out of
    // the count.
    block.Reserve();
    // Sixteen voices, from 40 to 77.5, keep the pass working beyond its six lines.
    for (int k = 0; k < 16; ++k)
        in.Strike(k + 1, 40.0f + 2.5f * k);
    tonvik::test::ScopedAllocationCount count;
    for (int k = 0; k < 2000; ++k)
    {
        tuner.ProcessAudioFrame(block, &in.frame);
        // Advancing the stream falls within the counted scope too, so it must not allocate either.
        in.Next();
    }
    EXPECT_EQ(count.Allocations(), 0);
}
