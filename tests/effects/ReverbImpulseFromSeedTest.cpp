#include "effects/convolution/CubicSpline.h"
#include "effects/convolution/ReverbImpulseFromSeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr uint64_t kDefaultSeed = 2751769258435193524ull; // bytes 7, 6, 5 = 38, 48, 63

bool SameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * size_t(a.getNumSamples())) != 0)
            return false;
    return true;
}

double Energy(const float* x, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += double(x[i]) * x[i];
    return e;
}
} // namespace

// Three knots (0, 0), (1, 1), (2, 0): the natural spline has second
// derivative -3 at the middle knot, so S(0.5) = 0.6875, and it continues as
// straight lines of slope 1.5 / -1.5 outside (zero curvature at both ends).
TEST(CubicSpline, NaturalSplineThroughThreeKnots)
{
    CubicSpline spline;
    spline.SetPoints({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0});
    EXPECT_DOUBLE_EQ(spline.Evaluate(0.0), 0.0);
    EXPECT_DOUBLE_EQ(spline.Evaluate(1.0), 1.0);
    EXPECT_NEAR(spline.Evaluate(2.0), 0.0, 1e-12);
    EXPECT_NEAR(spline.Evaluate(0.5), 0.6875, 1e-12);
    EXPECT_NEAR(spline.Evaluate(1.5), 0.6875, 1e-12);
    EXPECT_NEAR(spline.Evaluate(-1.0), -1.5, 1e-12);
    EXPECT_NEAR(spline.Evaluate(3.0), -1.5, 1e-12);
}

// Through uneven knots: passes every knot, is twice continuously
// differentiable at the inner knots, straight (second derivative 0) at the
// ends, and reproduces a straight line exactly.
TEST(CubicSpline, InterpolatesAndIsSmoothAtUnevenKnots)
{
    const std::vector<double> x{0.05, 0.13, 0.4, 0.41, 0.77, 1.0};
    const std::vector<double> y{1.0, 0.8, 0.55, 0.5, 0.1, 0.0};
    CubicSpline spline;
    spline.SetPoints(x, y);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(spline.Evaluate(x[i]), y[i], 1e-12) << i;
    const double h = 1e-5;
    const auto second = [&](double at, double side) {
        const double p = at + side * h;
        return (spline.Evaluate(p + h) - 2.0 * spline.Evaluate(p) + spline.Evaluate(p - h)) / (h * h);
    };
    const auto first = [&](double at, double side) {
        const double p = at + side * 2 * h;
        return (spline.Evaluate(p + h) - spline.Evaluate(p - h)) / (2 * h);
    };
    for (size_t i = 1; i + 1 < x.size(); ++i)
    {
        EXPECT_NEAR(first(x[i], -1), first(x[i], 1), 1e-2) << i;
        EXPECT_NEAR(second(x[i], -2), second(x[i], 2), 0.5) << i;
    }
    EXPECT_NEAR(second(x.front(), 2), 0.0, 0.5);
    EXPECT_NEAR(second(x.back(), -2), 0.0, 0.5);

    CubicSpline line;
    line.SetPoints(x, {0.1, 0.26, 0.8, 0.82, 1.54, 2.0}); // y = 2x
    for (double t = -0.2; t < 1.3; t += 0.01)
        EXPECT_NEAR(line.Evaluate(t), 2.0 * t, 1e-9) << t;
}

// Reflection 0: one spike of amplitude 1 at position random^10 x 0.25 + 0.005
// of the length, held with a decay of 0.993 per sample.
TEST(EarlyReflectionEnvelope, SingleReflectionHeldWithDecay)
{
    const int n = 4096;
    juce::Random generator(12345);
    juce::Random copy(12345);
    const double position = std::pow(copy.nextDouble(), 10.0) * 0.25 + double(0.005f);
    const int spike = int(std::floor(position * n + 0.5));
    juce::AudioBuffer<float> envelope(1, n);
    envelope.clear();
    EarlyReflectionEnvelope(generator, 0, 0.005f, 0.25f, envelope);
    const float* e = envelope.getReadPointer(0);
    for (int i = 0; i < spike; ++i)
        ASSERT_EQ(e[i], 0.0f) << i;
    EXPECT_EQ(e[spike], 1.0f);
    double level = 1.0;
    for (int i = spike + 1; i < n; ++i)
    {
        level *= 0.993;
        ASSERT_NEAR(e[i], level, 1e-6) << i;
    }
    // One draw was used: the generator goes on where the copy does.
    EXPECT_EQ(generator.nextInt64(), copy.nextInt64());
}

// Reflection 63 gives 11 spikes (10 + the first); every spike lies in the
// first 0.255 of the buffer and the envelope never rises except at a spike.
TEST(EarlyReflectionEnvelope, SpikesLieInTheFirstQuarter)
{
    const int n = 19456;
    juce::Random generator(99);
    juce::AudioBuffer<float> envelope(1, n);
    envelope.clear();
    EarlyReflectionEnvelope(generator, 63, 0.005f, 0.25f, envelope);
    const float* e = envelope.getReadPointer(0);
    int rises = 0;
    for (int i = 1; i < n; ++i)
        if (e[i] > e[i - 1] * 0.993f + 1e-7f)
        {
            ++rises;
            EXPECT_LT(i, int(0.255 * n) + 1);
        }
    EXPECT_GE(rises, 1);
    EXPECT_LE(rises, 11);
    // Spikes at one sample overwrite each other: none is above the first.
    EXPECT_LE(*std::max_element(e, e + n), 1.0f);
}

