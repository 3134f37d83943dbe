// The three hard clippers of the overdrive: their functions and
// anti-derivatives, what they make of constant and small inputs, their reset
// and empty blocks; and, with numpy as the judge, how strongly each lets a
// hard-driven 5 kHz sine alias at 44.1 kHz.
#include "effects/overdrive/HardClip.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<BaseNL> MakeClipper(int kind)
{
    switch (kind)
    {
        case 0: return std::make_unique<HardClip<StandardNL>>();
        case 1: return std::make_unique<HardClip<ADAA1>>();
        default: return std::make_unique<HardClip<ADAA2>>();
    }
}

std::vector<float> Clipped(BaseNL& clipper, std::vector<float> x)
{
    clipper.ProcessBlock(x.data(), static_cast<int>(x.size()));
    return x;
}
} // namespace

TEST(HardClip, FunctionAndAntiDerivativesMeetAtTheKnees)
{
    HardClip<ADAA2> clip;
    struct Case
    {
        double x, f, f1, f2;
    };
    const Case cases[] = {
        {-3.0, -1.0, 2.5, -(4.5 + 1.0 / 6.0) + 1.5},
        {-1.0, -1.0, 0.5, -1.0 / 6.0},
        {-0.5, -0.5, 0.125, -0.125 / 6.0},
        {0.0, 0.0, 0.0, 0.0},
        {0.5, 0.5, 0.125, 0.125 / 6.0},
        {1.0, 1.0, 0.5, 1.0 / 6.0},
        {3.0, 1.0, 2.5, 4.5 + 1.0 / 6.0 - 1.5},
    };
    for (const Case& c : cases)
    {
        EXPECT_DOUBLE_EQ(clip.Clip(c.x), c.f) << c.x;
        EXPECT_DOUBLE_EQ(clip.F1(c.x), c.f1) << c.x;
        EXPECT_NEAR(clip.F2(c.x), c.f2, 1e-15) << c.x;
    }
    // F2' = F1 and F1' = f just outside the knees.
    for (const double x : {-2.0, -1.001, 1.001, 2.0})
    {
        const double h = 1e-6;
        EXPECT_NEAR((clip.F2(x + h) - clip.F2(x - h)) / (2 * h), clip.F1(x), 1e-6) << x;
        EXPECT_NEAR((clip.F1(x + h) - clip.F1(x - h)) / (2 * h), clip.Clip(x), 1e-6) << x;
    }
}

