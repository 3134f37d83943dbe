/*
 * Draws pitch-dependent beams into a test panel and compares the recorded line sprites with
 * angles, colours and thicknesses worked out by hand. Draw clears the sprites and calls DrawPrism,
 * which also fills the fixture's two float buffers; Beams then turns the sprites back into points,
 * thickness and colour. Each note gives two beams in a row, the second beam and then its arrow,
 * and an input beam follows the notes. Later tests call DrawPrismInput and DrawLineBlob directly,
 * so they clear the sprites themselves between draws.
 */
#include "ModuleTestSupport.h"

#include "core/CanvasColor.h"
#include "framework/InstrumentKind.h"
#include "framework/SecretModuleAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using moduletest::PlainModule;
using moduletest::TestModuleAPI;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kWindowHeight = 600.0f; // TestModuleAPI's render area

// The height of 100 against the window's 600 means that each thickness arrives as a sixth of the
// value passed in, so 0.7 is recorded as about 0.1167.
Sprite Panel()
{
    Sprite s;
    s.xx = 10;
    s.yy = 20;
    s.ww = 200;
    s.hh = 100;
    return s;
}

struct Beam
{
    std::vector<float> points;
    float thickness; // as drawn: relative to the render area's height
    CanvasColor colour;
};

class Prism : public ::testing::Test
{
protected:
    // Members are built in the order of their declaration, not of this list: own needs api, and
    // module needs own. Moving module above own would bind it to a null pointer.
    Prism() : own(api.CreateModuleAPI()), module(*own) {}

    // Keeps only sprites of kind 2, whose storage is n (x, y) pairs and therefore 2 * n floats.
    // The points are copied, so the result stays usable after the next Draw clears the sprites.
    std::vector<Beam> Beams()
    {
        std::vector<Beam> out;
        for (const Sprite& s : own->GetSprites())
            if (s.kind == 2)
            {
                const float* p = SecretModuleAPI::LinePoints(s);
                const int n = SecretModuleAPI::LinePointCount(s);
                out.push_back({std::vector<float>(p, p + 2 * n), s.hh, s.color});
            }
        return out;
    }
    void Draw(InstrumentKind kind, int lowest, std::vector<float> pitches, std::vector<float> velocities,
              float* input = nullptr, float inputVelocity = 0.0f)
    {
        own->ClearSprites();
        OndrelModule::DrawPrism(kind, module, Panel(), lowest, inputVelocity, nullptr, pitches.data(),
                                velocities.data(), int(pitches.size()), input, noteBeams, secondBeams, false, mouse);
    }
    static float Scaled(float thickness) { return thickness * Panel().hh / kWindowHeight; }

    TestModuleAPI api;
    std::unique_ptr<ModuleAPI> own;
    PlainModule module;
    MouseState mouse;
    // Six notes of four points each, plus room for a seventh note, so that a write past the sixth
    // lands in the array where a test can see it.
    float noteBeams[6 * 8 + 8] = {};
    float secondBeams[6 * 4 + 4] = {};
};
} // namespace

TEST_F(Prism, GuitarBeamAnglesFollowThePitch)
{
    struct Case
    {
        float pitch;
        double turns; // p = 0.05 - (pitch - lowest) / 250
    } cases[] = {{40.0f, 0.05}, {52.5f, 0.0}, {65.0f, -0.05}, {90.0f, -0.15}};
    for (const Case& c : cases)
    {
        Draw(kInstrumentGuitar, 40, {c.pitch}, {50.0f});
        const std::vector<Beam> beams = Beams();
        ASSERT_EQ(beams.size(), 2u);
        // The second beam from the origin to the right edge.
        const Beam& second = beams[0];
        ASSERT_EQ(second.points.size(), 4u);
        EXPECT_FLOAT_EQ(second.points[0], 0.33f);
        EXPECT_FLOAT_EQ(second.points[1], 0.65f);
        EXPECT_FLOAT_EQ(second.points[2], 1.0f);
        // For pitch 40 the turn is 0.05, or 18 degrees: 0.65 + 2 x 0.309 = 1.268. At pitch 90 the
        // turn is 0.05 - 50 / 250 = -0.15.
        EXPECT_NEAR(second.points[3], 0.65 + 2 * std::sin(2 * kPi * c.turns), 1e-5) << c.pitch;
        EXPECT_NEAR(second.thickness, Scaled(0.0009f * 50.0f), 1e-6);
        // The arrow: a wedge from the right edge about the same angle.
        const Beam& arrow = beams[1];
        ASSERT_EQ(arrow.points.size(), 8u);
        EXPECT_FLOAT_EQ(arrow.points[0], 1.0f);
        EXPECT_FLOAT_EQ(arrow.points[6], 1.0f);
        // The wedge's first and last points both lie on the right edge, so the mean of their
        // heights gives the direction of its axis.
        EXPECT_NEAR((arrow.points[1] + arrow.points[7]) / 2, 0.65 + 2 * std::sin(2 * kPi * c.turns), 1e-3);
        // At turn 0.05 the cosine is that of a quarter turn, which is 0, so the point lies at x
        // 0.33.
        EXPECT_NEAR(arrow.points[2], 0.33 - std::cos(2 * kPi * (c.turns + 0.2)) / 12, 1e-5);
        EXPECT_NEAR(arrow.thickness, Scaled(0.7f), 1e-6);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(noteBeams[i], arrow.points[size_t(i)]); // the caller's buffer holds the geometry
    }
    // 12.5 semitones up: horizontal, the wedge symmetric about y 0.65.
    Draw(kInstrumentGuitar, 40, {52.5f}, {50.0f});
    EXPECT_FLOAT_EQ(secondBeams[3], 0.65f);
    EXPECT_NEAR(noteBeams[1] - 0.65f, 0.65f - noteBeams[7], 1e-6);
    // The lowest pitch reaches the right edge below the panel.
    Draw(kInstrumentGuitar, 40, {40.0f}, {50.0f});
    EXPECT_NEAR(secondBeams[3], 1.268, 1e-3);
}

