// Peaks, regions and the harmonic measures of the cello and violin note stage,
// on spectra drawn peak by peak.
#include "tests/trackers/FinalTrackerTestSupport.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/final/SpectralMeasures.h"

#include <gtest/gtest.h>

using finaltest::kRate;
using finaltest::Spectrum;

namespace
{
const double kHzPerBin = kRate / 4096.0;

TEST(FinalTrackerPeaks, ThresholdIsInclusiveAndEdgeBinsNeverCount)
{
    struct Case
    {
        const char* what;
        int bin;
        float height;
        float threshold;
        bool reported;
    };
    const Case cases[] = {
        {"exactly at the threshold", 100, 0.5f, 0.5f, true},
        {"just below the threshold", 100, 0.49999f, 0.5f, false},
        {"bin 3, the first looked at", 3, 1.0f, 0.5f, true},
        {"bin 2", 2, 1.0f, 0.5f, false},
        {"bin 2046, the last looked at", 2046, 1.0f, 0.5f, true},
        {"bin 2047", 2047, 1.0f, 0.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<float> s(4096, 0.01f);
        s[static_cast<size_t>(c.bin)] = c.height;
        PickedPeaks peaks;
        PickSpectralPeaks(s.data(), kHzPerBin, c.threshold, peaks);
        ASSERT_EQ(peaks.size(), c.reported ? 1 : 0);
        if (c.reported)
        {
            EXPECT_NEAR(peaks[0].frequency, c.bin * kHzPerBin, 1e-3); // symmetric neighbours: vertex on the bin
            EXPECT_FLOAT_EQ(peaks[0].magnitude, c.height);
        }
    }
}

TEST(FinalTrackerPeaks, VertexOfTheParabolaHighestFirstAndListsWithTheAnchor)
{
    Spectrum s;
    s.Peak(440.0, 0.2f).Peak(1000.0, 0.8f).Peak(3000.0, 0.5f);
    PickedPeaks peaks;
    PickSpectralPeaks(s.bins.data(), kHzPerBin, 0.001, peaks);
    ASSERT_EQ(peaks.size(), 3);
    EXPECT_NEAR(peaks[0].frequency, 1000.0, 1e-2);
    EXPECT_NEAR(peaks[0].magnitude, 0.8, 1e-5);
    EXPECT_NEAR(peaks[1].frequency, 3000.0, 1e-2);
    EXPECT_NEAR(peaks[2].frequency, 440.0, 1e-2);

    PeakList list;
    BuildPeakList(peaks, 2, list); // the two highest and the anchor, by frequency
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].frequency, 0.0f);
    EXPECT_EQ(list[0].magnitude, 100.0f);
    EXPECT_NEAR(list[1].frequency, 1000.0, 1e-2);
    EXPECT_NEAR(list[2].frequency, 3000.0, 1e-2);

    // A flat spectrum: no peaks, one region, a list of the anchor alone.
    std::vector<float> flat(4096, 0.3f);
    PickSpectralPeaks(flat.data(), kHzPerBin, 0.0, peaks);
    EXPECT_EQ(peaks.size(), 0);
    BuildPeakList(peaks, 20, list);
    EXPECT_EQ(list.size(), 1);
    PeakRegionMap map;
    PeakRegionWalk walk;
    walk.Build(flat.data(), map);
    EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](int32_t r) { return r == 0; }));
}

TEST(FinalTrackerPeaks, RegionsOfPlateaus)
{
    // Peaks at 10 (plain), 20 (two-bin plateau) and a three-bin plateau at 30.
    std::vector<float> s(4096, 0.0f);
    s[10] = 1.0f;
    s[20] = s[21] = 1.0f;
    s[30] = s[31] = s[32] = 1.0f;
    PeakRegionMap map;
    PeakRegionWalk walk;
    walk.Build(s.data(), map);
    EXPECT_EQ(map[9], 0);
    EXPECT_EQ(map[10], 0);
    EXPECT_EQ(map[20], 1); // the plateau opens a second region
    EXPECT_EQ(map[31], 1); // the three-bin plateau none
    EXPECT_EQ(map[2047], 1);
}

