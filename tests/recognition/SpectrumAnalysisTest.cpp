/*
 * Feeds hand-made magnitude spectra to the spectrum analysis and compares peaks, regions, masking
 * and sharpening with values worked out by hand. Most spectra are zero except for a few square
 * numbers, because the analysis works on square roots and these come out exact.
 * CheckRegionInvariants holds the layout rules that several tests share. The last tests step back
 * to the stages before it: the root and compressed spectra of a hop, and the processor that
 * collects samples and decides when a hop is due.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/STFT.h"
#include "recognition/GuitarSpectrumProcessor.h"
#include "recognition/HopSpectra.h"
#include "recognition/SpectrumAnalysis.h"
#include "recognition/SpectrumFrame.h"
#include "tests/recognition/ToneGenerator.h"

namespace
{
constexpr int kBins = SpectrumFrame::kBins;

// Takes magnitudes before the root, so an input of 49 appears in the frame as 7. The 8.0f is the
// sharpening exponent that the expected values below use; hopMagnitudes must hold kBins values.
std::unique_ptr<SpectrumFrame> Analyse(const std::vector<float>& hopMagnitudes, int baseRate = 44100,
                                       float threshold = 1.5f)
{
    auto frame = std::make_unique<SpectrumFrame>();
    AnalyseSpectrum(*frame, hopMagnitudes.data(), baseRate, 8.0f, threshold);
    return frame;
}

// Regions are half-open ranges [start, end) that contain their peak and join without a gap. The
// sizes are asserted first because the loop indexes all three vectors by region. A failed ASSERT
// leaves this helper but not the calling test.
void CheckRegionInvariants(const SpectrumFrame& frame)
{
    const int regions = frame.NumRegions();
    ASSERT_EQ(frame.regionStart.size(), frame.peakBins.size());
    ASSERT_EQ(frame.regionEnd.size(), frame.peakBins.size());
    ASSERT_LE(regions, 199);
    for (int r = 0; r < regions; ++r)
    {
        EXPECT_LE(frame.regionStart[r], frame.peakBins[r]);
        EXPECT_LT(frame.peakBins[r], frame.regionEnd[r]);
        if (r + 1 < regions)
        {
            EXPECT_EQ(frame.regionEnd[r], frame.regionStart[r + 1]);
        }
        for (int i = frame.regionStart[r]; i < frame.regionEnd[r]; ++i)
            EXPECT_EQ(frame.regionOfBin[i], r);
    }
    EXPECT_EQ(frame.magnitude[0], 0.0f);
    EXPECT_EQ(frame.sharpened[0], 0.0f);
}
} // namespace

TEST(SpectrumAnalysis, ASingleNonZeroBinMakesOneRegionToTheTop)
{
    std::vector<float> m(kBins, 0.0f);
    m[100] = 49.0f;
    auto frame = Analyse(m);

    ASSERT_EQ(frame->NumRegions(), 1);
    EXPECT_EQ(frame->peakBins[0], 100);
    EXPECT_EQ(frame->regionStart[0], 100);
    EXPECT_EQ(frame->regionEnd[0], 1024);
    for (int i = 0; i < kBins; ++i)
    {
        // Bins below the region's start at 100 read 0 as well, so index 0 alone does not tell that
        // a bin lies in the first region.
        EXPECT_EQ(frame->regionOfBin[i], 0) << i;
        EXPECT_EQ(frame->masked[i], 0.0f) << i;
        EXPECT_EQ(frame->sharpened[i], i == 100 ? 7.0f : 0.0f) << i;
    }
    EXPECT_EQ(frame->magnitude[100], 7.0f);
    EXPECT_EQ(frame->peakTotal, 7.0f);
    // The lone 7 spread over 19, 70 and 150 and weighted 0.5, 0.25 and 0.25, which gives about
    // 0.2209.
    EXPECT_NEAR(frame->envelope[100], 7.0 * (0.5 / 19 + 0.25 / 70 + 0.25 / 150), 1e-6);
    CheckRegionInvariants(*frame);
}

TEST(SpectrumAnalysis, ADenseCombKeepsOnly199Regions)
{
    // 200 peaks: every fourth bin from 4 on.
    std::vector<float> m(kBins, 0.0f);
    // Peaks lie at bins 4 to 800 with zeros between them, so each stands alone. The one at 800 is
    // the 200th and is the one left out.
    for (int p = 0; p < 200; ++p)
        m[4 + 4 * p] = 100.0f + p;
    auto frame = Analyse(m);

    ASSERT_EQ(frame->NumRegions(), 199);
    EXPECT_EQ(frame->peakBins[198], 4 + 4 * 198);
    // The last kept region ends where the 200th began; above it is region 0.
    const int lastPeak = 4 + 4 * 199;
    EXPECT_EQ(frame->regionEnd[198], lastPeak);
    EXPECT_EQ(frame->regionOfBin[lastPeak], 0);
    // Bins outside every kept region are not divided by a region maximum.
    const double top = frame->magnitude[lastPeak];
    // Inside a region the root is multiplied by (root / region maximum) to the 8th. Here the
    // divisor is missing: the root of 299 is about 17.3, and its 9th power is about 1.4e11.
    EXPECT_EQ(frame->sharpened[lastPeak], (float)(top * std::pow(top, 8.0)));
    EXPECT_GT(frame->sharpened[lastPeak], 1e10f);
    CheckRegionInvariants(*frame);
}

TEST(SpectrumAnalysis, SilenceHasNoPeaksAndZeroSalience)
{
    auto frame = Analyse(std::vector<float>(kBins, 0.0f));
    EXPECT_EQ(frame->NumRegions(), 0);
    EXPECT_EQ(frame->peakTotal, 0.0f);
    for (int i = 0; i < kBins; ++i)
    {
        EXPECT_EQ(frame->sharpened[i], 0.0f);
        EXPECT_EQ(frame->masked[i], 0.0f);
    }
    for (int n = 36; n <= 88; ++n)
        EXPECT_EQ(frame->salience[n], 0.0f) << n;
}

TEST(SpectrumAnalysis, ANeighbourPeakMasksOnlyWhenLoudEnough)
{
    // Peaks at 20 (first region), 24 and 28; the first region is never masked.
    struct Case
    {
        float a, b, c;
        bool maskSecond, maskThird;
    };
    // The heights are compared as roots. Over 4 bins a peak masks a lower one outright, as 4 x 10
    // / 4 = 10 > 9; over 8 bins its reach is halved. In the second case the first peak reaches the
    // third with only 4 x 8 / 8 = 4, less than 8, so the masking comes from the second peak with
    // 9.
    const Case cases[] = {
        {100, 81, 1, true, true},  // 10 > 9 masks the second; 4 x 10 / 8 > 1 the third
        {64, 81, 64, false, true}, // 8 < 9 keeps the second; the second masks the third
        {81, 81, 1, false, true},  // equal heights do not mask
        {9, 100, 9, false, true},  // the loud second peak cannot mask the first region
    };
    for (const Case& c : cases)
    {
        std::vector<float> m(kBins, 0.0f);
        m[20] = c.a;
        m[24] = c.b;
        m[28] = c.c;
        auto frame = Analyse(m);
        // Has to hold before regionStart[1] is read below.
        ASSERT_EQ(frame->NumRegions(), 3);
        EXPECT_EQ(frame->masked[20], 0.0f);
        EXPECT_EQ(frame->masked[frame->regionStart[1]], c.maskSecond ? 1.0f : 0.0f) << c.a << " " << c.b;
        EXPECT_EQ(frame->masked[28], c.maskThird ? 1.0f : 0.0f) << c.b << " " << c.c;
        CheckRegionInvariants(*frame);
    }
}

// The roots are 5, 10 and 8 in one region with maximum 10. The top keeps its value, since its
// ratio is 1, while the flanks fall to about 0.02 and 1.34. Only the top counts towards peakTotal.
TEST(SpectrumAnalysis, SharpeningKeepsTheRegionTopAndPowersTheFlanks)
{
    std::vector<float> m(kBins, 0.0f);
    m[49] = 25.0f;
    m[50] = 100.0f;
    m[51] = 64.0f;
    auto frame = Analyse(m);
    EXPECT_EQ(frame->sharpened[50], 10.0f);
    EXPECT_FLOAT_EQ(frame->sharpened[49], (float)(5.0 * std::pow(0.5, 8)));
    EXPECT_FLOAT_EQ(frame->sharpened[51], (float)(8.0 * std::pow(0.8, 8)));
    EXPECT_EQ(frame->peakTotal, 10.0f);
}

// The call changes m too, clearing bin 0. The root keeps the sign, so -4 gives -2. Compression is
// (ln(m / 3 + 1/e) + 1) / 1.5: for 0 the logarithm is -1 and the sum vanishes, for 9 the result is
// about 1.48.
TEST(HopSpectra, RootAndCompressedSpectra)
{
    std::vector<float> m(kBins, 0.0f), s(kBins), l(kBins);
    m[0] = 5.0f;
    m[1] = 0.0f;
    m[2] = 9.0f;
    m[3] = -4.0f;
    m[4] = 300.0f;
    ComputeHopSpectra(m.data(), s.data(), l.data());
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(l[0], 0.0f);
    // Magnitude 0 compresses to exactly 0, not to a tiny positive value.
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_EQ(s[2], 3.0f);
    EXPECT_EQ(s[3], -2.0f);
    EXPECT_FLOAT_EQ(l[2], (float)((std::log(3.0 + 0.367879441171) + 1.0) / 1.5));
    EXPECT_FLOAT_EQ(l[4], (float)((std::log(100.0 + 0.367879441171) + 1.0) / 1.5));
}

TEST(GuitarSpectrumProcessor, CountsSamplesAndAnalysesOncePerHop)
{
    auto processor = GuitarSpectrumProcessor::Create(44100, 2048);
    std::vector<float> mags(kBins, -1.0f);
    const std::vector<float> block(100, 0.25f);
    EXPECT_EQ(processor->ProcessSamples(block.data(), 100, 0.33f, mags.data()), 0);
    EXPECT_EQ(processor->ProcessSamples(block.data(), 100, 0.33f, mags.data()), 0);
    EXPECT_EQ(mags[5], -1.0f); // untouched until a hop completes
    // The return value is the number of samples since the last analysis, not the hop length. The
    // third block completes the hop, so all 300 are reported and the counter restarts at 0 with no
    // remainder carried over.
    EXPECT_EQ(processor->ProcessSamples(block.data(), 100, 0.33f, mags.data()), 300);
    EXPECT_EQ(processor->GetSamplesSinceAnalysis(), 0);
    EXPECT_GE(mags[5], 0.0f);
}

TEST(GuitarSpectrumProcessor, ABlockLongerThanTheWindowKeepsItsNewestSamples)
{
    // A 4096-sample block: loud noise, then a 2048-sample tone. The analysis
    // must see the tone exactly as if only its last window had been pushed.
    std::vector<float> block = HarmonicTone(220.0, 5, 0.5, 44100, 4096);
    // Overwrites the first half of the tone with a sawtooth from -0.9 to 0.9, leaving samples 2048
    // to 4095 identical to what the second processor gets.
    for (int i = 0; i < 2048; ++i)
        block[(size_t)i] = (i % 7) * 0.3f - 0.9f;

    auto whole = GuitarSpectrumProcessor::Create(44100, 2048);
    auto tail = GuitarSpectrumProcessor::Create(44100, 2048);
    std::vector<float> a(kBins), b(kBins);
    EXPECT_EQ(whole->ProcessSamples(block.data(), 4096, 0.33f, a.data()), 4096);
    EXPECT_EQ(tail->ProcessSamples(block.data() + 2048, 2048, 0.33f, b.data()), 2048);
    for (int i = 0; i < kBins; ++i)
        ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_FLOAT_EQ(whole->GetSTFT().InputRms(), tail->GetSTFT().InputRms());
    // Rules out that the two spectra agree merely because both are empty.
    EXPECT_GT(a[41], 1.0f); // 220 Hz is bin 40.9
}
