// The partial resynthesis against a numpy computation of its formulas (run
// by Debian's python3 on frames written here), and its edge cases: the
// unwrapping ties, partial 0, low and missing frequencies, the pitch factor's
// ramp, silence after sound, and a huge phase.
#include "modules/audio/ResynthesizePartials.h"
#include "tests/support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float kTwoPi = 6.2831855f;

struct Frame
{
    float pitch = 1.0f;
    SignalBlock::SplitArea split{};
};

std::vector<float> Resynthesize(const std::vector<Frame>& frames)
{
    ResynthesisState state;
    std::vector<float> out;
    float block[256];
    for (const Frame& f : frames)
    {
        ResynthesizePartials(f.split, f.pitch, state, block);
        out.insert(out.end(), block, block + 256);
    }
    return out;
}

// The same frames through the numpy reference.
std::vector<float> RunReference(const std::vector<Frame>& frames)
{
    const juce::File in = juce::File::createTempFile("frames.bin");
    const juce::File out = juce::File::createTempFile("samples.bin");
    {
        juce::FileOutputStream stream(in);
        EXPECT_TRUE(stream.openedOk());
        stream.writeInt(static_cast<int>(frames.size()));
        for (const Frame& f : frames)
        {
            stream.writeFloat(f.pitch);
            for (int p = 0; p < 3; ++p)
                stream.write(f.split.part[p], sizeof(f.split.part[p]));
        }
    }
    const std::string script =
        std::string(TONVIK_SOURCE_DIR) + "/tests/modules/audio/fixtures/resynthesize_partials.py";
    const std::string command = "/usr/bin/python3 \"" + script + "\" \"" + in.getFullPathName().toStdString() +
                                "\" \"" + out.getFullPathName().toStdString() + "\" 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    juce::MemoryBlock bytes;
    out.loadFileAsData(bytes);
    std::vector<float> samples(bytes.getSize() / sizeof(float));
    std::memcpy(samples.data(), bytes.getData(), samples.size() * sizeof(float));
    in.deleteFile();
    out.deleteFile();
    return samples;
}

// One sounding partial j: frequency, phase, magnitude.
Frame Single(int j, float hz, float phase, float magnitude, float pitch = 1.0f)
{
    Frame f;
    f.pitch = pitch;
    f.split.part[0][j] = hz;
    f.split.part[1][j] = phase;
    f.split.part[2][j] = magnitude;
    return f;
}

TEST(ResynthesizePartials, MatchesANumpyComputationOfItsFormulas)
{
    std::mt19937 random(92);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Frame> frames;
    const float pitches[] = {1.0f, 1.0f, 2.0f, 0.5f, 1.0f, 1.5f, 1.0f};
    for (float pitch : pitches)
    {
        Frame f;
        f.pitch = pitch;
        for (int j = 0; j < 256; ++j)
        {
            f.split.part[0][j] = 172.265625f * float(j) * (0.9f + 0.2f * unit(random));
            f.split.part[1][j] = (unit(random) - 0.5f) * 4.0f * kTwoPi;
            // Some partials silent, to re-lock their oscillators.
            f.split.part[2][j] = unit(random) < 0.2f ? 0.0f : 0.05f * unit(random);
        }
        frames.push_back(f);
    }
    frames.push_back(Frame{}); // all silent after sound
    const std::vector<float> ours = Resynthesize(frames);
    const std::vector<float> reference = RunReference(frames);
    ASSERT_EQ(reference.size(), ours.size());
    double largest = 0.0;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        ASSERT_NEAR(ours[i], reference[i], 2e-5) << "frame " << i / 256 << " sample " << i % 256;
        largest = std::fmax(largest, std::fabs(ours[i]));
    }
    EXPECT_GT(largest, 0.1); // the frames did sound
}

