#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "recognition/SpectralRatios.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kBins = SpectrumFrame::kBins;

// Magnitude 1 everywhere, note 45 with harmonic h at bin 20 h (F = 20 bins).
std::unique_ptr<SpectrumFrame> FlatFrame()
{
    auto frame = std::make_unique<SpectrumFrame>();
    for (int i = 1; i < kBins; ++i)
        frame->magnitude[i] = 1.0f;
    for (int h = 1; h <= 11; ++h)
        frame->harmonicBin[45][h] = 20 * h;
    return frame;
}
} // namespace

TEST(SpectralRatios, FundamentalFromTheHighestPresentHarmonic)
{
    auto frame = FlatFrame();
    EXPECT_EQ(EstimateFundamentalBin(*frame, 45), 20.0f);
    frame->harmonicBin[45][11] = 0;
    frame->harmonicBin[45][10] = 205;
    EXPECT_EQ(EstimateFundamentalBin(*frame, 45), 20.5f);
    EXPECT_EQ(EstimateFundamentalBin(*frame, 50), 0.0f);
}

TEST(SpectralRatios, IntervalRatiosCompareHarmonicsWithTheGapsAround)
{
    auto frame = FlatFrame();
    for (int h = 1; h <= 11; ++h)
        frame->magnitude[20 * h] = 2.0f;
    // Every comparison bin lies between harmonics, so every ratio is 2.
    EXPECT_EQ(FifthBelowRatio(*frame, 45), 2.0f);
    EXPECT_EQ(OctaveBelowRatio(*frame, 45), 2.0f);
    EXPECT_EQ(TwelfthBelowRatio(*frame, 45), 2.0f);
    EXPECT_EQ(LowerSemitoneRatio(*frame, 45), 2.0f);
    EXPECT_EQ(UpperSemitoneRatio(*frame, 45), 2.0f);

    // A note an octave below would fill the odd multiples of 10 bins.
    for (int c = 1; c <= 12; ++c)
        frame->magnitude[20 * c - 10] = 4.0f;
    EXPECT_LT(OctaveBelowRatio(*frame, 45), 1.0f);
    EXPECT_EQ(FifthBelowRatio(*frame, 45), 2.0f);
}

TEST(SpectralRatios, SemitoneRatiosIgnoreTheFirstTwoHarmonics)
{
    auto frame = FlatFrame();
    frame->magnitude[20] = 1000.0f;
    frame->magnitude[40] = 1000.0f;
    EXPECT_EQ(LowerSemitoneRatio(*frame, 45), 1.0f);
    EXPECT_EQ(UpperSemitoneRatio(*frame, 45), 1.0f);
    frame->magnitude[19] = 1000.0f; // the semitone below harmonic 1
    EXPECT_EQ(LowerSemitoneRatio(*frame, 45), 1.0f);
}

TEST(SpectralRatios, ANoteWithoutHarmonicsHasZeroRatios)
{
    auto frame = FlatFrame();
    for (auto measure : {FifthBelowRatio, OctaveBelowRatio, TwelfthBelowRatio, LowerSemitoneRatio, UpperSemitoneRatio})
        EXPECT_EQ(measure(*frame, 60), 0.0f);
}

TEST(SpectralRatios, OddHarmonicGate)
{
    auto frame = FlatFrame();
    for (int h = 1; h <= 11; ++h)
        frame->sharpened[20 * h] = 1.0f;
    EXPECT_EQ(OddHarmonicGate(*frame, 45), 1.0f);
    // Half the stronger of harmonics 2 and 3 above harmonics 1 + 5 + 7.
    frame->sharpened[60] = 6.5f;
    EXPECT_EQ(OddHarmonicGate(*frame, 45), 0.0f);
    frame->sharpened[60] = 6.0f;
    EXPECT_EQ(OddHarmonicGate(*frame, 45), 1.0f);

    // The magnitude form: 2 and 3 over twice the fundamental, 6 and 8 over
    // 1.2 x the 7th, 8 and 10 over 1.2 x the 9th.
    auto m = FlatFrame();
    for (int h = 1; h <= 11; ++h)
        m->sharpened[20 * h] = 1.0f;
    m->magnitude[40] = m->magnitude[60] = 2.5f;
    m->magnitude[120] = m->magnitude[160] = m->magnitude[200] = 1.3f;
    EXPECT_EQ(OddHarmonicGate(*m, 45), 0.0f);
    m->magnitude[200] = 1.1f;
    EXPECT_EQ(OddHarmonicGate(*m, 45), 1.0f);
}

TEST(SpectralRatios, OctaveAboveRatio)
{
    auto frame = FlatFrame();
    EXPECT_EQ(OctaveAboveRatio(*frame, 73), 1.0f);
    EXPECT_EQ(OctaveAboveRatio(*frame, 91), 1.0f);
    for (int h = 1; h <= 11; ++h)
    {
        frame->harmonicBin[57][h] = 40 * h <= 1023 ? 40 * h : 0;
        frame->harmonicBin[64][h] = 60 * h <= 1023 ? 60 * h : 0;
    }
    // 11 own harmonics of 1 over 8 + 3 harmonics of 1 above.
    EXPECT_FLOAT_EQ(OctaveAboveRatio(*frame, 45), 11.0f / 11.0f);
    frame->magnitude[40] = 12.0f; // shared with the octave's fundamental
    EXPECT_FLOAT_EQ(OctaveAboveRatio(*frame, 45), 22.0f / 22.0f);
    frame->magnitude[20] = 12.0f;
    EXPECT_FLOAT_EQ(OctaveAboveRatio(*frame, 45), 33.0f / 22.0f);
}
