/*
 * Drives the one-string and two-string trackers on synthetic input and checks their windows, peak
 * lists, spectrum readings and voices. Audio tests push 256-sample blocks through
 * ProcessAudioFrame, while spectrum tests hand made-up bins or bands straight to AnalyseSpectra or
 * AnalyseBands, so the expected peaks follow from the array contents alone. Wherever a tracker is
 * fed or analysed, Prepare has run first. The peak limiter and the parabolic interpolation are
 * called directly, without a tracker.
 */
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/hex/DuoTrackingModule.h"
#include "trackers/hex/LogParabolicPeak.h"
#include "trackers/hex/MonoTrackingModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using trackertest::FillMono;
using trackertest::Pluck;
using trackertest::Signal;
using trackertest::TrackerAPI;

namespace
{
constexpr int kRate = 44100;

float FourPeriods(int rate, int open)
{
    return static_cast<float>(rate / NoteToFrequency(open) * 4.0);
}

// A prepared tracker together with the block, frame and running sample position it needs. The api
// member must stay declared before tracker: it is constructed first, because the tracker is built
// from it, and destroyed last.
struct Mono
{
    explicit Mono(int open = 40, int rate = kRate)
        : tracker(std::make_unique<MonoTrackingModule>(api, open, FourPeriods(rate, open)))
    {
        tracker->Prepare(false, rate, 256);
        // One 256-sample hop in milliseconds, about 5.8 at 44100 Hz.
        period.durationInMs = 256.0f / rate * 1000.0f;
        block.Reserve();
    }
    // Runs the given number of hops and returns the frame from the last one, or null when hops is
    // zero. The position carries over between calls, so a second call with the same signal
    // continues it instead of starting it again.
    OndrelFrame* Feed(const Signal& signal, int hops)
    {
        OndrelFrame* out = nullptr;
        for (int h = 0; h < hops; ++h)
        {
            FillMono(block, signal, position, 256);
            position += 256;
            out = tracker->ProcessAudioFrame(block, &period);
        }
        return out;
    }
    TrackerAPI api;
    std::unique_ptr<MonoTrackingModule> tracker;
    OndrelFrame period;
    SignalBlock block{256};
    int64_t position = 0;
};

} // namespace

TEST(MonoTracking, WindowsAndScalesFollowFourAndEightPeriods)
{
    struct Case
    {
        int open;
        int rate;
        int shortWindow;
        int longWindow;
        // Divisor behind the long scale: eight periods rounded to whole samples but not capped.
        // For note 40 at 44100 Hz the window stops at 4096, yet the scale is still 1.5 / 4281.
        double longDivisor;
    };
    const Case cases[] = {
        {40, 44100, 2141, 4096, 4281.0},
        {64, 44100, 535, 1070, 1070.0},
        // At 88.2 and 96 kHz the low E would need more than the transform
        // holds: both windows stop at 4096.
        {40, 88200, 4096, 4096, 8562.0},
        {40, 96000, 4096, 4096, 9320.0},
    };
    for (const Case& c : cases)
    {
        TrackerAPI api;
        MonoTrackingModule tracker(api, c.open, FourPeriods(c.rate, c.open));
        // The window follows rounding to nearest: note 64 at 44100 Hz has four periods of about
        // 535.2 samples and expects 535, where rounding up would give 536.
        EXPECT_EQ(tracker.ShortWindow(), c.shortWindow) << c.open << " " << c.rate;
        EXPECT_EQ(tracker.LongWindow(), c.longWindow) << c.open << " " << c.rate;
        EXPECT_NEAR(tracker.LongScale(), 1.5 / c.longDivisor, 1e-12) << c.open << " " << c.rate;
    }
}

TEST(MonoTracking, APluckAtTheOpenStringGivesOneVoiceAtItsPitch)
{
    Mono m(45);
    m.Feed(Pluck(45.0, 0.3, kRate), 3);
    EXPECT_EQ(m.tracker->SupportCount(0, 45), 8); // the chain runs through all eight partials
    // With the first three hops this makes 20 hops, or 5120 samples. Four and eight periods of
    // note 45 are about 1604 and 3207 samples, so both windows are full of signal by the time the
    // voice is checked.
    const OndrelFrame* frame = m.Feed(Pluck(45.0, 0.3, kRate), 17);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->notes.count, 1);
    EXPECT_EQ(frame->notes.voices[0].note, 45);
    EXPECT_NEAR(frame->notes.voices[0].pitch.Newest(), 45.0f, 0.1f);
    EXPECT_GT(m.tracker->LevelMeter(), 0.3f);
}