// A constant 3 after a reset: plain at once, first order from the second
// sample (F1(3) / 3 first), second order from the third.
TEST(HardClip, AConstantAboveTheKneeReachesOneAfterTheSchemesDelay)
{
    struct Case
    {
        int kind;
        std::vector<float> expected;
    };
    const double adaa2First = (2.0 / 3.0) * ((4.5 + 1.0 / 6.0 - 1.5) / 3.0);
    const double adaa2Second = (2.0 / 3.0) * (2.5 - (4.5 + 1.0 / 6.0 - 1.5) / 3.0);
    const Case cases[] = {
        {0, {1.0f, 1.0f, 1.0f, 1.0f}},
        {1, {static_cast<float>(2.5 / 3.0), 1.0f, 1.0f, 1.0f}},
        {2, {static_cast<float>(adaa2First), static_cast<float>(adaa2Second), 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        auto clipper = MakeClipper(c.kind);
        clipper->Reset(88200.0, 256);
        const std::vector<float> y = Clipped(*clipper, {3.0f, 3.0f, 3.0f, 3.0f});
        for (size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(y[i], c.expected[i], 1e-6f) << "kind " << c.kind << ", sample " << i;
    }
    EXPECT_NEAR(2.5 / 3.0, 0.8333333, 1e-6);
}

// Inside the knees: the plain clip passes, the first order gives the mean of
// the current and the previous input (a half-sample delay), the second order
// a one-sample delay of a straight line.
TEST(HardClip, InsideTheKneesTheSchemesOnlyDelay)
{
    std::vector<float> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.9f * std::sin(0.21f * static_cast<float>(i));
    auto plain = MakeClipper(0);
    auto first = MakeClipper(1);
    const std::vector<float> p = Clipped(*plain, x);
    const std::vector<float> f = Clipped(*first, x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_FLOAT_EQ(p[i], x[i]) << i;
        const float previous = i == 0 ? 0.0f : x[i - 1];
        EXPECT_NEAR(f[i], 0.5f * (x[i] + previous), 1e-6f) << i;
    }
    std::vector<float> ramp(32);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -0.8f + 0.05f * static_cast<float>(i);
    auto second = MakeClipper(2);
    std::vector<float> head(ramp.begin(), ramp.begin() + 2);
    second->ProcessBlock(head.data(), 2); // two samples to fill its history
    std::vector<float> tail(ramp.begin() + 2, ramp.end());
    const std::vector<float> s = Clipped(*second, tail);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(s[i], ramp[i + 1], 1e-5f) << i;
}

// A reset forgets the history; a count of 0 or below changes nothing; the
// history carries over from one block to the next.
TEST(HardClip, ResetForgetsEmptyBlocksKeepAndBlocksJoin)
{
    std::vector<float> x(40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 2.5f * std::sin(0.7f * static_cast<float>(i));
    for (int kind = 0; kind < 3; ++kind)
    {
        auto whole = MakeClipper(kind);
        const std::vector<float> once = Clipped(*whole, x);

        auto split = MakeClipper(kind);
        std::vector<float> y = x;
        split->ProcessBlock(y.data(), 13);
        std::vector<float> untouched = {7.0f, -7.0f};
        split->ProcessBlock(untouched.data(), 0);
        split->ProcessBlock(untouched.data(), -3);
        EXPECT_EQ(untouched, (std::vector<float>{7.0f, -7.0f})) << kind;
        split->ProcessBlock(y.data() + 13, static_cast<int>(y.size()) - 13);
        EXPECT_EQ(y, once) << kind;

        // After a reset the same input gives the same output again.
        split->Reset(44100.0, 128);
        EXPECT_EQ(Clipped(*split, x), once) << kind;
    }
}

TEST(HardClip, BlocksAllocateNothing)
{
    std::vector<float> x(512, 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 4.0f * std::sin(0.05f * static_cast<float>(i));
    auto a = MakeClipper(0), b = MakeClipper(1), c = MakeClipper(2);
    tonvik::test::ScopedAllocationCount count;
    for (BaseNL* clipper : {a.get(), b.get(), c.get()})
    {
        clipper->Reset(88200.0, 256);
        clipper->ProcessBlock(x.data(), static_cast<int>(x.size()));
    }
    EXPECT_EQ(count.Allocations(), 0);
}

// numpy's spectrum of one second of a 5 kHz full-scale sine driven 8 times
// into each clipper at 44.1 kHz: every component that is not DC or a
// harmonic of 5 kHz below the Nyquist frequency is an alias. The strongest
// alias must fall from the plain clip to the first order and again to the
// second.
TEST(HardClip, EachSchemeOrderLowersTheStrongestAlias)
{
    constexpr int kRate = 44100;
    constexpr double kDrive = 8.0;
    const juce::File folder = juce::File::createTempFile("tonvik-hardclip-alias");
    ASSERT_TRUE(folder.createDirectory());
    juce::StringArray arguments{"/usr/bin/python3", folder.getChildFile("alias.py").getFullPathName()};
    for (int kind = 0; kind < 3; ++kind)
    {
        // Half a second to settle, then exactly one second measured.
        std::vector<float> x(static_cast<size_t>(kRate + kRate / 2));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(kDrive * std::sin(2.0 * M_PI * 5000.0 * static_cast<double>(i) / kRate));
        auto clipper = MakeClipper(kind);
        clipper->Reset(kRate, 256);
        for (size_t at = 0; at < x.size(); at += 256)
            clipper->ProcessBlock(x.data() + at, static_cast<int>(std::min<size_t>(256, x.size() - at)));
        const juce::File out = folder.getChildFile("kind" + juce::String(kind) + ".f32");
        ASSERT_TRUE(out.replaceWithData(x.data() + kRate / 2, static_cast<size_t>(kRate) * sizeof(float)));
        arguments.add(out.getFullPathName());
    }
    folder.getChildFile("alias.py")
        .replaceWithText("import sys\n"
                         "import numpy as np\n"
                         "rate, f0 = 44100, 5000\n"
                         "for path in sys.argv[1:]:\n"
                         "    x = np.fromfile(path, dtype=np.float32).astype(np.float64)\n"
                         "    w = np.blackman(len(x))\n"
                         "    s = np.abs(np.fft.rfft(x * w)) / (np.sum(w) / 2)\n"
                         "    f = np.fft.rfftfreq(len(x), 1.0 / rate)\n"
                         "    keep = np.ones(len(s), dtype=bool)\n"
                         "    for h in [0] + [k * f0 for k in range(1, int(rate / 2 // f0) + 1)]:\n"
                         "        keep &= np.abs(f - h) > 10\n"
                         "    fundamental = s[np.argmin(np.abs(f - f0))]\n"
                         "    print(20 * np.log10(np.max(s[keep]) / fundamental), 20 * np.log10(fundamental))\n");
    juce::ChildProcess python;
    ASSERT_TRUE(python.start(arguments));
    std::istringstream text(python.readAllProcessOutput().toStdString());
    python.waitForProcessToFinish(60000);
    folder.deleteRecursively();
    std::vector<double> alias, fundamental;
    for (double a, f; text >> a >> f;)
    {
        alias.push_back(a);
        fundamental.push_back(f);
    }
    ASSERT_EQ(alias.size(), 3u) << "numpy gave no measurement";
    for (int kind = 0; kind < 3; ++kind)
    {
        // A hard-clipped sine of this drive is nearly a square wave: its
        // fundamental is 4 / pi.
        EXPECT_NEAR(fundamental[kind], 20 * std::log10(4.0 / M_PI), 1.5) << kind;
        RecordProperty("alias_db_kind" + std::to_string(kind), std::to_string(alias[kind]));
        std::printf("strongest alias, clipper kind %d: %.1f dB below the fundamental\n", kind, -alias[kind]);
    }
    EXPECT_LT(alias[1], alias[0] - 3.0);
    EXPECT_LT(alias[2], alias[1] - 3.0);
}