TEST_F(Prism, SevenPitchesDrawSixBeamsInTheirColours)
{
    // The value 9 marks untouched floats. Six notes use indices 0 to 47 of noteBeams and 0 to 23
    // of secondBeams, so 48 and 24 are the first that must survive.
    std::fill(std::begin(noteBeams), std::end(noteBeams), 9.0f);
    std::fill(std::begin(secondBeams), std::end(secondBeams), 9.0f);
    const std::vector<float> pitches{40, 45, 47, 52, 55, 59, 64};
    Draw(kInstrumentGuitar, 40, pitches, std::vector<float>(7, 60.0f));
    const std::vector<Beam> beams = Beams();
    ASSERT_EQ(beams.size(), 12u);
    for (size_t i = 0; i < 6; ++i)
    {
        CanvasColor expected = PitchToColor(pitches[i], 0.5f, 1.0f);
        // The alpha of 60 only happens to equal the velocity here; silent notes get 60 as well, as
        // the bass test shows.
        expected.a = 60;
        EXPECT_EQ(beams[2 * i].colour, expected) << i;
        expected.a = 30;
        EXPECT_EQ(beams[2 * i + 1].colour, expected) << i;
    }
    EXPECT_EQ(noteBeams[48], 9.0f); // the seventh note's place is untouched
    EXPECT_EQ(secondBeams[24], 9.0f);

    own->ClearSprites();
    OndrelModule::DrawPrism(kInstrumentGuitar, module, Panel(), 40, 0.5f, nullptr, pitches.data(), pitches.data(), 0,
                            nullptr, noteBeams, secondBeams, false, mouse);
    EXPECT_TRUE(own->GetSprites().empty());
}

TEST_F(Prism, ViolinAndNetworkBeamsAreStraightAndTwiceAsThick)
{
    for (InstrumentKind kind : {kInstrumentCello, kInstrumentNetwork})
    {
        Draw(kind, 40, {47.5f}, {50.0f}); // p = 0.02
        const std::vector<Beam> beams = Beams();
        ASSERT_EQ(beams.size(), 2u);
        // p = 0.05 - 7.5 / 250 = 0.02, so s is about 0.125 and the beam runs from y 0.587 at the
        // left edge to 0.713 at the right.
        const double s = std::sin(2 * kPi * 0.02);
        for (const Beam& b : beams)
        {
            ASSERT_EQ(b.points.size(), 4u);
            EXPECT_FLOAT_EQ(b.points[0], 0.0f);
            EXPECT_NEAR(b.points[1], 0.65 - s / 2, 1e-6);
            EXPECT_FLOAT_EQ(b.points[2], 1.0f);
            EXPECT_NEAR(b.points[3], 0.65 + s / 2, 1e-6);
        }
        EXPECT_NEAR(beams[1].thickness, Scaled(1.4f), 1e-6);
        EXPECT_NEAR(beams[1].thickness, 2 * Scaled(0.7f), 1e-6);
    }
}

