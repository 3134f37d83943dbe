/*
 * Checks the conversions around CanvasColor against exact bytes: from 0xAARRGGBB numbers, float
 * levels, HSV and pitches, then blending, and the decibel helpers within tolerances. Colours are
 * compared channel by channel through Is, which prints both sides on a mismatch, or with the
 * type's own operators where two routes must give the same colour. Many expected bytes rest on
 * rounding to nearest with halves going up, so a level of 0.5 is 128; truncation would give 127.
 */
#include "core/CanvasColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
::testing::AssertionResult Is(CanvasColor c, int r, int g, int b, int a)
{
    if (c.r == r && c.g == g && c.b == b && c.a == a)
        return ::testing::AssertionSuccess();
    // The channels are one byte wide and would be streamed as characters without the casts to int.
    return ::testing::AssertionFailure() << "got (" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", "
                                         << int(c.a) << "), want (" << r << ", " << g << ", " << b << ", " << a << ")";
}
} // namespace

TEST(CanvasColor, MemoryOrderIsRedGreenBlueAlpha)
{
    static_assert(sizeof(CanvasColor) == 4, "four bytes");
    // The number has alpha in its top byte, but the struct lies in memory as red, green, blue,
    // alpha: 0x10, 0x20, 0x30, 0xFF.
    const CanvasColor c = Color(0xFF102030u);
    unsigned char bytes[4];
    std::memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 16);
    EXPECT_EQ(bytes[1], 32);
    EXPECT_EQ(bytes[2], 48);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_TRUE(Is(Color(0x80FF0001u), 255, 0, 1, 128));
}

TEST(CanvasColor, LevelHelpers)
{
    // ColorGrey gives black below zero and for NaN, while ColorRed further down lets a level above
    // 1 wrap.
    EXPECT_TRUE(Is(ColorGrey(-0.5f), 0, 0, 0, 255));
    EXPECT_TRUE(Is(ColorGrey(0.5f), 128, 128, 128, 255)); // 127.5 rounds up
    EXPECT_TRUE(Is(ColorGrey(std::numeric_limits<float>::quiet_NaN()), 0, 0, 0, 255));
    EXPECT_TRUE(Is(ColorGrey(1.0f), 255, 255, 255, 255));
    EXPECT_TRUE(Is(ColorRed(0.2f), 51, 0, 0, 255));
    EXPECT_TRUE(Is(ColorGreen(1.0f), 0, 255, 0, 255));
    EXPECT_TRUE(Is(ColorBlue(0.5f), 0, 0, 128, 255));
    EXPECT_TRUE(Is(ColorYellow(0.5f), 128, 128, 0, 255));
    EXPECT_TRUE(Is(ColorOrange(1.0f), 255, 128, 0, 255)); // 127.5 rounds up
    // Orange has half as much green as red: 0.4 x 255 = 102, and half of that is 51.
    EXPECT_TRUE(Is(ColorOrange(0.4f), 102, 51, 0, 255));
    EXPECT_TRUE(Is(ColorCyan(0.5f), 0, 128, 128, 255));
    // Outside 0..1 the byte wraps: 1.5 x 255 = 382.5 -> 383 -> 127.
    EXPECT_TRUE(Is(ColorRed(1.5f), 127, 0, 0, 255));
    // ColourFromFloats limits its channels instead of wrapping them: 2.0 ends at 255 and -1.0 at
    // 0.
    EXPECT_TRUE(Is(ColourFromFloats(0.5f, 2.0f, -1.0f, 1.0f), 128, 255, 0, 255));
}

TEST(CanvasColor, Lerp)
{
    const CanvasColor black = ColorGrey(0.0f), white = ColorGrey(1.0f);
    EXPECT_TRUE(Is(ColorLerp(black, white, 0.5f), 128, 128, 128, 255));
    EXPECT_TRUE(Is(ColorLerp(black, white, 0.0f), 0, 0, 0, 255));
    EXPECT_TRUE(Is(ColorLerp(black, white, 1.0f), 255, 255, 255, 255));
    // Alpha blends too; results outside 0..255 are limited.
    EXPECT_TRUE(Is(ColorLerp(Color(0x00000000u), Color(0xFF0000FFu), 0.25f), 0, 0, 64, 64));
    // Without limits a factor of 2 would give 2 x 255 = 510 here and 255 - 510 = -255 on the next
    // line, so both ends are covered.
    EXPECT_TRUE(Is(ColorLerp(black, white, 2.0f), 255, 255, 255, 255));
    EXPECT_TRUE(Is(ColorLerp(white, black, 2.0f), 0, 0, 0, 255));
}

