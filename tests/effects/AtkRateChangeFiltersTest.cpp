// The two-times oversampler, the decimator and the cubic shaper.
#include "effects/atk/DecimationFilter.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OversamplingFilter.h"
#include "effects/atk/TanhFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace
{
using Oversampler = ATK::OversamplingFilter<float, ATK::Oversampling6points5order_2<float>>;

// An oversampler whose pass body and output array the test may reach.
class OpenOversampler : public Oversampler
{
public:
    // Runs the pass body without Process, so no new input is fetched and the samples of the last
    // full pass are used again.
    void Interpolate(std::size_t samples) { ProcessImpl(samples); }
    float* Output() { return outputs[0]; }
};

// `filter` fed from `x` at input rate `in`, the filter turning it to `out`.
struct Chain
{
    Chain(ATK::BaseFilter& filter, int64_t in, int64_t out) : source(1, false)
    {
        source.SetInputSamplingRate(in);
        filter.SetInputSamplingRate(in);
        filter.SetOutputSamplingRate(out);
        filter.SetInputPort(0, &source, 0);
    }
    // The filter is linked to this member, so the chain has to outlive every Process call on the
    // filter. SetPointer must come before a pass that needs data.
    ATK::InPointerFilter<float> source;
};

TEST(Oversampler, AConstantComesOutAtUnitGainOnBothSamplesOfEveryPair)
{
    for (const float c : {1.0f, -0.37f, 250.0f})
    {
        Oversampler filter;
        Chain chain(filter, 44100, 88200);
        const std::vector<float> x(256, c);
        for (int block = 0; block < 2; ++block)
        {
            chain.source.SetPointer(x.data(), x.size());
            // Process counts samples at the output rate: 512 at 88200 use up the 256 inputs at
            // 44100.
            filter.Process(512);
            const float* y = filter.GetOutputArray(0);
            // The first block's first six pairs still reach into the silent
            // history.
            for (std::size_t i = block == 0 ? 12 : 0; i < 512; ++i)
                ASSERT_NEAR(y[i], c, 1e-4 * std::fabs(c)) << "block " << block << " sample " << i;
        }
    }
}

TEST(Oversampler, WritesWholePairsOnly)
{
    OpenOversampler filter;
    Chain chain(filter, 44100, 88200);
    const std::vector<float> x(16, 1.0f);
    chain.source.SetPointer(x.data(), x.size());
    filter.Process(32);
    chain.source.SetPointer(x.data(), x.size());
    // After this second pass the history holds only ones too, so every pair computed from here on
    // should be 1.
    filter.Process(32);
    float* y = filter.Output();
    std::fill(y, y + 32, 42.0f);
    // One sample is half a pair, which rounds down to no pairs, so the mark in y[0] survives.
    filter.Interpolate(1);
    EXPECT_EQ(y[0], 42.0f);
    // Five samples hold two whole pairs: y[0] to y[3] are written and y[4] keeps its mark.
    filter.Interpolate(5);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(y[i], 1.0f, 1e-4) << i;
    EXPECT_EQ(y[4], 42.0f);
}

TEST(Oversampler, LagsFourInputSamplesAndDeclaresNoLatency)
{
    Oversampler filter;
    Chain chain(filter, 44100, 88200);
    const double w = 2 * M_PI * 500 / 44100;
    std::vector<float> x(256);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(w * static_cast<double>(i)));
    chain.source.SetPointer(x.data(), x.size());
    filter.Process(512);
    const float* y = filter.GetOutputArray(0);
    for (std::size_t k = 6; k < 256; ++k)
    {
        // Pair k shows the input at times k - 4 and k - 3.5, so y[20] and y[21] match the sine at
        // 6 and 6.5. Earlier pairs are skipped because their history is silence, not the sine
        // continued backwards.
        const double at = static_cast<double>(k) - 4;
        ASSERT_NEAR(y[2 * k], std::sin(w * at), 2e-3) << k;
        ASSERT_NEAR(y[2 * k + 1], std::sin(w * (at + 0.5)), 2e-3) << k;
    }
    EXPECT_EQ(filter.GetLatency(), 0);
    EXPECT_EQ(filter.GetGlobalLatency(), 0);
    EXPECT_EQ(filter.GetInputDelay(), 6);
}

TEST(Decimator, FactorFromTheRatesKeepsEverySecondSampleOrRepeatsTheFirst)
{
    struct Case
    {
        int64_t out;
        int64_t factor;
    };
    // The factor is 88200 divided by the output rate when that comes out whole. 40000 does not
    // divide it, so the expected factor is 0, not a truncated 2.
    for (const Case c : {Case{44100, 2}, Case{40000, 0}, Case{88200, 1}, Case{29400, 3}})
    {
        ATK::DecimationFilter<float> filter;
        Chain chain(filter, 88200, c.out);
        EXPECT_EQ(filter.GetDecimationFactor(), c.factor) << c.out;
        std::vector<float> ramp(512);
        // Starting at 10 sets a repeated first sample apart from silent output.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i + 10);
        chain.source.SetPointer(ramp.data(), ramp.size());
        filter.Process(100);
        const float* y = filter.GetOutputArray(0);
        // With factor 3, output 99 is ramp[297], which is 307; with factor 0 the index stays 0 and
        // every output is 10.
        for (std::size_t k = 0; k < 100; ++k)
            ASSERT_EQ(y[k], ramp[k * static_cast<std::size_t>(c.factor)]) << c.out << " sample " << k;
    }
}

TEST(Shaper, CubicCurveIsAsymmetric)
{
    struct Case
    {
        float in;
        double out;
    };
    // The points lie on 0.25x + 0.18x^2 + 0.2x^3. The square term keeps its sign for negative
    // input, hence 0.63 at 1 but -0.27 at -1.
    const std::vector<Case> cases{{1, 0.63}, {-1, -0.27}, {0, 0}, {0.5f, 0.195}, {2, 2.82}};
    std::vector<float> x;
    for (const Case& c : cases)
        x.push_back(c.in);
    // The shaper works in double behind a float source. The inputs are exact in float, which makes
    // the 1e-12 tolerance possible.
    TanhFilter<double> shaper;
    Chain chain(shaper, 88200, 88200);
    shaper.drive = 0.9f; // written by the amp, does not bend the curve
    chain.source.SetPointer(x.data(), x.size());
    shaper.Process(x.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(shaper.GetOutputArray(0)[i], cases[i].out, 1e-12) << cases[i].in;
}
} // namespace
