/*
 * Checks the bass analysis against signals and spectra whose answers follow from calculation:
 * filter gains, peaks in the three spectra, masking between peaks, region labels and the table of
 * explained regions. Several tests feed a signal through Fed, which prepares one
 * TrioTrackingModule, keeps the stream position between calls, and lets the test read the spectra
 * and peak lists after the last hop. Others call the basspeaks functions, or the module without
 * audio, on spectra made by hand. A rate given to Prepare counts only from the next hop on, so a
 * test that wants it in force must feed at least one.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/bass/BassPeakPicking.h"
#include "trackers/bass/HighPassSvf.h"
#include "trackers/bass/TrioTrackingModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using trackertest::FillMono;
using trackertest::Signal;
using trackertest::TrackerAPI;

namespace
{
constexpr int kRate = 44100;

// Peak gain of a filter for a sine, after it has settled.
double SineGain(HighPassSvf filter, double hz)
{
    // The filter comes in by value, so each call starts from the caller's filter state and leaves
    // it unchanged.
    double peak = 0.0;
    for (int i = 0; i < 4 * kRate; ++i)
    {
        const float y = filter.Step(static_cast<float>(std::sin(2.0 * M_PI * hz * i / kRate)));
        // Only the fourth second counts: the start-up transient gets three seconds to decay, and
        // one second still holds about 41 periods of the lowest sine used.
        if (i > 3 * kRate)
            peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    return peak;
}

struct Fed
{
    // With 0 hops the module is prepared but has analysed nothing yet.
    explicit Fed(const Signal& s, int hops = 0) : signal(s), trio(api, 28, 1024.0f)
    {
        trio.Prepare(false, kRate, 128);
        block.Reserve();
        period.durationInMs = 256.0f / kRate * 1000.0f;
        Feed(hops);
    }
    // Goes on where the last call stopped, so the signal has no jump between calls. Returns the
    // last hop's frame, null for 0 hops.
    OndrelFrame* Feed(int hops)
    {
        OndrelFrame* out = nullptr;
        for (int h = 0; h < hops; ++h)
        {
            FillMono(block, signal, position, 256);
            position += 256;
            out = trio.ProcessAudioFrame(block, &period);
        }
        return out;
    }

    // Declared before trio, which is built from it: members are initialised in this order and
    // destroyed in reverse.
    TrackerAPI api;
    Signal signal;
    TrioTrackingModule trio;
    SignalBlock block{256};
    OndrelFrame period;
    int64_t position = 0;
};

bool HasPeakNear(const BassPeakList& list, double hz, double tolerance)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const SpectralPeak& p) { return std::fabs(p.frequency - hz) < tolerance; });
}
} // namespace

TEST(TrioTracking, FiltersPassHighSinesRaisedBySqrtTwoAndCutoffsAtUnity)
{
    // At the cutoff a loss of 3 dB, a factor of 1 / sqrt(2), cancels the raise by sqrt(2), which
    // leaves a gain of 1. The 1000 Hz sine is at least nine times each cutoff (110, 55 and 41.2
    // Hz), so it lies in the flat pass band.
    for (int note : {45, 33, 28})
    {
        HighPassSvf filter;
        const double cutoff = NoteToFrequency(note);
        filter.Design(cutoff, kRate);
        EXPECT_NEAR(SineGain(filter, 1000.0), std::sqrt(2.0), 0.01) << note;
        EXPECT_NEAR(SineGain(filter, cutoff), 1.0, 0.02) << note;
    }
    // The undesigned filter: 1000 Hz with heavy resonance (k = 1/12).
    EXPECT_NEAR(SineGain(HighPassSvf(), 8000.0), std::sqrt(2.0), 0.05);
    EXPECT_GT(SineGain(HighPassSvf(), 1000.0), 10.0);
}

TEST(TrioTracking, SinePeakLiesAtItsBinInAllThreeSpectra)
{
    const double hz = 220.0;
    // 24 hops are 6144 samples, enough to fill even the longest window of 4096.
    Fed fed(trackertest::Sine(hz, 0.5, kRate), 24);
    // 220 / 44100 * 8192 = 40.9, so bin 41. All three spectra share this 8192-point grid although
    // their windows differ in length.
    const int expected = static_cast<int>(std::lround(hz / kRate * 8192.0));
    for (int r = 0; r < 3; ++r)
    {
        const float* s = fed.trio.Spectrum(r);
        const int peak = static_cast<int>(std::max_element(s + 1, s + 511) - s);
        EXPECT_NEAR(peak, expected, 1) << r;
        EXPECT_TRUE(HasPeakNear(fed.trio.Peaks(r), hz, 2.0)) << r;
        // A sine of 0.5 raised by sqrt(2), read at 1.5 x the window's mean.
        EXPECT_GT(s[peak], 0.3f) << r;
    }
    EXPECT_EQ(fed.trio.WindowLength(TrioTrackingModule::kShort), 1024);
    EXPECT_EQ(fed.trio.WindowLength(TrioTrackingModule::kMedium), 2048);
    EXPECT_EQ(fed.trio.WindowLength(TrioTrackingModule::kLong), 4096);
}

TEST(TrioTracking, LowESineSurvivesOnlyInTheLongSpectrum)
{
    const double hz = NoteToFrequency(28); // 41.2 Hz
    // One period lasts 24.3 ms, longer than the short window's 1024 samples (23.2 ms), so that
    // window never sees a whole cycle.
    Fed fed(trackertest::Sine(hz, 0.5, kRate), 24);
    const float longReading = fed.trio.SpectrumAt3(static_cast<float>(hz));
    EXPECT_TRUE(HasPeakNear(fed.trio.Peaks(TrioTrackingModule::kLong), hz, 2.0));
    EXPECT_LT(fed.trio.SpectrumAt(static_cast<float>(hz)), 0.3f * longReading);
    EXPECT_LT(fed.trio.SpectrumAt2(static_cast<float>(hz)), 0.8f * longReading);
    EXPECT_FALSE(HasPeakNear(fed.trio.Peaks(TrioTrackingModule::kShort), hz, 2.0));
}

TEST(TrioTracking, MaskingDropsAWeakPeakOnlyWhereItsRatioIsExceeded)
{
    // A peak 10 times weaker at twice the frequency: 10 / 2 = 5.
    struct Case
    {
        float ratio;
        int kept;
    };
    // 5 exceeds a ratio of 4, so the weak peak goes; it stays below 8 and 16, so both peaks are
    // kept.
    const Case cases[] = {{4.0f, 1}, {8.0f, 2}, {16.0f, 2}};
    for (const Case& c : cases)
    {
        BassPeakList list;
        list.Add({100.0f, 1.0f});
        list.Add({200.0f, 0.1f});
        basspeaks::TrimPeakList(list, c.ratio);
        EXPECT_EQ(list.count, c.kept) << c.ratio;
        EXPECT_EQ(list[0].frequency, 100.0f);
    }
}

TEST(TrioTracking, ListsKeepTheTwentyStrongestOfManyMaxima)
{
    float spectrum[basspeaks::kBins] = {};
    for (int i = 0; i < 40; ++i)
        spectrum[10 + 10 * i] = 0.01f * static_cast<float>(i + 1); // the strongest are the highest
    BassPeakList list;
    // The huge ratio leaves masking without effect, so only the limit of 20 thins out the 40
    // maxima. The strongest come first: 0.40 at index 0 down to 0.21 at index 19.
    basspeaks::BuildPeakList(spectrum, kRate, 1e9f, list);
    ASSERT_EQ(list.count, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(list[i].magnitude, 0.01f * static_cast<float>(40 - i), 1e-6f) << i;

    // Real noise through the analysis: every list stays within 20 peaks.
    uint32_t seed = 1;
    // The generator ignores the position and steps seed at each call, so the noise depends on the
    // order of calls, and seed must outlive fed. Its top 24 bits scale to -0.5 up to just below
    // 0.5.
    Fed fed(
        [&](int64_t) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
        },
        20);
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_GT(fed.trio.Peaks(r).count, 0) << r;
        EXPECT_LE(fed.trio.Peaks(r).count, 20) << r;
    }
}

TEST(TrioTracking, FlatSpectrumHasNoPeaksAndNoRegions)
{
    std::vector<float> flat(basspeaks::kBins, 0.25f);
    BassPeakList list;
    basspeaks::BuildPeakList(flat.data(), kRate, 4.0f, list);
    EXPECT_EQ(list.count, 0);
    // Starts uninitialised, so the check for zeros also needs LabelPeakRegions to write every bin.
    int32_t labels[basspeaks::kBins];
    EXPECT_EQ(basspeaks::LabelPeakRegions(flat.data(), labels), 0);
    EXPECT_TRUE(std::all_of(labels, labels + basspeaks::kBins, [](int32_t l) { return l == 0; }));
}

TEST(TrioTracking, MoreThan128RegionsStayInsideTheExplainedTable)
{
    // Alternating bins: a region every two bins, 254 of them.
    std::vector<float> comb(basspeaks::kBins);
    for (int i = 0; i < basspeaks::kBins; ++i)
        comb[static_cast<size_t>(i)] = (i % 2) ? 1.0f : 0.1f;
    TrackerAPI api;
    TrioTrackingModule trio(api, 28, 1024.0f);
    trio.SetSpectrum(TrioTrackingModule::kMedium, comb.data());
    int32_t labels[Minimal2TrackingModule::kBins];
    const int regions = trio.FindPeaks(labels);
    ASSERT_GT(regions, 128);
    for (int b = 0; b < Minimal2TrackingModule::kBins; ++b)
    {
        ASSERT_GE(labels[b], 0) << b;
        ASSERT_LT(labels[b], Minimal2TrackingModule::kRegions) << b;
        ASSERT_LT(labels[b], regions) << b;
    }

    // A voice whose harmonics reach far into the regions above 128.
    FrameVoice voice;
    voice.Start(1, 81, 81.0f, 100.0f, 0.5f, 0, 0); // 880 Hz: harmonics up to bin 1800
    for (FramePartial& p : voice.partials)
        p.amplitude = 0.5f;
    // The eight cells behind the table keep -1 as guards, while the table proper starts at 0: a
    // write just past kRegions shows up as a changed guard.
    float table[Minimal2TrackingModule::kRegions + 8];
    std::fill(std::begin(table), std::end(table), -1.0f);
    std::fill(table, table + Minimal2TrackingModule::kRegions, 0.0f);
    trio.MarkExplained(voice, labels, table);
    for (int j = Minimal2TrackingModule::kRegions; j < Minimal2TrackingModule::kRegions + 8; ++j)
        EXPECT_EQ(table[j], -1.0f) << j;
    const int above = static_cast<int>(
        std::count_if(table + 129, table + Minimal2TrackingModule::kRegions, [](float v) { return v > 0.0f; }));
    EXPECT_GT(above, 0);
    // The table holds the marks of this same voice, so the voice counts as explained in full.
    EXPECT_NEAR(trio.ExplainedShare(OndrelFrame(), labels, table, voice), 1.0f, 1e-5f);
}

TEST(TrioTracking, PrepareTakesEffectAtTheNextHop)
{
    Fed fed(trackertest::Sine(220.0, 0.5, kRate), 2);
    EXPECT_EQ(fed.trio.SampleRate(), 44100.0);
    fed.trio.Prepare(false, 48000, 128);
    EXPECT_EQ(fed.trio.SampleRate(), 44100.0);
    fed.Feed(1);
    EXPECT_EQ(fed.trio.SampleRate(), 48000.0);
}

TEST(TrioTracking, OtherBlockKindsReturnNullAndChangeNothing)
{
    TrackerAPI api;
    TrioTrackingModule trio(api, 28, 1024.0f);
    SignalBlock block(256);
    block.Reserve();
    block.MakeCleared(SignalBlock::kEightChannels);
    EXPECT_EQ(trio.ProcessAudioFrame(block, nullptr), nullptr);
    EXPECT_EQ(trio.StoredCandidateCount(), 0);
}

TEST(TrioTracking, AHopAllocatesNothing)
{
    Fed fed(trackertest::Harmonics(55.0, 0.3, 8, kRate), 30);
    // Counting starts after the set-up and 30 hops. It also covers filling the block and computing
    // the signal, so these must not allocate either.
    tonvik::test::ScopedAllocationCount count;
    fed.Feed(20);
    EXPECT_EQ(count.Allocations(), 0);
}
