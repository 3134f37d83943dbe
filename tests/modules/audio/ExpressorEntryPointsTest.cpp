// The compiled expressor entry points: value texts through
// FormatParameterText, names, programs and clamping; the gate threshold,
// the low-passes' -3 dB points, the complementary band split and the fast
// power; equal harmonic weights and the -50 dB gate with defaults; the
// "Flat / dry" program's straight path; and a voice that starts silent.
#include "framework/FormatParameterText.h"
#include "modules/audio/ExpressorEntryPoints.h"
#include "modules/audio/ExpressorFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using namespace Expressor;

// Drives the expressor through free functions whose parameters, filters and gates live in state
// shared by the whole process. Tests that depend on that state call Fresh, which prepares,
// constructs and recomputes in that order, so that values left by an earlier test do not leak in.
// Set then changes one parameter, ProcessVoice mixes the eight harmonics of a note into the first
// slot, and ProcessTransient takes the two-band signal sample by sample. Results come back through
// CurrentDerived, Gates, NoteState and the meter values, while the filters and the fast power are
// compared with closed formulas.
std::string Text(int i)
{
    return FormatParameterText(&GetParameterText, &GetParameterValue, i);
}

// Prepare gets the addresses of these and writes its own times into the two integers, so they
// start at values other than the 10 and 50 expected afterwards. Namespace scope keeps the
// addresses valid after Fresh returns.
int32_t attackMs = 7, releaseMs = 100;
double quality = 10.0;

// Prepared at 44.1 kHz with every parameter at its default.
void Fresh()
{
    // Prepare overwrites both times, so without this reset a second Fresh would start from 10 and
    // 50, and the check on those times could pass on leftovers.
    attackMs = 7;
    releaseMs = 100;
    Expressor::Prepare(0, 44100, 8, &attackMs, &releaseMs, &quality);
    Construct();
    RecomputeIfChanged();
}

void Set(int i, double v)
{
    SetParameterValue(i, v);
    // Tests read derived values straight after a change, with no processing call in between, so
    // they are brought up to date here.
    RecomputeIfChanged();
}

// |H| of a second-order section at hz.
double Magnitude(const double c[5], double hz, double rate)
{
    // z1 is a delay of one sample at hz. The array holds the three feed-forward and then the two
    // feedback coefficients, scaled so that the leading feedback term is 1; at 0 Hz z1 is 1 and
    // the result is the plain ratio of the sums.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2));
}

// The fast power's bit formula written out.
double BitFormula(double x, double p)
{
    int64_t bits = 0;
    // memcpy reads the bit pattern without breaking the aliasing rules that a pointer cast would
    // violate.
    std::memcpy(&bits, &x, 8);
    const int32_t high = int32_t(uint32_t(uint64_t(bits) >> 32));
    // The high word holds the exponent and top mantissa bits, so it grows roughly like log2(x),
    // and scaling its distance from the constant by p approximates a power. For x = 2 and p = 0.5
    // the word 1073741824 becomes 1073187135, which reads back as about 1.471 where the exact root
    // is 1.414. For x = 0 and p = -1 the value is 2145264894, which still fits 31 bits and gives a
    // finite number.
    const int64_t value = int64_t(p * (double(high) - 1072632447.0) + 1072632447.0);
    const uint64_t out = uint64_t(uint32_t(value)) << 32;
    double result = 0.0;
    std::memcpy(&result, &out, 8);
    return result;
}

// One sample of the transient path's test input: a 40 Hz tone in the low
// band and a 1 kHz tone in the high band.
double TwoBands(int n, double lowAmplitude, double highAmplitude)
{
    // The phase comes from n alone, so calls with consecutive n continue both tones, and a loop
    // that restarts at 0 restarts them. The rate is fixed to the one Fresh prepares.
    return lowAmplitude * std::sin(2.0 * M_PI * 40.0 * n / 44100.0) +
           highAmplitude * std::sin(2.0 * M_PI * 1000.0 * n / 44100.0);
}
} // namespace

