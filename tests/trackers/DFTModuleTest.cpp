/*
 * Feeds sines and silence through the spectral front end and compares its three spectra, its level
 * and its decibel helpers with values worked out separately. A Signal gives the sample at a
 * position; FedFrontEnd runs it through a DFTModule hop by hop and keeps the position reached,
 * from which DirectBin recomputes bins over the same newest samples. Spectra 0, 1 and 2 use
 * windows of 4096, 2043 and 1019 samples. A Prepare takes effect only at the next
 * ProcessAudioFrame, and until a prepared module has made its first step there are no spectra.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/trackers/TrackerTestSupport.h"
#include "trackers/base/DFTModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

using trackertest::FedFrontEnd;
using trackertest::Signal;

namespace
{
// 2 |X(k)| / L of the Kaiser(beta 4)-windowed newest L samples, by a direct
// DFT in double precision with the library's Bessel function.
double DirectBin(const Signal& signal, int64_t end, int length, int k)
{
    // Dividing by the Bessel value at the centre scales the window to a peak of 1.
    const double norm = std::cyl_bessel_i(0.0, 4.0);
    std::complex<double> sum = 0.0;
    for (int n = 0; n < length; ++n)
    {
        // x runs from -1 at the oldest sample to 1 at the newest. The max below keeps rounding at
        // the two ends from putting a negative number under the root.
        const double x = 2.0 * n / (length - 1.0) - 1.0;
        const double w = std::cyl_bessel_i(0.0, 4.0 * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
        // The samples are end - length to end - 1. The divisor is 4096 for every length, so
        // shorter windows count as padded with zeros and bin k means the same frequency in all
        // three spectra.
        sum += w * double(signal(end - length + n)) * std::polar(1.0, -2.0 * M_PI * k * n / 4096.0);
    }
    return 2.0 * std::abs(sum) / length;
}

// Bin 0 is left out so that a constant offset cannot win; the result still counts from the start
// of the spectrum.
int PeakBin(const float* spectrum)
{
    return static_cast<int>(std::max_element(spectrum + 1, spectrum + 2048) - spectrum);
}

// Bins around the peak at or above half its height.
int HalfHeightWidth(const float* spectrum, int peak)
{
    // The peak itself is the first bin counted. Both loops test the bound before reading, so a
    // peak near an end does not run outside bins 1 to 2047.
    int width = 1;
    for (int k = peak - 1; k > 0 && spectrum[k] >= 0.5f * spectrum[peak]; --k)
        ++width;
    for (int k = peak + 1; k < 2048 && spectrum[k] >= 0.5f * spectrum[peak]; ++k)
        ++width;
    return width;
}
} // namespace

TEST(DFTModule, WindowLengthsFollowTheLadder)
{
    // The lengths fit a ratio of 1.19 per step, counted down from 4096 and rounded only at the
    // end: 4096 / 1.19 = 3442.02 gives 3442, and 4096 / 1.19^4 = 2042.55 gives 2043.
    const int expected[] = {719, 856, 1019, 1212, 1442, 1716, 2043, 2431, 2892, 3442, 4096};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(MultiResolutionSpectrum::LadderLength(i), expected[i]) << i;
    // The three windows in use are steps 2, 6 and 10 of the ladder.
    EXPECT_EQ(MultiResolutionSpectrum::WindowLength(MultiResolutionSpectrum::kShort), 1019);
    EXPECT_EQ(MultiResolutionSpectrum::WindowLength(MultiResolutionSpectrum::kMedium), 2043);
    EXPECT_EQ(MultiResolutionSpectrum::WindowLength(MultiResolutionSpectrum::kLong), 4096);
}

TEST(DFTModule, FullScaleSinePeaksNearBin85NarrowestInTheLongSpectrum)
{
    // The tone falls at 1000 x 4096 / 48000 = bin 85.33, hence the tolerance of one bin below.
    const Signal sine = trackertest::Sine(1000.0, 1.0, 48000.0);
    FedFrontEnd front(48000, sine, 20);
    const DFTModule& dft = *front.dft;
    ASSERT_NE(dft.spectra, nullptr);
    EXPECT_EQ(dft.sampleRate, 48000.0);

    const int lengths[3] = {4096, 2043, 1019};
    int widths[3] = {};
    for (int s = 0; s < 3; ++s)
    {
        const float* spectrum = dft.spectra->bins[s];
        const int peak = PeakBin(spectrum);
        EXPECT_NEAR(peak, 85, 1) << "spectrum " << s;
        widths[s] = HalfHeightWidth(spectrum, peak);
        // Every bin near the peak against a direct DFT of the same samples.
        for (int k = 78; k <= 92; ++k)
            EXPECT_NEAR(spectrum[k], DirectBin(sine, front.position, lengths[s], k), 2e-4)
                << "spectrum " << s << " bin " << k;
        for (int k = 2048; k < 4096; ++k)
            ASSERT_EQ(spectrum[k], 0.0f) << "bins beyond 2047 stay zero";
    }
    // A longer window resolves more finely, so the peak must widen from spectrum 0 to spectrum 2.
    EXPECT_LT(widths[0], widths[1]);
    EXPECT_LT(widths[1], widths[2]);
    // Level: the medium spectrum's peak in dB (about the window's mean, -6 dB).
    EXPECT_NEAR(dft.level, 20.0 * std::log10(dft.spectra->bins[1][PeakBin(dft.spectra->bins[1])]), 1e-4);
    EXPECT_GT(dft.level, -9.0f);
}

TEST(DFTModule, SilenceReadsMinus100Decibels)
{
    FedFrontEnd front(
        44100, [](int64_t) { return 0.0f; }, 3);
    // The logarithm of zero has no finite value, so the level ends at a fixed -100.
    EXPECT_EQ(front.dft->level, -100.0f);
}

TEST(DFTModule, LevelSearchStartsAt70Hz)
{
    struct Case
    {
        int rate;
        int firstBin;
    };
    // Bins are rate / 4096 apart. At 44100 Hz bin 6 is 64.6 Hz and bin 7 is 75.4 Hz, so the search
    // starts at 7; at 48000 Hz bin 6 is already 70.3 Hz.
    for (const Case c : {Case{44100, 7}, Case{48000, 6}})
    {
        SCOPED_TRACE(c.rate);
        // A tone on the bin below the first searched one: starting one bin
        // earlier or later would give another level.
        const Signal s = trackertest::Sine((c.firstBin - 1) * double(c.rate) / 4096.0, 0.5, double(c.rate));
        FedFrontEnd front(c.rate, s, 16);
        const float* medium = front.dft->spectra->bins[1];
        // The tone lies below the range, so the maximum comes from its low end and depends on
        // where the search begins. Bin 512 is excluded.
        const float searched = *std::max_element(medium + c.firstBin, medium + 512);
        const float earlier = *std::max_element(medium + c.firstBin - 1, medium + 512);
        const float later = *std::max_element(medium + c.firstBin + 1, medium + 512);
        ASSERT_GT(earlier, searched);
        ASSERT_GT(searched, later);
        EXPECT_FLOAT_EQ(front.dft->level, 20.0f * std::log10(searched));
    }
}

TEST(DFTModule, NoiseFloorLevelScale)
{
    // No hop is run: the helpers need only the noise floor, which the test sets by hand.
    FedFrontEnd front(
        48000, [](int64_t) { return 0.0f; }, 0);
    DFTModule& dft = *front.dft;
    dft.noiseFloor = -80.0;
    struct Case
    {
        double magnitude;
        double level;
    };
    // The level is (dB - floor) / -floor, cut off at 0. With a floor of -80, magnitude 0.01 is -40
    // dB and gives 40 / 80 = 0.5, while 10.0 is +20 dB and gives 100 / 80 = 1.25.
    const Case cases[] = {
        {0.01, 0.5}, {1.0, 1.0}, {10.0, 1.25}, {std::pow(10.0, -4.0), 0.0}, {0.0, 0.0}, {-1.0, 0.0}, {1e-5, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dft.LevelAboveFloor(c.magnitude), c.level, 1e-12) << c.magnitude;
    EXPECT_GT(dft.LevelAboveFloor(std::pow(10.0, -4.0) * 1.0001), 0.0);

    // FloorGain turns a distance from the floor into a linear gain: 0 dB above -80 is 10^(-80 /
    // 20) = 1e-4.
    EXPECT_NEAR(dft.FloorGain(0.0), 1e-4, 1e-4 * 1e-6);
    EXPECT_NEAR(dft.FloorGain(6.0), std::pow(10.0, -74.0 / 20.0), 1e-10);
    EXPECT_EQ(dft.FloorGain(-20.0), 0.0) << "-100 dB is the silence level";
    EXPECT_EQ(dft.FloorGain(-30.0), 0.0);
    EXPECT_NEAR(dft.LevelAboveFloorRaw(0.0), -0.5, 1e-12);
    EXPECT_NEAR(dft.LevelAboveFloorRaw(1.0), 1.0, 1e-12);
    // The argument is relative to the floor, so -40 / 80 = -0.5. Like the raw level above, it is
    // not cut off at 0.
    EXPECT_NEAR(dft.DecibelsToLevel(-40.0), -0.5, 1e-12);

    dft.noiseFloor = -60.0;
    EXPECT_NEAR(dft.LevelAboveFloor(0.01), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(dft.FloorGain(0.0), 1e-3, 1e-9);
}

TEST(DFTModule, NoSpectraBeforeTheFirstStepAndPrepareStartsFromSilence)
{
    trackertest::TrackerAPI api;
    auto dft = std::make_unique<DFTModule>(api);
    SignalBlock block(256);
    trackertest::FillMono(block, trackertest::Sine(440.0, 0.5, 48000.0), 0, 256);
    dft->ProcessAudioFrame(block, nullptr);
    EXPECT_EQ(dft->spectra, nullptr) << "an unprepared front end analyses nothing";

    dft->Prepare(false, 48000, 128);
    EXPECT_EQ(dft->spectra, nullptr);
    // Sixteen hops of 256 samples make 4096, just enough to fill the longest window.
    for (int h = 0; h < 16; ++h)
        dft->ProcessAudioFrame(block, nullptr);
    ASSERT_NE(dft->spectra, nullptr);
    const float* before = dft->spectra->bins[0];
    const float peak = before[PeakBin(before)];
    EXPECT_GT(dft->level, -20.0f);

    // A new Prepare leaves the running hop's spectra alone ...
    dft->Prepare(false, 44100, 128);
    // Both the address and the contents must hold, since a reader may still be using the spectra
    // of the last step.
    EXPECT_EQ(dft->spectra->bins[0], before);
    EXPECT_EQ(before[PeakBin(before)], peak);
    EXPECT_EQ(dft->sampleRate, 48000.0);
    // ... and the next step starts from a silent history at the new rate.
    SignalBlock silence(256);
    silence.MakeCleared(SignalBlock::kMono);
    dft->ProcessAudioFrame(silence, nullptr);
    EXPECT_EQ(dft->sampleRate, 44100.0);
    EXPECT_EQ(dft->level, -100.0f);
}

TEST(DFTModule, PrepareWhileAnotherThreadAnalysesIsSafe)
{
    trackertest::TrackerAPI api;
    auto dft = std::make_unique<DFTModule>(api);
    dft->Prepare(false, 48000, 128);
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    // A plain bool is enough: only the analysing thread writes it, and it is read after the join.
    bool finite = true;
    std::thread analyser([&] {
        SignalBlock block(256);
        block.Reserve();
        int64_t position = 0;
        const Signal sine = trackertest::Sine(440.0, 0.5, 48000.0);
        while (!stop.load())
        {
            trackertest::FillMono(block, sine, position, 256);
            position += 256;
            dft->ProcessAudioFrame(block, nullptr);
            // The 440 Hz tone lies at bin 37.5 at 48000 Hz, so bin 37 carries real signal and not
            // just zeros.
            if (dft->spectra != nullptr)
                for (int s = 0; s < 3; ++s)
                    finite = finite && std::isfinite(dft->spectra->bins[s][37]);
            ++steps;
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        dft->Prepare(false, i % 2 == 0 ? 44100 : 48000, 128);
        const int seen = steps.load();
        // At least one step on every prepared rate, however late a loaded
        // machine runs the analyser.
        trackertest::WaitFor([&] { return steps.load() > seen; });
    }
    // The analyser may be between its step count and its stop check: one
    // step more ends a run that kept going through every prepare.
    trackertest::WaitFor([&] { return steps.load() > 200; });
    stop.store(true);
    analyser.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(steps.load(), 200);
}

TEST(DFTModule, AnalysisStepAllocatesNothing)
{
    // Two hops run before counting, so work done only on the first step stays out of the count.
    FedFrontEnd front(48000, trackertest::Sine(220.0, 0.3, 48000.0), 2);
    SignalBlock& block = front.block;
    int64_t allocations = 0;
    {
        tonvik::test::ScopedAllocationCount count;
        for (int h = 0; h < 32; ++h)
            front.dft->ProcessAudioFrame(block, nullptr);
        // The count is taken out of the scope before the check, so nothing the check allocates can
        // be included.
        allocations = count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
}
