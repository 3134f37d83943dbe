// The spectrum analyser: band layout and window per rate, its eight
// parameters, and the analysis of real tones (peak band, linearity, phase),
// with the refusal of an oversized block.
#include "tests/support/AllocationCounter.h"

#include "core/OndrelFrame.h"
#include "tests/framework/ModuleTestSupport.h"
#include "trackers/analysis/DFTAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The 256 bands divide 0 to kTop into 255 equal steps, so neighbours lie 11025 / 255 = 43.235 Hz
// apart.
constexpr double kTop = 11025.0;
constexpr double kPi = 3.141592653589793;

// count samples of a sine at hz from sample `start` on.
std::vector<float> Sine(double hz, double rate, int start, int count, double amplitude = 0.5, double phase = 0.0)
{
    std::vector<float> s(static_cast<size_t>(count));
    // The angle counts from start + i and not from i, so blocks made with consecutive starts join
    // without a jump in phase.
    for (int i = 0; i < count; ++i)
        s[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * (start + i) / rate + phase));
    return s;
}

// Feeds blocks of 256 samples of a sine for `seconds`.
void FeedSine(DFTAnalyzer& analyser, OndrelFrame& frame, double hz, double rate, double seconds, double amplitude = 0.5,
              double phase = 0.0)
{
    // The cast drops a partial block: 0.25 s at 44100 Hz is 43.07 blocks, so 43 are fed. That is
    // 11008 samples, more than ten windows of 1020.
    const int blocks = static_cast<int>(seconds * rate / 256.0);
    for (int b = 0; b < blocks; ++b)
    {
        const std::vector<float> block = Sine(hz, rate, b * 256, 256, amplitude, phase);
        analyser.AnalyseSamples(256, block.data(), frame);
    }
}

// On a tie max_element returns the first maximum, so an all-zero table reads as band 0.
int PeakBand(const float* magnitudes)
{
    return static_cast<int>(std::max_element(magnitudes, magnitudes + DFTAnalyzer::kBands) - magnitudes);
}

// gtest builds a new fixture for each test, so every test starts with an unprepared analyser. The
// api member stands first because the analyser is constructed from it and must be destroyed before
// it.
struct Analyser : ::testing::Test
{
    moduletest::TestModuleAPI api;
    std::unique_ptr<DFTAnalyzer> analyser = std::make_unique<DFTAnalyzer>(api, kTop);
};
} // namespace

// The window is rate / (top / 255) samples, taken to single precision; the
// bands sit at i / 255 x top.
TEST_F(Analyser, PrepareLaysOutTheBandsAndOneWindowPerRate)
{
    struct Case
    {
        int rate;
        float window;
    };
    // For 44100 Hz the window is 44100 x 255 / 11025 = 1020 samples exactly; 48000 Hz gives the
    // fraction 1110.2041, which must not be rounded to whole samples.
    const Case cases[] = {{44100, 1020.0f}, {48000, 1110.2041f}, {88200, 2040.0f}, {96000, 2220.4082f}};
    EXPECT_FALSE(analyser->prepared.load());
    for (const Case& c : cases)
    {
        analyser->Prepare(c.rate, 128);
        EXPECT_TRUE(analyser->prepared.load());
        EXPECT_EQ(analyser->GetPreparedRate(), c.rate);
        EXPECT_FLOAT_EQ(analyser->GetWindowLength(), c.window) << c.rate;
        EXPECT_EQ(analyser->GetWindowLength(), static_cast<float>(c.rate / (kTop / 255.0))) << c.rate;
        ASSERT_NE(analyser->GetBank(), nullptr);
        EXPECT_EQ(analyser->GetBank()->GetBandCount(), 256);
        EXPECT_EQ(analyser->GetBank()->GetWindowLength(), 3);
    }
    // The loop passed 128 as the second argument. With 256 the window at 48000 Hz is the same, so
    // it depends on the rate alone.
    analyser->Prepare(48000, 256);
    EXPECT_NEAR(analyser->GetWindowLength(), 1110.2f, 0.01f);
    analyser->Prepare(44100, 256);
    const double* f = analyser->GetFrequencies();
    EXPECT_EQ(f[0], 0.0);
    EXPECT_NEAR(f[1], 43.235, 0.001); // spacing and bandwidth
    EXPECT_EQ(f[255], kTop);
    // The comparison is exact, so the expected value keeps this order of operations; multiplying
    // before dividing could round the last bit differently.
    for (int i = 0; i < DFTAnalyzer::kBands; ++i)
        EXPECT_EQ(f[i], i / 255.0 * kTop);
}