// Runs in a fresh process of its own, where nothing has prepared the entries.
TEST(ExpressorEntryPointsDeathTest, TheDecibelTextsReadZeroBeforePrepare)
{
    // The threadsafe style starts the test binary anew for the child. A plain fork would inherit
    // whatever earlier tests had already prepared in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit status: 0 stands for all three conditions holding, 1 for
    // at least one failing.
    EXPECT_EXIT(
        {
            Construct();
            const bool zero = !IsPrepared() && Text(kSubs) == "0 dB" && Text(kNoisegate) == "0dB";
            std::exit(zero ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ExpressorEntryPoints, ValueTexts)
{
    Fresh();
    struct Case
    {
        int parameter;
        double value;
        const char* text;
    };
    // Sustain and Dynamics show twice the distance from the middle: 0.2 is 0.3 below 0.5, hence
    // 60%. Attack shows the larger share, so 0.1 reads as 90% pluck. Plucktone spans 50 to 12800
    // Hz, a factor of 256, on an exponential scale, which puts 0.5 at 50 * 16 = 800 Hz. The middle
    // itself counts as "longer" for Sustain and as "pluck" for Attack.
    const Case cases[] = {
        {kSustain, 0.2, "60% shorter"}, {kSustain, 0.5, "0% longer"},      {kSustain, 0.9, "80% longer"},
        {kAttack, 0.5, "50% pluck"},    {kAttack, 0.8, "80% sustain"},     {kAttack, 0.1, "90% pluck"},
        {kDynamics, 0.3, "40% expand"}, {kDynamics, 0.75, "50% compress"}, {kEdge, 0.15, "15%"},
        {kPlucktone, 1.0, "12800Hz"},   {kPlucktone, 0.0, "50Hz"},         {kPlucktone, 0.5, "800Hz"},
        {kFirstWeight, 0.5, "50%"},     {kFirstWeight + 7, 1.0, "100%"},   {kSubs, 0.5, "-40 dB"},
        {kSubs, 1.0, "10 dB"},          {kNoisegate, 0.5, "-50dB"},        {kNoisegate, 0.0, "-100dB"},
    };
    for (const Case& c : cases)
    {
        Set(c.parameter, c.value);
        EXPECT_EQ(Text(c.parameter), c.text) << c.parameter << " at " << c.value;
    }
}

TEST(ExpressorEntryPoints, NamesProgramsAndClamping)
{
    Fresh();
    const char* names[] = {"Sustain", "Attack", "Dynamics", "Edge", "Plucktone", "1",    "2",        "3",
                           "4",       "5",      "6",        "7",    "8",         "Subs", "Noisegate"};
    for (int i = 0; i < 15; ++i)
        EXPECT_STREQ(GetParameterName(i), names[i]);
    // One past the last name and a negative index both give a null pointer, so callers must test
    // the result before using it as text.
    EXPECT_EQ(GetParameterName(15), nullptr);
    EXPECT_EQ(GetParameterName(-1), nullptr);

    ASSERT_EQ(GetNumPrograms(), 16);
    const char* programs[] = {"-- Select preset --",
                              "Flat / dry",
                              "Odd dynamic short",
                              "Even compressed long",
                              "Thin compressed long",
                              "Fat and edgy",
                              "Odd and edgy",
                              "Oboey",
                              "Clarinety",
                              "fluty bass",
                              "fluty alt",
                              "fluty soprano",
                              "dark organ",
                              "medium organ",
                              "bright organ",
                              "rock organ/guitar"};
    for (int p = 0; p < 16; ++p)
        EXPECT_STREQ(GetProgramName(p), programs[p]);
    EXPECT_EQ(GetProgramName(16), nullptr);
    EXPECT_EQ(GetEditorWidth(), 60);

    // Two values are moved off their defaults first, so that a program 0 that reset the parameters
    // would be noticed.
    Set(kSustain, 0.33);
    Set(kFirstWeight + 2, 0.25);
    double before[15];
    for (int i = 0; i < 15; ++i)
        before[i] = GetParameterValue(i);
    // Program 0 is the menu's prompt and not a preset: selecting it must leave the fifteen values
    // as they are.
    SetCurrentProgram(0);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(GetParameterValue(i), before[i]) << i;

    SetCurrentProgram(7);
    const double oboey[15] = {0.8, 1, 0.7, 0, 0.5, 0.5, 1, 1, 0, 0.5, 0.5, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(GetParameterValue(i), oboey[i]) << i;
    // Loading a program counts as a change, so this returns true, and the derived values checked
    // below belong to the new program only after it has run.
    EXPECT_TRUE(RecomputeIfChanged());
    EXPECT_DOUBLE_EQ(CurrentDerived().tonalWeight, 2.0);
    EXPECT_DOUBLE_EQ(CurrentDerived().plucktoneHz, 800.0);

    struct Clamp
    {
        double set, read;
    };
    // NaN fails every ordered comparison, so a clamp written with plain comparisons can let it
    // through; here it has to read as 0. In-range values come back exactly, without rounding.
    for (const Clamp c : {Clamp{1.7, 1.0}, Clamp{-0.2, 0.0}, Clamp{0.42, 0.42}, Clamp{NAN, 0.0}})
    {
        SetParameterValue(kEdge, c.set);
        EXPECT_EQ(GetParameterValue(kEdge), c.read) << c.set;
    }
}

TEST(ExpressorEntryPoints, PrepareSetsTheEffectsTimes)
{
    Fresh();
    EXPECT_EQ(attackMs, 10);
    EXPECT_EQ(releaseMs, 50);
    // A release of 50 ms at 44.1 kHz lasts 2205 samples, so a step of 1/2205 covers a range of 1
    // in that time.
    EXPECT_DOUBLE_EQ(CurrentDerived().releaseStep, 1.0 / (50.0 * 0.001 * 44100.0));
}

TEST(ExpressorEntryPoints, NoisegateOneClosesBothGatesAndZeroOpensThem)
{
    struct Case
    {
        double noisegate;
        double threshold;
        double gate; // both gates after 0.5 s of playing at -6 dB per band
    };
    // The threshold is 10 to the power of -5 * (1 - value): 1 gives 1.0, 0.5 gives about 0.00316
    // and 0 gives 0.00001. The tones peak at 0.5 in their bands, below the first threshold and
    // above the other two.
    for (const Case c : {Case{1.0, 1.0, 0.0}, Case{0.0, 1e-5, 1.0}, Case{0.5, std::pow(10.0, -2.5), 1.0}})
    {
        Fresh();
        Set(kNoisegate, c.noisegate);
        // The tolerance is relative because the thresholds span five decades.
        EXPECT_NEAR(CurrentDerived().gateThreshold, c.threshold, c.threshold * 1e-12) << c.noisegate;
        for (int n = 0; n < 22050; ++n)
            ProcessTransient(TwoBands(n, 0.5, 0.5), 0.0, 0.0);
        // Neither start value is a possible expectation, so a Gates call that wrote nothing would
        // fail the checks.
        double low = -1.0, high = -1.0;
        Gates(low, high);
        EXPECT_NEAR(low, c.gate, 1e-6) << c.noisegate;
        EXPECT_NEAR(high, c.gate, 1e-6) << c.noisegate;
    }
}

TEST(ExpressorEntryPoints, TheLowPassesHaveTheirMinus3DbPointsWhereTheyBelong)
{
    Fresh();
    const double root = 1.0 / std::sqrt(2.0);
    for (int note : {28, 40, 57, 69, 88})
    {
        double c[5];
        NoteLowPass(note, c);
        // Note 69 is 440 Hz under this formula and note 57 is 220 Hz, which puts the latter's
        // cutoff at 12 * 220 = 2640 Hz.
        const double f = 6.875 * std::pow(2.0, (note + 3) / 12.0);
        EXPECT_NEAR(Magnitude(c, 12.0 * f, 44100.0), root, 1e-6) << note;
        EXPECT_NEAR(Magnitude(c, 0.0, 44100.0), 1.0, 1e-9) << note;
        // An octave above its cutoff a second-order Butterworth low-pass is at about 1 / sqrt(17)
        // = 0.243. For note 88 that octave would lie at 31.6 kHz, so the probe is held just under
        // half the rate.
        EXPECT_LT(Magnitude(c, std::min(24.0 * f, 22000.0), 44100.0), 0.3) << note;
    }
    struct Case
    {
        double plucktone, hz;
    };
    for (const Case p : {Case{1.0, 12800.0}, Case{0.0, 50.0}, Case{0.5, 800.0}})
    {
        Set(kPlucktone, p.plucktone);
        double c[5];
        PlucktoneLowPass(c);
        EXPECT_NEAR(Magnitude(c, p.hz, 44100.0), root, 1e-6) << p.plucktone;
        // Two octaves below the cutoff the same curve is at about 0.998, well inside the
        // tolerance, which shows that the pass band is flat.
        EXPECT_NEAR(Magnitude(c, p.hz / 4.0, 44100.0), 1.0, 0.01) << p.plucktone;
    }
}

TEST(ExpressorEntryPoints, HighNoteLowPassesStayStable)
{
    // 12 x f of note 100 lies above half the rate: the filter is held below it.
    ButterworthLowPass filter;
    // Note 100 is about 2637 Hz, so the requested cutoff is about 31.6 kHz against a limit of
    // 22.05 kHz.
    const double f = 6.875 * std::pow(2.0, 103 / 12.0);
    filter.SetCutoff(12.0 * f, 44100.0);
    double peak = 0.0;
    // The input is a constant 0.25 plus an alternation of 0.75 at half the rate, so both ends of
    // the spectrum are excited. An unstable filter would grow far past the bound of 4 within one
    // second.
    for (int n = 0; n < 44100; ++n)
        peak = std::max(peak, std::fabs(filter.Process(n % 2 == 0 ? 1.0 : -0.5)));
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 4.0);
}

TEST(ExpressorEntryPoints, TheBandSplitIsComplementary)
{
    BandSplit split;
    split.Set(80.0, 44100.0);
    uint32_t state = 12345;
    double lowEnergy20 = 0.0, highEnergy20 = 0.0, lowEnergy2k = 0.0, highEnergy2k = 0.0;
    for (int n = 0; n < 44100; ++n)
    {
        // A linear congruential generator gives repeatable noise; unsigned overflow wraps by
        // definition. The low byte is dropped because the low bits of such a generator repeat
        // quickly, and the remaining 24 bits map to -0.5 up to just under 0.5.
        state = state * 1664525u + 1013904223u;
        const double x = double(state >> 8) / double(1 << 24) - 0.5;
        double low = 0.0, high = 0.0;
        split.Process(x, low, high);
        // The sum has to match at each sample, the first ones included, so no settling time is
        // skipped here.
        ASSERT_NEAR(low + high, x, 1e-15) << n;
    }
    // And it really splits: a 20 Hz tone lies low, a 2 kHz tone high.
    BandSplit a, b;
    // Each tone gets its own splitter, because the filters carry state from sample to sample and
    // would mix the two signals.
    a.Set(80.0, 44100.0);
    b.Set(80.0, 44100.0);
    for (int n = 0; n < 44100; ++n)
    {
        double low = 0.0, high = 0.0;
        a.Process(std::sin(2.0 * M_PI * 20.0 * n / 44100.0), low, high);
        // The first half second is left out so that the start-up transient does not count towards
        // the energies.
        if (n > 22050)
        {
            lowEnergy20 += low * low;
            highEnergy20 += high * high;
        }
        b.Process(std::sin(2.0 * M_PI * 2000.0 * n / 44100.0), low, high);
        if (n > 22050)
        {
            lowEnergy2k += low * low;
            highEnergy2k += high * high;
        }
    }
    EXPECT_GT(lowEnergy20, 10.0 * highEnergy20);
    EXPECT_GT(highEnergy2k, 10.0 * lowEnergy2k);
}

TEST(ExpressorEntryPoints, TheFastPowerIsItsBitFormula)
{
    const double xs[] = {0.0, 1e-6, 0.001, 0.0316, 0.4, 0.5, 1.0, 1.5, 2.0, 7.25, 100.0, 1e6};
    const double ps[] = {-1.0, -0.6, -0.2, 0.0, 0.3, 0.5, 1.0};
    for (double x : xs)
        for (double p : ps)
        {
            // The match is bit for bit: the approximation is part of the sound, and a more
            // accurate power would fail here.
            EXPECT_EQ(FastPower(x, p), BitFormula(x, p)) << x << "^" << p;
            if (x > 0.0)
            {
                // The error is measured in octaves and its bound widens with p, because the error
                // made in reading x is scaled by p. Zero has no logarithm and is left out.
                EXPECT_NEAR(std::log2(FastPower(x, p)), std::log2(std::pow(x, p)), 0.1 + 0.1 * std::fabs(p)) << x;
            }
        }
    EXPECT_EQ(FastPower(0.0, 1.0), 0.0);
}

TEST(ExpressorEntryPoints, DefaultsGiveEveryHarmonicTheSameWeightAndGateAtMinus50Db)
{
    Fresh();
    const double envelopes[8] = {0.2, 0.1, 0.05, 0.05, 0.02, 0.02, 0.01, 0.01};
    double first = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        double harmonics[8] = {};
        harmonics[k] = 0.25;
        // The second argument is 1 when a note starts and 2 on its following samples. Restarting
        // for each harmonic, with the same envelopes, leaves the position of the 0.25 as the sole
        // difference between runs.
        ProcessVoice(57, 1, harmonics, envelopes);
        // The mix replaces the first harmonic and the other seven slots are cleared, so callers
        // must not expect their input to survive.
        for (int j = 1; j < 8; ++j)
            EXPECT_EQ(harmonics[j], 0.0);
        if (k == 0)
            first = harmonics[0];
        EXPECT_DOUBLE_EQ(harmonics[0], first) << "harmonic " << k + 1;
    }
    // Equal weights of zero would also satisfy the comparison above.
    EXPECT_GT(first, 0.0);

    EXPECT_NEAR(20.0 * std::log10(CurrentDerived().gateThreshold), -50.0, 1e-9);
    struct Case
    {
        double db;
        bool open;
    };
    for (const Case c : {Case{-40.0, true}, Case{-60.0, false}})
    {
        Fresh();
        // The two levels are 0.01 and 0.001, on either side of the default threshold of about
        // 0.00316. The low band stays silent, so the high gate alone decides the output.
        const double a = std::pow(10.0, c.db / 20.0);
        double out = 0.0;
        for (int n = 0; n < 44100; ++n)
        {
            const double y = ProcessTransient(TwoBands(n, 0.0, a), 0.0, 0.0);
            // Peaks count only after half a second, once the gate has had time to move to its
            // final position.
            if (n > 22050)
                out = std::max(out, std::fabs(y));
        }
        double low = 0.0, high = 0.0;
        Gates(low, high);
        EXPECT_NEAR(high, c.open ? 1.0 : 0.0, 1e-6) << c.db;
        if (c.open)
        {
            EXPECT_GT(out, 0.1 * a) << c.db;
        }
        else
        {
            // A closed gate yields exact zeros and not just a very small residue.
            EXPECT_EQ(out, 0.0) << c.db;
        }
    }
}

TEST(ExpressorEntryPoints, FlatDryNeitherClipsNorLowPasses)
{
    const double envelopes[8] = {0.02, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
    // Program 1 against program 5 ("Fat and edgy", Edge 0.5).
    struct Case
    {
        int program;
        bool straight;
    };
    for (const Case c : {Case{1, true}, Case{5, false}})
    {
        Fresh();
        SetCurrentProgram(c.program);
        RecomputeIfChanged();
        // Far above the note's level: the edge path limits it, the flat path scales it.
        double small[8] = {0.01}, large[8] = {5.0};
        // Both calls start the note anew, so the loud sample is not shaped by the quiet one. A
        // linear path turns the input ratio 5.0 / 0.01 into an output ratio of 500.
        ProcessVoice(60, 1, small, envelopes);
        ProcessVoice(60, 1, large, envelopes);
        if (c.straight)
        {
            EXPECT_NEAR(large[0] / small[0], 500.0, 1e-9);
        }
        else
        {
            EXPECT_LT(std::fabs(large[0] / small[0]), 100.0);
        }

        // A harmonic at half the rate passes the flat path sample for sample.
        double gain = 0.0;
        bool proportional = true;
        double last = 0.0;
        for (int n = 0; n < 200; ++n)
        {
            double h[8] = {n % 2 == 0 ? 0.01 : -0.01};
            ProcessVoice(60, 2, h, envelopes);
            // The first output fixes the gain that the remaining samples must follow. A low-pass
            // would weaken this fastest possible alternation and break the proportion.
            if (n == 0)
                gain = h[0] / 0.01;
            proportional = proportional && std::fabs(h[0] - gain * (n % 2 == 0 ? 0.01 : -0.01)) <= 1e-15;
            last = h[0];
        }
        EXPECT_EQ(proportional, c.straight) << c.program;
        if (c.straight)
        {
            // Pure silence is proportional too, with a gain of 0, so the last sample must be
            // non-zero.
            EXPECT_NE(last, 0.0);
        }
    }
}

TEST(ExpressorEntryPoints, AVoiceThatStartsSilentStaysFinite)
{
    for (double sustain : {0.0, 0.2, 0.5, 1.0})
    {
        Fresh();
        Set(kSustain, sustain);
        Set(kEdge, 0.4);
        const double silent[8] = {};
        double h[8] = {};
        // The note starts with no level to measure. Since the normalisation is a quotient over the
        // peak reference, a reference of zero would make it infinite.
        ProcessVoice(45, 1, h, silent);
        EXPECT_TRUE(std::isfinite(h[0])) << sustain;
        EXPECT_TRUE(std::isfinite(NoteState(45).normalisation)) << sustain;
        for (int n = 0; n < 100; ++n)
        {
            double quiet[8] = {};
            // Silence continues without a new start, so a NaN stored in recursive state would stay
            // there and reach the sounding samples below.
            ProcessVoice(45, 2, quiet, silent);
            ASSERT_TRUE(std::isfinite(quiet[0])) << sustain << " " << n;
        }
        // Then the note sounds: its output is a number, not a leftover NaN.
        const double sounding[8] = {0.3, 0.1, 0.05, 0.02, 0.01, 0.01, 0.01, 0.01};
        for (int n = 0; n < 100; ++n)
        {
            double played[8] = {0.2 * std::sin(0.1 * n), 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
            ProcessVoice(45, 2, played, sounding);
            ASSERT_TRUE(std::isfinite(played[0])) << sustain << " " << n;
        }
        // Once the note has sounded, the normalisation is again exactly 1.1 over the measured peak
        // reference, with no trace of the silent start.
        EXPECT_NEAR(NoteState(45).normalisation, 1.1 / NoteState(45).peakReference, 1e-12);
    }
}

TEST(ExpressorEntryPoints, LevelMetersShowTheLastWindowsPeaksUpTo099)
{
    Fresh();
    for (int i = kFirstMeter; i < kFirstMeter + kMeters; ++i)
        EXPECT_EQ(GetParameterValue(i), 0.0) << i;
    // With the gate at its lowest threshold the transient path stays open, so its meter has a
    // signal to show.
    Set(kNoisegate, 0.0);
    const double loud[8] = {2.0, 0.5, 0.25, 0.1, 0.1, 0.1, 0.1, 0.1};
    for (int n = 0; n < 4410; ++n)
    {
        double h[8] = {0.1};
        ProcessVoice(50, n == 0 ? 1 : 2, h, loud);
        ProcessTransient(TwoBands(n, 0.5, 0.5), 0.0, 0.0);
    }
    // A level of 2.0 is capped, while the 0.5 of the second harmonic below is shown as it is.
    EXPECT_DOUBLE_EQ(GetParameterValue(kFirstMeter), 0.99); // harmonic 1 at 2.0
    EXPECT_NEAR(GetParameterValue(kFirstMeter + 1), 0.5, 1e-9);
    EXPECT_GT(GetParameterValue(kFirstMeter + 9), 0.0); // the high band's output
    EXPECT_LE(GetParameterValue(kFirstMeter + 9), 0.99);
    // The index after the last meter reads as 0.
    EXPECT_EQ(GetParameterValue(kFirstMeter + kMeters), 0.0);
}
