/*
 * Pins the mixer's level curves to known numbers: fader position to gain, the falling curve of a
 * fader cabled within the mixer, and the two sides of a pan. The functions are called directly,
 * without a mixer, so a failure here lies in the law itself.
 */
#include "modules/audio/MixerFaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Mixer;

TEST(MixerFaderLaw, PositionsGiveTheSquaredGain)
{
    struct Case
    {
        double position, gain;
    };
    // The gain is (position / 0.7) squared: 0.35 gives 0.25, and full travel gives 1 / 0.49 =
    // 2.0408.
    const Case cases[] = {{0.0, 0.0}, {0.35, 0.25}, {0.7, 1.0}, {1.0, 2.0408163}};
    for (const Case& c : cases)
        EXPECT_NEAR(MixerFaderLaw::Gain(c.position), c.gain, 1e-6) << c.position;
    // Full travel is +6.2 dB.
    EXPECT_NEAR(20.0 * std::log10(MixerFaderLaw::Gain(1.0)), 6.2, 0.01);
}

TEST(MixerFaderLaw, AFaderCabledWithinTheMixerFollowsTheLinkedCurve)
{
    struct Case
    {
        double brought; // what the cable brings
        double gain;    // the gain the linked position gives
    };
    const Case cases[] = {{0.0, 1.3218}, {0.7, 0.4790}, {0.8, 0.0286}, {0.85, 0.0},
                          {0.877, 0.0},  {0.9, 0.0},    {1.0, 0.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(MixerFaderLaw::Gain(MixerFaderLaw::LinkedPosition(c.brought)), c.gain, 1e-4) << c.brought;
    // The square root's edge: 2x / pi reaches 1 at 0.877.
    EXPECT_EQ(MixerFaderLaw::LinkedPosition(0.88), 0.0);
    // Not-a-number must end as position 0, or it would spread through the gain into the mix.
    EXPECT_EQ(MixerFaderLaw::LinkedPosition(std::nan("")), 0.0);
}

TEST(MixerFaderLaw, PansKeepConstantPower)
{
    struct Case
    {
        double pan, left, right;
    };
    // The sides are the cosine and sine of pan x 90 degrees. At 0.25 that is 22.5 degrees, and the
    // squares 0.854 + 0.146 add up to 1.
    const Case cases[] = {
        {0.0, 1.0, 0.0}, {0.5, 0.70710678, 0.70710678}, {1.0, 0.0, 1.0}, {0.25, 0.9238795, 0.3826834}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(MixerFaderLaw::PanLeft(c.pan), c.left, 1e-6) << c.pan;
        EXPECT_NEAR(MixerFaderLaw::PanRight(c.pan), c.right, 1e-6) << c.pan;
        EXPECT_NEAR(std::pow(MixerFaderLaw::PanLeft(c.pan), 2) + std::pow(MixerFaderLaw::PanRight(c.pan), 2), 1.0,
                    1e-9);
    }
}