TEST_F(Analyser, DescribesItselfAsABuiltInEffect)
{
    EXPECT_EQ(analyser->GetName(), "DFTAnalyzer");
    juce::PluginDescription d;
    analyser->fillInPluginDescription(d);
    EXPECT_EQ(d.name, "DFTAnalyzer");
    EXPECT_EQ(d.descriptiveName, "");
    EXPECT_EQ(d.pluginFormatName, "Built-in");
    EXPECT_EQ(analyser->GetNumParameters(), 8);
    EXPECT_FALSE(analyser->acceptsMidi());
    EXPECT_FALSE(analyser->producesMidi());
}

// Names, defaults and storage: "PitchShift" and unknown indices hold nothing.
TEST_F(Analyser, EightNamedParametersWithPitchShiftHoldingNoValue)
{
    struct Case
    {
        int index;
        const char* name;
        double initial;
        bool holds;
    };
    // Indices 8 and -1 lie just outside the range on either side. The default of index 7 is
    // written 0.1f because the value is held in single precision and the double 0.1 would not
    // compare equal.
    const Case cases[] = {{0, "Transient", 1.0, true},
                          {1, "Sustain", 1.0, true},
                          {2, "Synth", 0.0, true},
                          {3, "Morph", 0.0, true},
                          {4, "Q", 1.0, true},
                          {5, "PitchShift", 0.0, false},
                          {6, "Vibrato Depth", 0.0, true},
                          {7, "Vibrato Freq", 0.1f, true},
                          {8, "?", 0.0, false},
                          {-1, "?", 0.0, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(analyser->GetParameterName(c.index), c.name) << c.index;
        EXPECT_EQ(analyser->GetParameterValue(c.index), c.initial) << c.index;
        // Every index is written, also those that hold nothing: these must ignore the write and
        // still read 0, while the others return 0.3 narrowed to float.
        analyser->SetParameterValue(c.index, 0.3);
        EXPECT_EQ(analyser->GetParameterValue(c.index), c.holds ? static_cast<double>(0.3f) : 0.0) << c.index;
    }
    juce::MemoryBlock values;
    analyser->GetParameterValues(values);
    // Eight floats take 32 bytes, and the text "Default" with its terminating zero takes 8 more,
    // 40 in all.
    ASSERT_EQ(values.getSize(), 8 * sizeof(float) + 8);
    const float* stored = static_cast<const float*>(values.getData());
    // Index 5 keeps its slot although it holds no value, so the parameters after it stay at their
    // own index in the stored block.
    EXPECT_EQ(stored[5], 0.0f);
    EXPECT_EQ(stored[7], 0.3f);
    EXPECT_STREQ(static_cast<const char*>(values.getData()) + 32, "Default");
}

// The value x 100, rounded half up.
TEST_F(Analyser, ParameterTextIsTheValueInHundredths)
{
    // The negative case fixes the direction of rounding: -30 + 0.5 = -29.5 must go down to -30,
    // where a cast towards zero would give -29.
    const std::pair<double, const char*> cases[] = {{1.0, "100"}, {0.1, "10"},  {0.0, "0"},
                                                    {0.25, "25"}, {2.0, "200"}, {-0.3, "-30"}};
    EXPECT_EQ(analyser->GetParameterText(7), "10"); // Vibrato Freq's default 0.1
    EXPECT_EQ(analyser->GetParameterText(0), "100");
    for (const auto& [value, text] : cases)
    {
        analyser->SetParameterValue(2, value);
        EXPECT_EQ(analyser->GetParameterText(2), text) << value;
    }
    EXPECT_EQ(analyser->GetParameterText(5), "0");
}

TEST_F(Analyser, ParameterGroupsFillColumnsInOrder)
{
    // -2 marks a column break, and a column takes 8 / columns parameters, rounded up. Three
    // columns hold 3, 3 and 2. Five columns take 2 each, so four are filled and the last break
    // stands before an empty fifth. Zero columns gives the same list as one.
    const std::pair<int, std::vector<int>> cases[] = {
        {3, {0, 1, 2, -2, 3, 4, 5, -2, 6, 7}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2, {0, 1, 2, 3, -2, 4, 5, 6, 7}},
        {5, {0, 1, -2, 2, 3, -2, 4, 5, -2, 6, 7, -2}},
        {8, {0, -2, 1, -2, 2, -2, 3, -2, 4, -2, 5, -2, 6, -2, 7}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [columns, expected] : cases)
    {
        std::vector<int> groups;
        analyser->GetParameterGroups(columns, groups);
        EXPECT_EQ(groups, expected) << columns << " columns";
    }
}

// A tone at a band's frequency peaks in that band, at every rate; the frame's
// context points at the analyser's tables.
TEST_F(Analyser, ToneLandsInItsBand)
{
    for (const int rate : {44100, 48000})
    {
        analyser->Prepare(rate, 256);
        // Each band lies at least three away from both ends of the table, so the reads at band - 3
        // and band + 3 below stay inside it.
        for (const int band : {10, 23, 57, 120, 200})
        {
            // Preparing again for each tone clears the bank, so the tone before it cannot add to
            // the magnitudes.
            analyser->Prepare(rate, 256);
            OndrelFrame frame;
            const double hz = band / 255.0 * kTop;
            FeedSine(*analyser, frame, hz, rate, 0.25);
            // Pointers are compared here, not values: the frame refers to the analyser's own
            // tables and holds no copy. The assertion is fatal because the pointer is read through
            // below.
            ASSERT_EQ(frame.settings.analysisMagnitudes, analyser->GetMagnitudes());
            EXPECT_EQ(frame.settings.analysisFrequencies, analyser->GetFrequencies());
            EXPECT_EQ(frame.settings.analysisPhases, analyser->GetPhases());
            EXPECT_EQ(frame.settings.analysisSpare, nullptr);
            const float* m = frame.settings.analysisMagnitudes;
            EXPECT_EQ(PeakBand(m), band) << hz << " Hz at " << rate;
            // Three bands away the band is far down (40 dB).
            EXPECT_LT(m[band + 3], m[band] * 0.01f) << hz << " Hz at " << rate;
            EXPECT_LT(m[band - 3], m[band] * 0.01f) << hz << " Hz at " << rate;
        }
    }
}

// Magnitudes scale with the input; a phase shift of the input turns every
// band's phase by the same angle.
TEST_F(Analyser, MagnitudeIsLinearAndPhaseFollowsTheInput)
{
    const double hz = 57 / 255.0 * kTop;
    const int band = 57;
    OndrelFrame frame;
    struct Result
    {
        float magnitude, phase;
    };
    // Each run prepares afresh and feeds the same number of samples, so all runs end at the same
    // point of the tone and their phases can be compared.
    const auto run = [&](double amplitude, double phase) {
        analyser->Prepare(44100, 256);
        FeedSine(*analyser, frame, hz, 44100.0, 0.2, amplitude, phase);
        // The two values are copied out because the next run writes to the same tables.
        return Result{analyser->GetMagnitudes()[band], analyser->GetPhases()[band]};
    };
    const Result base = run(0.25, 0.0);
    const Result doubled = run(0.5, 0.0);
    EXPECT_NEAR(doubled.magnitude / base.magnitude, 2.0, 1e-4);
    EXPECT_NEAR(doubled.phase, base.phase, 1e-4);
    for (const double shift : {0.5, 1.0, 2.5, -2.0})
    {
        const Result turned = run(0.25, shift);
        // Phases wrap at a full turn, so the plain difference can be off by 2 pi. With a base of
        // 2.0 and a shift of 2.5 the turned phase reads 4.5 - 2 pi = -1.78; the difference less
        // the shift is -6.28, which remainder brings back to 0.
        const double difference = std::remainder(static_cast<double>(turned.phase - base.phase) - shift, 2.0 * kPi);
        EXPECT_NEAR(difference, 0.0, 1e-3) << shift;
        EXPECT_NEAR(turned.magnitude, base.magnitude, base.magnitude * 1e-3) << shift;
    }
}

TEST_F(Analyser, AnalysingUnpreparedPreparesAt44100)
{
    OndrelFrame frame;
    const std::vector<float> block = Sine(1000.0, 44100.0, 0, 256);
    // The call passes no rate, so an unprepared analyser has to fall back on one of its own, and
    // this first block already fills the frame.
    analyser->AnalyseSamples(256, block.data(), frame);
    EXPECT_TRUE(analyser->prepared.load());
    EXPECT_EQ(analyser->GetPreparedRate(), 44100);
    EXPECT_EQ(analyser->GetWindowLength(), 1020.0f);
    EXPECT_NE(frame.settings.analysisMagnitudes, nullptr);
}

// More than 256 samples (or a negative count) is refused through the module
// API's assertion; the previous result and the frame stay as they were.
TEST_F(Analyser, OversizedBlockIsRefusedAndKeepsThePreviousResult)
{
    analyser->Prepare(44100, 256);
    OndrelFrame analysed;
    FeedSine(*analyser, analysed, 1000.0, 44100.0, 0.1);
    // The getters return the live tables, so the earlier result has to be copied before the
    // refused calls.
    const std::vector<float> before(analyser->GetMagnitudes(), analyser->GetMagnitudes() + DFTAnalyzer::kBands);
    const std::vector<float> phases(analyser->GetPhases(), analyser->GetPhases() + DFTAnalyzer::kBands);

    // Another pitch and a higher amplitude make sure that a block analysed by mistake would change
    // the tables. The vector has 300 samples, enough for the largest count tried.
    const std::vector<float> big = Sine(3000.0, 44100.0, 0, 300, 0.9);
    // 257 is the first count above the limit, and -1 must not pass merely because it is below 256.
    for (const int count : {300, 257, -1})
    {
        OndrelFrame fresh;
        const int asserts = api.failedAsserts;
        analyser->AnalyseSamples(count, big.data(), fresh);
        EXPECT_EQ(api.failedAsserts, asserts + 1) << count;
        EXPECT_EQ(fresh.settings.analysisMagnitudes, nullptr) << count;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), analyser->GetMagnitudes())) << count;
        EXPECT_TRUE(std::equal(phases.begin(), phases.end(), analyser->GetPhases())) << count;
    }
    // 256 is still taken.
    OndrelFrame taken;
    analyser->AnalyseSamples(256, big.data(), taken);
    // The three refusals in the loop account for all the assertions, so the block of 256 added
    // none.
    EXPECT_EQ(api.failedAsserts, 3);
    EXPECT_NE(taken.settings.analysisMagnitudes, nullptr);
}

// A new Prepare starts from silence.
TEST_F(Analyser, PrepareStartsAFreshBank)
{
    analyser->Prepare(44100, 256);
    OndrelFrame frame;
    FeedSine(*analyser, frame, 1000.0, 44100.0, 0.1);
    analyser->Prepare(44100, 256);
    // One block of 256 zeros is shorter than the window of 1020 samples, so any history kept from
    // the tone would still show. That is why the magnitudes must be exactly 0.
    const std::vector<float> silence(256, 0.0f);
    analyser->AnalyseSamples(256, silence.data(), frame);
    const float* m = analyser->GetMagnitudes();
    EXPECT_TRUE(std::all_of(m, m + DFTAnalyzer::kBands, [](float v) { return v == 0.0f; }));
}

TEST_F(Analyser, AnalysisAllocatesNothing)
{
    analyser->Prepare(48000, 256);
    OndrelFrame frame;
    // The input is built before the counter starts, so that its own allocation is not counted.
    const std::vector<float> block = Sine(440.0, 48000.0, 0, 256);
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 20; ++i)
        analyser->AnalyseSamples(256, block.data(), frame);
    EXPECT_EQ(count.Allocations(), 0);
}