TEST(FinalTrackerMeasures, ExplainedEnergy)
{
    Spectrum s;
    s.Note(57.0f, 0.4f);
    const SpectrumView view = s.View();
    const float a = 57.0f;
    const double one = ExplainedEnergy(&a, 1, view);
    EXPECT_GT(one, 1.0);

    // The empty set, seven notes and a fundamental above 10 kHz explain nothing.
    const float seven[7] = {50, 52, 54, 57, 59, 61, 63};
    const float high = 136.0f; // about 21 kHz
    EXPECT_EQ(ExplainedEnergy(seven, 0, view), 0.0);
    EXPECT_EQ(ExplainedEnergy(seven, 7, view), 0.0);
    EXPECT_EQ(ExplainedEnergy(&high, 1, view), 0.0);

    // Each region counts once: the note twice, or with its octave below whose
    // harmonics fall into the same regions, explains hardly more.
    const float twice[2] = {57.0f, 57.0f};
    EXPECT_DOUBLE_EQ(ExplainedEnergy(twice, 2, view), one);

    // Every harmonic in a region above 399 explains nothing.
    std::vector<float> ramp(4096, 0.0f);
    for (int b = 0; b < 2048; ++b)
        ramp[static_cast<size_t>(b)] = (b % 2 == 0) ? 0.0f : 1.0f; // a region every two bins
    PeakRegionMap regions;
    PeakRegionWalk walk;
    walk.Build(ramp.data(), regions);
    const SpectrumView many{ramp.data(), regions.data(), kRate};
    const float low = 100.0f; // 2637 Hz: harmonics in regions 112, 224 and 337
    EXPECT_GT(ExplainedEnergy(&low, 1, many), 0.0);
    const float top = 122.5f; // 9672 Hz: its one harmonic in region 412
    EXPECT_EQ(ExplainedEnergy(&top, 1, many), 0.0);
}

TEST(FinalTrackerMeasures, UnsharedHarmonicWeightAndOddHarmonicRatio)
{
    Spectrum s;
    s.Tone(220.0, 0.4f).Tone(110.0, 0.1f);
    const SpectrumView view = s.View();
    EXPECT_EQ(UnsharedHarmonicWeight(220.0, 220.0, view), 0.0);
    EXPECT_GT(UnsharedHarmonicWeight(220.0, 330.0, view), 0.0);

    // Against the octave below only harmonics 6 and 7 are its own: with every
    // harmonic equally high that is close to 2 of the 7 a note shares nothing
    // with.
    Spectrum flat;
    for (int k = 1; k <= 12; ++k)
        flat.Peak(k * 220.0, 0.1f);
    const double alone = UnsharedHarmonicWeight(220.0, 9999.0, flat.View());
    EXPECT_NEAR(UnsharedHarmonicWeight(220.0, 110.0, flat.View()) / alone, 2.0 / 7.0, 0.02);

    // Odd share: a tone with harmonics 1, 5 and 7 only is all odd; one
    // without them none; silence 0.
    Spectrum odd;
    odd.Peak(200.0, 0.1f).Peak(1000.0, 0.1f).Peak(1400.0, 0.1f);
    Spectrum even;
    even.Tone(200.0, 0.3f, 11, {1, 5, 7});
    std::vector<float> silence(4096, 0.0f);
    EXPECT_NEAR(OddHarmonicRatioAt(200.0, odd.View()), 1.0, 0.02);
    EXPECT_NEAR(OddHarmonicRatioAt(200.0, even.View()), 0.0, 0.05);
    EXPECT_EQ(OddHarmonicRatio(55.0f, SpectrumView{silence.data(), nullptr, kRate}), 0.0);
}
} // namespace