TEST(ReverbImpulseFromSeed, DefaultSeedIsStereoDeterministicAndDecays)
{
    juce::AudioBuffer<float> a, b;
    ReverbImpulseFromSeed(kDefaultSeed, a);
    ReverbImpulseFromSeed(kDefaultSeed, b);
    ASSERT_EQ(a.getNumChannels(), 2);
    ASSERT_EQ(a.getNumSamples(), 38 * 512);
    EXPECT_TRUE(SameSamples(a, b));
    const int n = a.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        const float* x = a.getReadPointer(c);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(x[i]));
        // The reflections (first quarter) outweigh the tail; the tail fades.
        const double early = Energy(x, 0, n / 4);
        const double middle = Energy(x, n / 4, n / 2);
        const double late = Energy(x, 3 * n / 4, n);
        EXPECT_GT(early, middle);
        EXPECT_GT(middle, late);
        EXPECT_GT(late, 0.0);
    }
    // Channel 1 comes from later random draws.
    EXPECT_NE(std::memcmp(a.getReadPointer(0), a.getReadPointer(1), sizeof(float) * size_t(n)), 0);
}

TEST(ReverbImpulseFromSeed, LengthFollowsRoomSize)
{
    struct Case
    {
        uint64_t seed;
        int samples;
    };
    const Case cases[] = {
        {0x0000000000001234ull, 512}, // room size 0 behaves as 1
        {0x0100000000001234ull, 512},
        {0x6430400000001234ull, 100 * 512},
        {0xff00000000000001ull, 255 * 512}, // the longest: 130560 samples
    };
    for (const Case& c : cases)
    {
        juce::AudioBuffer<float> out;
        ReverbImpulseFromSeed(c.seed, out);
        EXPECT_EQ(out.getNumChannels(), 2) << c.seed;
        EXPECT_EQ(out.getNumSamples(), c.samples) << c.seed;
        EXPECT_GT(out.getMagnitude(0, out.getNumSamples()), 0.0f) << c.seed;
    }
}

// The damping byte changes the curve but not the length; seeds are whole
// rooms, so any other bit changes the response too.
TEST(ReverbImpulseFromSeed, EveryByteMatters)
{
    juce::AudioBuffer<float> base, damped, otherNoise;
    ReverbImpulseFromSeed(kDefaultSeed, base);
    ReverbImpulseFromSeed(kDefaultSeed ^ (uint64_t(0x10) << 48), damped);
    ReverbImpulseFromSeed(kDefaultSeed ^ 1u, otherNoise);
    EXPECT_EQ(damped.getNumSamples(), base.getNumSamples());
    EXPECT_FALSE(SameSamples(base, damped));
    EXPECT_FALSE(SameSamples(base, otherNoise));
    // More damping (a steeper curve) leaves less tail energy.
    juce::AudioBuffer<float> light, heavy;
    const uint64_t room = uint64_t(60) << 56 | uint64_t(0) << 40 | 777u;
    ReverbImpulseFromSeed(room | uint64_t(0) << 48, light);
    ReverbImpulseFromSeed(room | uint64_t(200) << 48, heavy);
    const int n = light.getNumSamples();
    EXPECT_GT(Energy(light.getReadPointer(0), n / 2, n), 2.0 * Energy(heavy.getReadPointer(0), n / 2, n));
}

// Samples of two rooms as computed by a separate program written from the
// description of the synthesis (knots, spline, filters, reflections and the
// order of the random draws): a changed step or draw order moves them.
TEST(ReverbImpulseFromSeed, MatchesAnIndependentComputation)
{
    struct Sample
    {
        uint64_t seed;
        int index;
        double left, right;
    };
    const Sample samples[] = {
        {kDefaultSeed, 0, -6.610402488149703e-05, 0.0014482715632766485},
        {kDefaultSeed, 1, 0.0025402873288840055, 0.008653055876493454},
        {kDefaultSeed, 100, -0.14319351315498352, 0.5838744640350342},
        {kDefaultSeed, 5000, 0.08868426829576492, -0.12803298234939575},
        {kDefaultSeed, 19455, 1.7670621446086443e-06, 1.845419660639891e-06},
        // Room 5, damping 200, reflection 255 (164 reflections).
        {0x05C8FF0123456789ull, 0, 0.0045908065512776375, -0.0001573674671817571},
        {0x05C8FF0123456789ull, 700, -0.032349634915590286, 0.02343956008553505},
        {0x05C8FF0123456789ull, 2559, -1.3632907212013379e-05, 2.1432269932120107e-06},
    };
    uint64_t made = 0;
    juce::AudioBuffer<float> out;
    for (const Sample& s : samples)
    {
        if (s.seed != made || out.getNumSamples() == 0)
        {
            ReverbImpulseFromSeed(s.seed, out);
            made = s.seed;
        }
        ASSERT_LT(s.index, out.getNumSamples());
        EXPECT_NEAR(out.getSample(0, s.index), s.left, 1e-7) << s.seed << " " << s.index;
        EXPECT_NEAR(out.getSample(1, s.index), s.right, 1e-7) << s.seed << " " << s.index;
    }
}
