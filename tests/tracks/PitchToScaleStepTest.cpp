// Fractional pitches to fractional steps of the displays' major scale.
#include "tracks/PitchToScaleStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

TEST(PitchToScaleStep, MajorScaleStepsAndTheFourNeighbourCases)
{
    // No degrees are set here, so the expected steps hold only while a default DisplayScale is the
    // major scale.
    const DisplayScale major;
    struct Case
    {
        float pitch;
        float step;
        const char* what;
    };
    // Each octave counts seven steps, so C4 is 60 / 12 * 7 = 35. Between scale notes the step is
    // linear: 61.4 lies 1.4 of the 2 semitones from 60 to 62, giving 35 + 0.7 = 35.7.
    const Case cases[] = {
        {60.0f, 35.0f, "C4 on the scale"},
        {61.0f, 35.5f, "C#4 halfway between C and D"},
        {61.4f, 35.7f, "above n = 61, not in the scale: between 60 and 62"},
        {64.2f, 37.2f, "above n = 64, in the scale: between 64 and 65"},
        {63.7f, 36.85f, "below n = 64, in the scale, 63 not: between 62 and 64"},
        {64.8f, 37.8f, "below n = 65, in the scale, 64 too: between 64 and 65"},
        {60.6f, 35.3f, "below n = 61, not in the scale: between 60 and 62"},
        {72.0f, 42.0f, "an octave up is seven steps"},
        {48.0f, 28.0f, "an octave down"},
        {71.0f, 41.0f, "B4, the last degree"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PitchToScaleStep(major, c.pitch), c.step, 1e-4f) << c.what;
}

TEST(PitchToScaleStep, OtherScalesUseTheirOwnDegrees)
{
    DisplayScale minor;
    // Semitones above C, ascending; E flat is 3, at index 2, hence 35 + 2 = 37.
    const uint8_t degrees[7] = {0, 2, 3, 5, 7, 8, 10};
    std::copy(degrees, degrees + 7, minor.degrees);
    EXPECT_NEAR(PitchToScaleStep(minor, 63.0f), 37.0f, 1e-5f); // E flat is degree 2
    EXPECT_NEAR(PitchToScaleStep(minor, 64.0f), 37.5f, 1e-5f); // E halfway between E flat and F
    // NaN must give exactly 0; a NaN result would fail here, since it equals nothing.
    EXPECT_EQ(PitchToScaleStep(minor, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}