TEST(CanvasColor, FromHSV)
{
    EXPECT_TRUE(Is(CanvasColor::FromHSV(0.0f, 1.0f, 1.0f, 1.0f), 255, 0, 0, 255));
    // A hue of 1 is a full turn and must land on the same red as hue 0.
    EXPECT_TRUE(Is(CanvasColor::FromHSV(1.0f, 1.0f, 1.0f, 1.0f), 255, 0, 0, 255));
    // With no saturation the hue has no effect, and the value alone sets the grey: 0.5 x 255
    // rounds to 128.
    EXPECT_TRUE(Is(CanvasColor::FromHSV(0.3f, 0.0f, 0.5f, 1.0f), 128, 128, 128, 255));
    EXPECT_TRUE(Is(CanvasColor::FromHSV(1.0f / 3.0f, 1.0f, 1.0f, 0.5f), 0, 255, 0, 128));
    EXPECT_TRUE(Is(CanvasColor::FromHSV(2.0f / 3.0f, 1.0f, 1.0f, 1.0f), 0, 0, 255, 255));
    // Negative hues wrap into one turn (the chain colours use -0.5..0.5).
    EXPECT_TRUE(CanvasColor::FromHSV(-0.25f, 0.45f, 0.45f, 1.0f) == CanvasColor::FromHSV(0.75f, 0.45f, 0.45f, 1.0f));
    // Value and alpha are limited; saturation above 1 counts as 1.
    EXPECT_TRUE(Is(CanvasColor::FromHSV(0.0f, 3.0f, 2.0f, 7.0f), 255, 0, 0, 255));
    // Half saturation at hue 1/12: sector 0, f = 0.5: (V, T, P) = (255, 191, 128).
    EXPECT_TRUE(Is(CanvasColor::FromHSV(1.0f / 12.0f, 0.5f, 1.0f, 1.0f), 255, 191, 128, 255));
}

TEST(CanvasColor, PitchColoursFollowTheCircleOfFifths)
{
    EXPECT_TRUE(PitchToColor(60.4f, 1.0f, 1.0f) == PitchToColor(72.0f, 1.0f, 1.0f));
    EXPECT_TRUE(PitchToColor(60.4f, 1.0f, 1.0f) != PitchToColor(60.5f, 1.0f, 1.0f)); // rounds to C#
    // C has hue 4/12, G 3/12, D 2/12.
    EXPECT_TRUE(PitchToColor(60, 0.8f, 0.9f) == CanvasColor::FromHSV(4.0f / 12.0f, 0.8f, 0.9f, 1.0f));
    EXPECT_TRUE(PitchToColor(67, 0.8f, 0.9f) == CanvasColor::FromHSV(3.0f / 12.0f, 0.8f, 0.9f, 1.0f));
    // One fifth up takes 1/12 off the hue. D is two fifths (14 semitones) above C, less an octave:
    // 60 + 14 - 12 = 62.
    EXPECT_TRUE(PitchToColor(62, 0.8f, 0.9f) == CanvasColor::FromHSV(2.0f / 12.0f, 0.8f, 0.9f, 1.0f));
    // Pitch classes below zero wrap too.
    EXPECT_TRUE(PitchToColor(-5.0f, 1.0f, 1.0f) == PitchToColor(67.0f, 1.0f, 1.0f));
    // Twelve pitch classes, twelve different hues.
    for (int p = 0; p < 12; ++p)
        for (int q = p + 1; q < 12; ++q)
            EXPECT_TRUE(PitchToColor(60 + p, 1.0f, 1.0f) != PitchToColor(60 + q, 1.0f, 1.0f)) << p << " " << q;
}

TEST(CanvasColor, DecibelsAndDecay)
{
    // The factor is the 1000th root of 0.01, so multiplying by it 1000 times arrives at 0.01; the
    // next line raises such a factor back to its target.
    EXPECT_NEAR(DecayInXSteps(0.01, 1000), 0.99540, 0.00001);
    EXPECT_NEAR(std::pow(DecayInXSteps(10000.0, 128), 128), 10000.0, 1e-6);
    EXPECT_NEAR(DBToGain(-6.0f, -100.0f), 0.501f, 0.001f);
    // The floor means silence: a level at the floor gives a gain of exactly 0 and not the 0.00001
    // of the formula.
    EXPECT_EQ(DBToGain(-100.0f, -100.0f), 0.0f);
    EXPECT_NEAR(DBToGain(20.0f, -100.0f), 10.0f, 1e-5f);
    EXPECT_EQ(GainToDB(0.0f, -100.0f), -100.0f);
    EXPECT_EQ(GainToDB(-1.0f, -100.0f), -100.0f);
    EXPECT_EQ(GainToDB(1.0f, -100.0f), 0.0f);
    // 1e-9 is -180 dB, which is raised to the floor of -100.
    EXPECT_EQ(GainToDB(1e-9f, -100.0f), -100.0f);
    EXPECT_NEAR(GainToDB(0.5f, -100.0f), -6.0206f, 1e-4f);
}