TEST(MonoTracking, SilenceAndOtherBlockKinds)
{
    Mono m;
    // Silence still has to return a frame, only one without voices. Null is kept for block kinds
    // the tracker doesn't process, as the loop below checks.
    const OndrelFrame* frame = m.Feed([](int64_t) { return 0.0f; }, 4);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->notes.count, 0);
    EXPECT_EQ(m.tracker->PeakCount(), 0);
    EXPECT_EQ(m.tracker->LevelMeter(), 0.0f);

    for (int32_t kind : {SignalBlock::kSplit, SignalBlock::kStereoBuses, SignalBlock::kEightChannels})
    {
        SignalBlock block(256);
        block.MakeCleared(kind);
        EXPECT_EQ(m.tracker->ProcessAudioFrame(block, &m.period), nullptr) << kind;
    }
}

TEST(MonoTracking, SpectrumReadingsOutsideTheTableAreZero)
{
    TrackerAPI api;
    MonoTrackingModule tracker(api, 40, FourPeriods(kRate, 40));
    tracker.Prepare(false, kRate, 256);
    std::array<float, 512> bins{};
    // With every bin at 1, a reading between two valid bins must also be 1, so a 0 can only come
    // from the range check. Bins are 44100 / 4096, about 10.77 Hz, apart: 510.5 lies between the
    // last two bins, while 511.5 would need a bin 512. Zero hertz reads 0 although bin 0 is
    // filled.
    bins.fill(1.0f);
    OndrelFrame period;
    tracker.AnalyseSpectra(bins.data(), bins.data(), period);
    EXPECT_EQ(tracker.SpectrumAt(0.0f), 0.0f);
    EXPECT_EQ(tracker.SpectrumAt(-5.0f), 0.0f);
    EXPECT_EQ(tracker.SpectrumAt(511.5f * kRate / 4096.0f), 0.0f);
    EXPECT_FLOAT_EQ(tracker.SpectrumAt(100.0f), 1.0f);
    EXPECT_FLOAT_EQ(tracker.SpectrumAt(510.5f * kRate / 4096.0f), 1.0f);
}

TEST(MonoTracking, AProtectedPeakRanked25thBecomesThe20th)
{
    std::vector<SpectralPeak> peaks;
    // Magnitudes fall with the index, so the index is the rank minus one. Index 24 is therefore
    // the 25th strongest peak.
    for (int i = 0; i < 30; ++i)
        peaks.push_back({1000.0f + 50.0f * static_cast<float>(i), 1.0f - 0.01f * static_cast<float>(i)});
    peaks[24].frequency = 150.0f; // the only one below the limit
    const int n = MonoTrackingModule::LimitPeaks(peaks.data(), 30, 200.0f);
    ASSERT_EQ(n, 20);
    // The protected peak takes over the last kept place only; the 19 stronger peaks keep their
    // order, and the former 20th drops out.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(peaks[size_t(i)].frequency, 1000.0f + 50.0f * static_cast<float>(i));
    EXPECT_EQ(peaks[19].frequency, 150.0f);

    // Ranked within the first 20 it changes nothing; beyond 40 it is not protected.
    std::vector<SpectralPeak> far(45, SpectralPeak{1000.0f, 1.0f});
    // Index 42 is rank 43, past the 40 ranks that are searched for a peak to protect, so place 20
    // keeps its 1000 Hz peak.
    far[42].frequency = 150.0f;
    EXPECT_EQ(MonoTrackingModule::LimitPeaks(far.data(), 45, 200.0f), 20);
    EXPECT_EQ(far[19].frequency, 1000.0f);
}