TEST(ResynthesizePartials, UnwrappingTiesStayAndLowFrequenciesCountAsOneHertz)
{
    // One turn per hop: an advance of 0 is taken as a whole turn.
    EXPECT_EQ(UnwrapPhaseAdvance(0.0f, 172.265625f), kTwoPi);
    // Half a turn per hop: 0 and a turn lie equally far; 0 stays.
    EXPECT_EQ(UnwrapPhaseAdvance(0.0f, 86.1328125f), 0.0f);
    // Three turns and a bit.
    EXPECT_NEAR(UnwrapPhaseAdvance(0.5f, 3.0f * 172.265625f + 10.0f), 0.5 + 3.0 * 6.283185307179586, 1e-5);
    EXPECT_NEAR(UnwrapPhaseAdvance(0.5f + 2.0f * kTwoPi, 172.265625f), 0.5 + 6.283185307179586, 1e-5);
    // At or below 1 Hz, and for a missing frequency, the expected advance is a
    // 1 Hz tone's (0.0365 rad): an advance of 6.2 lies nearer it as -0.083.
    for (float hz : {1.0f, 0.5f, 0.0f, -40.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_NEAR(UnwrapPhaseAdvance(6.2f, hz), 6.2 - 6.283185307179586, 1e-6) << hz;
}

TEST(ResynthesizePartials, BinZeroNeverSounds)
{
    std::vector<Frame> frames{Single(0, 440.0f, 1.0f, 1.0f), Single(0, 440.0f, 2.0f, 1.0f, 2.0f)};
    for (float s : Resynthesize(frames))
        ASSERT_EQ(s, 0.0f);
}

TEST(ResynthesizePartials, PitchFactorTwoEndsTheRampAtTwiceTheStep)
{
    // A partial at a whole number of turns per hop (advance 0 unwraps to k
    // turns, so its phase returns to 0 at the hop's end): the last sample's
    // cosine at pitch 2 is cos(2 x 255 / 256 x 2 pi x 2) and its amplitude
    // P + 2 (F - P).
    const int j = 3;                     // odd: +F, drawn as -A cos
    const float hz = 2.0f * 172.265625f; // two turns per hop
    ResynthesisState state;
    float out[256];
    ResynthesizePartials(Single(j, hz, 0.0f, 0.4f).split, 1.0f, state, out);
    EXPECT_FLOAT_EQ(state.previousAmplitude[j], 0.4f);
    // The first ramp at pitch 1 ends exactly at F.
    EXPECT_NEAR(out[255], -0.4 * std::cos(255.0 / 256.0 * 2.0 * 6.283185307179586), 1e-5);
    const float oscillator = state.oscillatorPhase[j];
    ResynthesizePartials(Single(j, hz, 0.0f, 0.1f).split, 2.0f, state, out);
    const double end = 0.4 + 2.0 * (0.1 - 0.4);
    const double phase = oscillator + 255.0 * (2.0 * 6.283185307179586 / 256.0 * 2.0);
    EXPECT_NEAR(out[255], -end * std::cos(phase), 1e-4);
    EXPECT_NEAR(out[0], -(0.4 + 2.0 * (0.1 - 0.4) / 256.0) * std::cos(oscillator), 1e-5);
}

TEST(ResynthesizePartials, SilenceAfterSoundRampsEveryPartialToZero)
{
    Frame sounding;
    for (int j = 1; j < 256; ++j)
    {
        sounding.split.part[0][j] = 100.0f + 30.0f * float(j);
        sounding.split.part[1][j] = 0.01f * float(j);
        sounding.split.part[2][j] = 0.002f;
    }
    ResynthesisState state;
    float out[256];
    ResynthesizePartials(sounding.split, 1.0f, state, out);
    const ResynthesisState before = state;
    Frame silent;
    ResynthesizePartials(silent.split, 1.0f, state, out);
    for (int j = 1; j < 256; ++j)
    {
        EXPECT_EQ(state.previousAmplitude[j], 0.0f) << j;
        EXPECT_EQ(state.previousPhase[j], 0.0f) << j;
    }
    // Each oscillator first re-locked to the last frame's phase: sample 0 is
    // the sum of the ramps' first steps at those phases.
    double first = 0.0;
    for (int j = 1; j < 256; ++j)
        first -= (before.previousAmplitude[j] * (1.0 - 1.0 / 256.0)) * std::cos(double(before.previousPhase[j]));
    EXPECT_NEAR(out[0], first, 1e-5);
    // The ramp ends at 0: the last sample is near silence, the next block silent.
    EXPECT_LT(std::fabs(out[255]), 0.02);
    ResynthesizePartials(silent.split, 1.0f, state, out);
    for (float s : out)
        ASSERT_EQ(s, 0.0f);
}

TEST(ResynthesizePartials, ANegativeAdvanceTurnsBackwardsUnwrappedAndAHugePhaseEnds)
{
    ResynthesisState state;
    float out[256];
    // A 1 Hz partial measured 0.3 rad behind: its oscillator falls and stays below 0.
    ResynthesizePartials(Single(5, 1.0f, -0.3f, 0.5f).split, 1.0f, state, out);
    EXPECT_FLOAT_EQ(state.oscillatorPhase[5], -0.3f);
    ResynthesizePartials(Single(5, 1.0f, -0.6f, 0.5f).split, 1.0f, state, out);
    EXPECT_FLOAT_EQ(state.oscillatorPhase[5], -0.6f);
    // A phase so large that a turn is below its float step still returns.
    ResynthesizePartials(Single(7, 1.0e12f, 3.0e9f, 0.5f).split, 1.0f, state, out);
    EXPECT_LE(state.oscillatorPhase[7], 6.2831855f);
}

TEST(ResynthesizePartials, AFrameAllocatesNothing)
{
    Frame f = Single(9, 500.0f, 1.0f, 0.2f);
    ResynthesisState state;
    float out[256];
    tonvik::test::ScopedAllocationCount count;
    for (int k = 0; k < 50; ++k)
        ResynthesizePartials(f.split, 1.0f + 0.01f * float(k), state, out);
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