TEST_F(Prism, SilentNotesKeepTheirArrowsAndNegativePitchesHaveAColour)
{
    Draw(kInstrumentBass, 28, {33.0f, -1.0f}, {0.0f, 0.0f});
    const std::vector<Beam> beams = Beams();
    ASSERT_EQ(beams.size(), 4u);
    // A velocity of 0 makes the second beam 0 thick but still appends it, so the index pairs of
    // the following notes do not shift.
    EXPECT_EQ(beams[0].thickness, 0.0f);
    EXPECT_NEAR(beams[1].thickness, Scaled(0.7f), 1e-6);
    CanvasColor b = PitchToColor(11.0f, 0.5f, 1.0f); // -1 is a B, as 11 is
    b.a = 60;
    EXPECT_EQ(beams[2].colour, b);
}

TEST_F(Prism, InputBeamOnlyWithNotes)
{
    float input[64] = {};
    Draw(kInstrumentGuitar, 40, {50.0f}, {50.0f}, input, 0.001f);
    std::vector<Beam> beams = Beams();
    ASSERT_EQ(beams.size(), 3u);
    // One note fills indices 0 and 1, which puts the input beam at 2.
    const Beam& in = beams[2];
    EXPECT_EQ(in.points, (std::vector<float>{0.0f, 0.8f, 0.3f, 0.65f}));
    EXPECT_NEAR(in.thickness, Scaled(0.12f), 1e-6);
    EXPECT_EQ(in.colour, Color(0xa0ffffff));
    Draw(kInstrumentGuitar, 40, {50.0f}, {50.0f}, input, 1.0f);
    EXPECT_NEAR(Beams()[2].thickness, Scaled(0.2f), 1e-6);
    // With no notes the input beam is dropped too, even at full level.
    Draw(kInstrumentGuitar, 40, {}, {}, input, 1.0f);
    EXPECT_TRUE(Beams().empty());
}

TEST_F(Prism, InputFlickerStaysNearItsPathAndFollowsTheSharedGenerator)
{
    float first[64] = {}, second[64] = {};
    // The jitter comes from std::rand, so seeding with 7 before both draws gives them the same
    // random numbers and makes the two buffers comparable.
    std::srand(7);
    OndrelModule::DrawPrismInput(module, Panel(), 0.5f, first, false, mouse);
    std::vector<Beam> beams = Beams();
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0].colour, Color(0xffffffff));
    EXPECT_NEAR(beams[0].thickness, Scaled(0.03f), 1e-6);
    EXPECT_FLOAT_EQ(first[0], -0.09f);
    EXPECT_NEAR(first[1], 0.78f, 0.1 / 400 + 1e-6);
    EXPECT_NEAR(first[2], 0.12f, 0.1 + 1e-6);
    EXPECT_NEAR(first[4], 0.3f, 0.1 + 1e-6);
    EXPECT_FLOAT_EQ(first[6], 0.45f);
    EXPECT_FLOAT_EQ(first[7], 0.66f);

    std::srand(7);
    own->ClearSprites();
    OndrelModule::DrawPrismInput(module, Panel(), 0.01f, second, false, mouse);
    EXPECT_EQ(first[2], second[2]); // the x jitter does not scale with the level
    EXPECT_NEAR(Beams()[0].thickness, Scaled(0.02f), 1e-6);
}

TEST_F(Prism, LineBlobWalksOnceAroundTheCircle)
{
    float buffer[10] = {};
    own->ClearSprites();
    VelmarModule::DrawLineBlob(*own, Panel(), 0.5f, 0.5f, 0.25f, 0.125f, buffer, 5, 0.3f);
    const std::vector<Beam> beams = Beams();
    ASSERT_EQ(beams.size(), 1u);
    ASSERT_EQ(beams[0].points.size(), 10u);
    for (int i = 0; i < 5; ++i)
    {
        // Five points make four steps of a quarter turn, so the last point falls on the first and
        // closes the circle. The start of 0.125 turns is 45 degrees, at about (0.677, 0.677).
        const double angle = 2 * kPi * (0.125 + i / 4.0);
        EXPECT_NEAR(buffer[2 * i], 0.5 + 0.25 * std::cos(angle), 1e-6);
        EXPECT_NEAR(buffer[2 * i + 1], 0.5 + 0.25 * std::sin(angle), 1e-6);
    }
    own->ClearSprites();
    // A single point leaves no step to walk, and nothing may be appended, not even a parent
    // sprite.
    VelmarModule::DrawLineBlob(*own, Panel(), 0.5f, 0.5f, 0.25f, 0.0f, buffer, 1, 0.3f);
    EXPECT_TRUE(own->GetSprites().empty());
}