// The release test compares the summed long readings at the short peaks with the summed short
// magnitudes. The factors 1.49 and 1.51 sit on either side of the limit, so rounding at exactly
// 1.5 can't decide the result.
TEST(MonoTracking, ALongSpectrumOfOneAndAHalfTimesTheShortOneEmptiesThePeakList)
{
    struct Case
    {
        float longFactor;
        bool emptied;
    };
    for (const Case c : {Case{1.49f, false}, Case{1.51f, true}, Case{3.0f, true}})
    {
        TrackerAPI api;
        MonoTrackingModule tracker(api, 40, FourPeriods(kRate, 40));
        tracker.Prepare(false, kRate, 256);
        std::array<float, 512> shortBins{}, longBins{};
        for (int k = 1; k <= 5; ++k)
        {
            // Peaks stand at bins 8, 16, 24, 32 and 40 with heights 1/k. Equal neighbours at half
            // height keep each peak centred on its bin.
            const int bin = 8 * k;
            shortBins[size_t(bin)] = 1.0f / static_cast<float>(k);
            shortBins[size_t(bin - 1)] = shortBins[size_t(bin + 1)] = 0.5f / static_cast<float>(k);
        }
        OndrelFrame period;
        for (int i = 0; i < 512; ++i)
            longBins[size_t(i)] = shortBins[size_t(i)];
        // This first pass only serves to obtain the peak frequencies and the long readings there.
        // Both must be read before the second pass below, which analyses again and may empty the
        // list.
        tracker.AnalyseSpectra(shortBins.data(), longBins.data(), period);
        ASSERT_EQ(tracker.PeakCount(), 5);
        // The long readings at the short peaks, scaled.
        std::vector<float> atPeaks;
        for (int i = 0; i < 5; ++i)
            atPeaks.push_back(tracker.LongSpectrumAt(tracker.Peak(i).frequency));
        float shortSum = 0.0f, longSum = 0.0f;
        for (int i = 0; i < 5; ++i)
        {
            shortSum += tracker.Peak(i).magnitude;
            longSum += atPeaks[size_t(i)];
        }
        // Dividing by the measured long sum removes whatever scale the tracker applies to its long
        // readings, so the new ratio of long to short sum is longFactor itself.
        for (float& b : longBins)
            b *= c.longFactor * shortSum / longSum;
        tracker.AnalyseSpectra(shortBins.data(), longBins.data(), period);
        EXPECT_EQ(tracker.PeakCount() == 0, c.emptied) << c.longFactor;
        EXPECT_GT(tracker.LevelMeter(), 0.0f) << c.longFactor; // measured before the release test
    }
}

TEST(MonoTracking, LogParabolicPeaks)
{
    struct Case
    {
        // Two values on each side of the candidate at index 2. The outer ones matter on a plateau:
        // with 1.0, 1.0, 2.0 the curve still climbs, so index 2 is no peak.
        std::array<float, 5> s;
        bool found;
        float position;
    };
    // In the second case the logarithms are about -0.693, 0 and -1.386, giving an offset of 0.5 *
    // 0.693 / -2.079, about -0.167. The peak moves to 1.833, towards the larger neighbour.
    const Case cases[] = {
        {{0.1f, 0.2f, 1.0f, 0.2f, 0.1f}, true, 2.0f},
        {{0.1f, 0.5f, 1.0f, 0.25f, 0.1f},
         true,
         2.0f + 0.5f * (std::log(0.5f) - std::log(0.25f)) / (std::log(0.5f) - 2.0f * std::log(1.0f) + std::log(0.25f))},
        {{0.1f, 0.5f, 1.0f, 1.0f, 0.1f}, true, 2.5f},  // plateau to the right
        {{0.1f, 1.0f, 1.0f, 0.5f, 0.1f}, true, 1.5f},  // plateau to the left
        {{0.1f, 0.5f, 1.0f, 1.0f, 2.0f}, false, 0.0f}, // rising on
        {{0.1f, 0.9f, 0.5f, 0.9f, 0.1f}, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        const ParabolicPeak p = LogParabolicPeak(c.s.data(), 2);
        EXPECT_EQ(p.found, c.found) << c.s[1] << " " << c.s[3];
        if (c.found)
        {
            EXPECT_NEAR(p.position, c.position, 1e-4f) << c.s[1] << " " << c.s[3];
        }
    }
    // A zero neighbour: the plain parabola.
    const float zero[5] = {0.0f, 0.0f, 1.0f, 0.5f, 0.0f};
    const ParabolicPeak p = LogParabolicPeak(zero, 2);
    ASSERT_TRUE(p.found);
    // The logarithm of zero is not finite, so the plain values are used. They appear here times
    // 100, a factor that cancels: 0.5 * -50 / -150 puts the peak at about 2.167.
    EXPECT_NEAR(p.position, 2.0f + 0.5f * (0.0f - 50.0f) / (0.0f - 200.0f + 50.0f), 1e-4f);
    EXPECT_TRUE(std::isfinite(p.magnitude));
}

TEST(DuoTracking, KeepsOnlyTheFiveStrongestPeaks)
{
    TrackerAPI api;
    DuoTrackingModule duo(api, 40, 2, 60.0f, 4000.0f, false, 1.0);
    duo.Prepare(false, kRate, 256);
    std::array<float, 256> bands{};
    // Eight isolated peaks at bands 20, 45, up to 195, with magnitudes 1 to 8. The five kept are
    // bands 195, 170, 145, 120 and 95, strongest first, which is why the loop below counts down
    // from 7.
    for (int i = 0; i < 8; ++i)
        bands[size_t(20 + 25 * i)] = 1.0f + static_cast<float>(i); // band 20 the weakest
    OndrelFrame period;
    duo.AnalyseBands(bands.data(), nullptr, period);
    ASSERT_EQ(duo.PeakCount(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(duo.Peak(i).magnitude, 8.0f - static_cast<float>(i)) << i;
        EXPECT_NEAR(duo.Peak(i).frequency, duo.CentreFrequency(20 + 25 * (7 - i)), 0.5f) << i;
    }
}

TEST(DuoTracking, BandWindowsAndSpectrumReadings)
{
    TrackerAPI api;
    DuoTrackingModule duo(api, 40, 2, 80.0f, 5000.0f, true, 2.0);
    duo.Prepare(false, kRate, 256);
    EXPECT_TRUE(duo.HasLongBank());
    for (int i : {0, 100, 255})
    {
        // Bands are spaced by a constant ratio, about 1.0163, so the gap in hertz grows with
        // frequency. At 5000 Hz it is about 81.7 Hz, giving windows of about 270 and 180 samples;
        // at 80 Hz the result is about 16,860 and both clamp to 1500.
        const double spacing = duo.CentreFrequency(i) * (std::pow(5000.0 / 80.0, 1.0 / 255.0) - 1.0);
        const double w = kRate / spacing / 2.0;
        EXPECT_NEAR(duo.LongWindow(i), std::clamp(w, 10.0, 1500.0), 1e-3) << i;
        EXPECT_NEAR(duo.ShortWindow(i), std::clamp(w / 1.5, 10.0, 1500.0), 1e-3) << i;
    }
    std::array<float, 256> ones{};
    ones.fill(1.0f);
    OndrelFrame silent;
    duo.AnalyseBands(ones.data(), ones.data(), silent);
    EXPECT_EQ(duo.SpectrumAt(70.0f), 0.0f);   // below band 0
    EXPECT_EQ(duo.SpectrumAt(5100.0f), 0.0f); // above band 254
    EXPECT_FLOAT_EQ(duo.SpectrumAt(1000.0f), 1.0f);

    // A tone at band 100's centre peaks there.
    SignalBlock block(256);
    const double f = duo.CentreFrequency(100);
    int64_t position = 0;
    OndrelFrame period;
    // Twenty hops are 5120 samples, more than three times the longest permitted window of 1500.
    for (int h = 0; h < 20; ++h, position += 256)
    {
        FillMono(block, trackertest::Sine(f, 0.3, kRate), position, 256);
        ASSERT_NE(duo.ProcessAudioFrame(block, &period), nullptr);
    }
    const float* spectrum = duo.BandSpectrum();
    EXPECT_EQ(std::max_element(spectrum, spectrum + 256) - spectrum, 100);
    ASSERT_GE(duo.PeakCount(), 1);
    // One percent is less than the 1.63 percent step to the next band, so a peak in a neighbouring
    // band would fail.
    EXPECT_NEAR(duo.Peak(0).frequency, f, f * 0.01);
}
