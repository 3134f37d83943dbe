// The circuit stages (class-A transistor and triode): their DC operating
// points, the rest they keep in silence, the derived output port, the
// fallback of a sample that does not converge, the restart after a rate change
// and the exact small solves under them.
#include "effects/atk/CircuitNewton.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/TransistorClassAFilter.h"
#include "effects/atk/Triode2Filter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace
{
using Transistor = ATK::TransistorClassAFilter<double>;
using Triode = ATK::Triode2Filter<double, ATK::DempwolfTriodeFunction<double>>;
using Ports = std::array<double, 5>;

constexpr int64_t kStageRate = 96000;
constexpr std::size_t kStageBlock = 256;

// Per stage: its rest voltages (ports 0 .. 4), how close silence keeps them,
// a loud input (volts) and an input step its Newton solve cannot follow.
struct TransistorCase
{
    using Stage = Transistor;
    // Ports 1, 3 and 4 are the emitter, collector and base voltages, port 2 is the output
    // capacitor's. Port 0 is the sum of ports 2 and 3, here -4.96627 + 4.96627 = 0.
    static constexpr Ports kRest{0, 0.0034064, -4.96627, 4.96627, 0.4540855};
    static constexpr double kRestTolerance = 1e-9;
    static constexpr double kLoud = 0.2;
    static constexpr double kStep = 60;
};

struct TriodeCase
{
    using Stage = Triode;
    static constexpr Ports kRest{0, 0.8471008, -130.5877, 130.5877, -0.0086461};
    // The DC solve stops 20 iterations in, about 1e-6 V short of the exact
    // point: silence settles there through the capacitors.
    static constexpr double kRestTolerance = 1e-5;
    static constexpr double kLoud = 20;
    static constexpr double kStep = 1e5;
};

// A stage driven by a float array through an in-pointer filter, both at
// `rate`; each pass's five output ports are collected.
template <typename Stage>
class Rig
{
public:
    // Both filters need their rate before the first pass; for the stage, setting it also solves
    // the DC operating point. The stage is handed the address of this rig's own `in`, so a rig
    // must stay where it was built.
    explicit Rig(int64_t rate) : in(1, false)
    {
        in.SetInputSamplingRate(rate);
        stage.SetInputSamplingRate(rate);
        stage.SetInputPort(0, &in, 0);
    }

    void SetRate(int64_t rate)
    {
        in.SetInputSamplingRate(rate);
        in.SetOutputSamplingRate(rate);
        stage.SetInputSamplingRate(rate);
        stage.SetOutputSamplingRate(rate);
    }

    // The last pass is shorter if need be: 1536 samples in blocks of 100 make 15 full passes and
    // one of 36. State carries over from one call to the next. `block` must be at least 1 or the
    // loop does not advance, and an empty x gives an empty result, on which front() must not be
    // called.
    std::vector<Ports> Run(const std::vector<float>& x, std::size_t block = kStageBlock)
    {
        std::vector<Ports> result;
        for (std::size_t offset = 0; offset < x.size(); offset += block)
        {
            const std::size_t n = std::min(block, x.size() - offset);
            in.SetPointer(x.data() + offset, n);
            stage.Process(n);
            for (std::size_t i = 0; i < n; ++i)
                result.push_back(Sample(static_cast<int64_t>(i)));
        }
        return result;
    }

    // The ports at index i of the last pass (-1: the history before it).
    Ports Sample(int64_t i) const
    {
        Ports ports;
        for (int64_t k = 0; k < 5; ++k)
            ports[static_cast<std::size_t>(k)] = stage.GetOutputArray(k)[i];
        return ports;
    }

    ATK::InPointerFilter<float> in;
    Stage stage;
};

std::vector<float> Sine(double amplitude, double frequency, std::size_t samples, int64_t rate = kStageRate)
{
    std::vector<float> x(samples);
    for (std::size_t i = 0; i < samples; ++i)
        x[i] = static_cast<float>(amplitude *
                                  std::sin(2 * M_PI * frequency * static_cast<double>(i) / static_cast<double>(rate)));
    return x;
}

// Relative above 1 V and absolute below it: with 1e-6 the 130.5877 V plate may be off by 1.3e-4 V,
// the 0.0034 V emitter by 1e-6 V. Without the floor of 1, port 0, whose rest is 0, would have to
// match exactly.
double Tolerance(double value, double relative)
{
    return relative * std::max(1.0, std::fabs(value));
}

template <typename Case>
class CircuitStage : public ::testing::Test
{
};
using StageCases = ::testing::Types<TransistorCase, TriodeCase>;
TYPED_TEST_SUITE(CircuitStage, StageCases);

TYPED_TEST(CircuitStage, OperatingPointIsTheHistoryOfTheFirstBlock)
{
    Rig<typename TypeParam::Stage> rig(kStageRate);
    // Exactly one pass, so that index -1 is the history before the very first sample; a second
    // pass would put the end of the first one there.
    rig.Run(std::vector<float>(kStageBlock, 0.0f));
    const Ports history = rig.Sample(-1);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(history[k], TypeParam::kRest[k], Tolerance(TypeParam::kRest[k], 1e-6)) << "port " << k;
}

TYPED_TEST(CircuitStage, SilenceKeepsTheOperatingPointWithVoutZero)
{
    Rig<typename TypeParam::Stage> rig(kStageRate);
    // The reference is the stage's own first sample, not kRest, which has too few digits for the
    // transistor's tolerance of 1e-9.
    const Ports rest = rig.Run(std::vector<float>(1, 0.0f)).front();
    const auto samples = rig.Run(std::vector<float>(8 * kStageBlock, 0.0f));
    for (const Ports& ports : samples)
    {
        EXPECT_NEAR(ports[0], 0.0, TypeParam::kRestTolerance);
        for (std::size_t k = 1; k < 5; ++k)
            ASSERT_NEAR(ports[k], rest[k], TypeParam::kRestTolerance) << "port " << k;
    }
    EXPECT_EQ(rig.stage.GetNewtonStatistics().unconverged, 0u);
}

TYPED_TEST(CircuitStage, VoutIsAlwaysTheOutputCapacitorPlusTheCollectorOrPlate)
{
    Rig<typename TypeParam::Stage> rig(kStageRate);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    // Of the 1536 samples, 512 to 1023 become noise and 1280 becomes the step. In passes of 100
    // that step is sample 80 of the thirteenth pass, so it falls inside a block.
    std::vector<float> x = Sine(TypeParam::kLoud, 220, 6 * kStageBlock);
    for (std::size_t i = 2 * kStageBlock; i < 4 * kStageBlock; ++i)
        x[i] = static_cast<float>(TypeParam::kLoud) * noise(random);
    x[5 * kStageBlock] = static_cast<float>(TypeParam::kStep); // one sample the solve cannot follow
    const auto samples = rig.Run(x, 100);
    double swing = 0;
    for (const Ports& ports : samples)
    {
        // Exact equality can be asked for because port 0 is formed from ports 2 and 3 rather than
        // solved for itself.
        ASSERT_EQ(ports[0], ports[2] + ports[3]);
        swing = std::max(swing, std::fabs(ports[0]));
    }
    EXPECT_GT(swing, 0.01); // the input reached the output
}

TYPED_TEST(CircuitStage, AnUnconvergedSampleRepeatsThePreviousVoltages)
{
    Rig<typename TypeParam::Stage> rig(kStageRate);
    std::vector<float> x = Sine(TypeParam::kLoud, 440, 64);
    for (int i = 0; i < 16; ++i) // a step and a rattle the solve cannot follow
        x.push_back(static_cast<float>(i < 8 || i % 2 == 0 ? TypeParam::kStep : -TypeParam::kStep));
    x.insert(x.end(), 64, 0.0f);
    Ports previous = rig.Run(std::vector<float>(1, 0.0f)).front();
    uint64_t failures = 0;
    for (const float sample : x)
    {
        // With one sample per pass, a change of this counter across Run means that this very
        // sample did not converge.
        const uint64_t before = rig.stage.GetNewtonStatistics().unconverged;
        const Ports ports = rig.Run(std::vector<float>(1, sample)).front();
        if (rig.stage.GetNewtonStatistics().unconverged != before)
        {
            ++failures;
            for (std::size_t k = 1; k < 5; ++k)
                ASSERT_EQ(ports[k], previous[k]) << "port " << k;
            ASSERT_EQ(ports[0], previous[2] + previous[3]);
        }
        // Also taken after a failure, so a run of failed samples must keep repeating the last
        // converged voltages.
        previous = ports;
    }
    EXPECT_GT(failures, 0u);
    // The 64 + 16 + 64 samples of x and the silent one before them make 145, failed ones included.
    EXPECT_EQ(rig.stage.GetNewtonStatistics().samples, x.size() + 1);
}

TYPED_TEST(CircuitStage, ARateChangeRestartsFromRest)
{
    const std::vector<float> loud = Sine(TypeParam::kLoud, 100, 2 * kStageBlock);
    const std::vector<float> silence(kStageBlock, 0.0f);
    Rig<typename TypeParam::Stage> rest(kStageRate);
    const Ports dc = rest.Run(std::vector<float>(1, 0.0f)).front();
    const Ports defaults = rest.Sample(-1);

    // Without a rate change the charged capacitors carry on into the silence.
    Rig<typename TypeParam::Stage> kept(kStageRate);
    kept.Run(loud);
    const auto ringing = kept.Run(silence);
    // The loud part stops just past half a period (512 of 960 samples). Its charge must still show
    // at the output as more than 1 mV, otherwise the comparison with the restarted stage would
    // prove nothing.
    EXPECT_GT(std::fabs(ringing.front()[0]), 1e-3);

    Rig<typename TypeParam::Stage> changed(kStageRate);
    changed.Run(loud);
    changed.SetRate(88200);
    const auto after = changed.Run(silence);
    const Ports history = changed.Sample(-1);
    // Equal to the last bit although one stage runs at 96 kHz and the other at 88.2 kHz: the DC
    // point must not depend on the rate.
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(history[k], defaults[k]) << "port " << k;
    for (const Ports& ports : after)
    {
        EXPECT_NEAR(ports[0], 0.0, TypeParam::kRestTolerance);
        for (std::size_t k = 1; k < 5; ++k)
            ASSERT_NEAR(ports[k], dc[k], TypeParam::kRestTolerance) << "port " << k;
    }
    // The rate change restarts the counters as well: 256, not 512 + 256 = 768.
    EXPECT_EQ(changed.stage.GetNewtonStatistics().samples, kStageBlock);
}

TYPED_TEST(CircuitStage, BlocksAfterTheFirstAllocateNothing)
{
    Rig<typename TypeParam::Stage> rig(kStageRate);
    const std::vector<float> x = Sine(TypeParam::kLoud, 330, kStageBlock);
    // The first pass may allocate. The counted ones call Process directly, because the result
    // vectors of Run would be counted too.
    rig.Run(x);
    rig.in.SetPointer(x.data(), x.size());
    const tonvik::test::ScopedAllocationCount count;
    for (int block = 0; block < 4; ++block)
    {
        rig.in.SetPointer(x.data(), x.size());
        rig.stage.Process(kStageBlock);
    }
    EXPECT_EQ(count.Allocations(), 0);
}

TEST(TransistorStage, OperatingPointTakesFiveUndampedIterations)
{
    const Transistor stage;
    Transistor solved;
    solved.SetInputSamplingRate(kStageRate);
    const ATK::OperatingPointReport& report = solved.GetOperatingPointReport();
    EXPECT_EQ(report.iterations, 5);
    EXPECT_EQ(report.limitedSteps, 0);
    EXPECT_TRUE(report.converged);
    EXPECT_EQ(stage.GetOperatingPointReport().iterations, 0); // no rate, no solve
}

TEST(TriodeStage, OperatingPointTakesAllTwentyIterationsSeventeenLimitedToTenVolts)
{
    Triode stage;
    stage.SetInputSamplingRate(kStageRate);
    const ATK::OperatingPointReport& report = stage.GetOperatingPointReport();
    // Three of the twenty steps are taken in full. The last one still moves about 0.013 V, too
    // much to count as converged.
    EXPECT_EQ(report.iterations, 20);
    EXPECT_EQ(report.limitedSteps, 17);
    EXPECT_FALSE(report.converged);
    EXPECT_NEAR(report.lastStep, 0.013, 0.001);
}

TEST(TriodeStage, PlateAndGridCurrentsAtTheOperatingPoint)
{
    Rig<Triode> rig(kStageRate);
    const Ports dc = rig.Run(std::vector<float>(1, 0.0f)).front();
    ATK::DempwolfTriodeFunction<double> tube;
    const double vk = dc[1], vp = dc[3], vg = dc[4];
    // Both functions take voltages against the cathode. The cathode current is the sum of the
    // plate and grid currents, so the grid part is subtracted to get the plate's.
    const double ig = tube.GridCurrent(vg - vk);
    const double ip = tube.CathodeCurrent(vp - vk, vg - vk) - ig;
    EXPECT_NEAR(ip, 0.847e-3, 0.0005e-3);
    EXPECT_NEAR(ig, 39e-9, 0.5e-9);
    // The currents close the DC loop: the plate resistor carries the plate
    // current, the grid resistor the grid current, the cathode both.
    EXPECT_NEAR((300 - vp) / 200000, ip, 1e-9);
    // 0.0086461 / 220000 is 39.3 nA, so this tolerance is a thousand times tighter than the two
    // beside it, which compare currents of about 0.85 mA such as (300 - 130.5877) / 200000.
    EXPECT_NEAR(-vg / 220000, ig, 1e-12);
    EXPECT_NEAR(vk / 1000, ip + ig, 1e-9);
}

TEST(TriodeFunction, SlopesMatchTheCurrentsDifferences)
{
    ATK::DempwolfTriodeFunction<double> tube;
    const double h = 1e-6;
    for (const auto [vpk, vgk] : {std::array<double, 2>{130, -0.85}, {250, -3}, {40, 0.5}, {5, 2}})
    {
        const double ig = tube.GridCurrent(vgk);
        // The slope getters take no arguments: they belong to the latest current call, so each is
        // read before the current is evaluated at a shifted voltage.
        const double slope = tube.GridCurrentSlope();
        EXPECT_NEAR(slope, (tube.GridCurrent(vgk + h) - ig) / h, 1e-4 * std::fabs(slope) + 1e-12);
        const double ik = tube.CathodeCurrent(vpk, vgk);
        const double grid = tube.CathodeCurrentGridSlope(), plate = tube.CathodeCurrentPlateSlope();
        EXPECT_NEAR(grid, (tube.CathodeCurrent(vpk, vgk + h) - ik) / h, 1e-4 * grid + 1e-12);
        tube.CathodeCurrent(vpk, vgk);
        EXPECT_NEAR(plate, (tube.CathodeCurrent(vpk + h, vgk) - ik) / h, 1e-4 * plate + 1e-12);
    }
    // Far beyond where exp overflows the currents stay finite.
    EXPECT_TRUE(std::isfinite(tube.GridCurrent(1000)));
    EXPECT_TRUE(std::isfinite(tube.GridCurrentSlope()));
    EXPECT_TRUE(std::isfinite(tube.CathodeCurrent(1e5, 1000)));
    EXPECT_TRUE(std::isfinite(tube.CathodeCurrentGridSlope()));
}

TEST(CircuitNewton, ExactSolvesLeaveNoResidual)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int trial = 0; trial < 50; ++trial)
    {
        ATK::CircuitMatrix<double, 4> a4;
        ATK::CircuitVector<double, 4> b4;
        for (int r = 0; r < 4; ++r)
        {
            // Diagonal entries lie between 3 and 5, and the other three of a row add up to at most
            // 3 in size, so the diagonal dominates and the system is far from singular. The
            // leading 3 x 3 block reused below inherits this.
            for (int c = 0; c < 4; ++c)
                a4[r][c] = value(random) + (r == c ? 4 : 0);
            b4[r] = value(random);
        }
        const auto d4 = ATK::SolveExact(a4, b4);
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a4[r][0] * d4[0] + a4[r][1] * d4[1] + a4[r][2] * d4[2] + a4[r][3] * d4[3], b4[r], 1e-13);

        ATK::CircuitMatrix<double, 3> a3;
        ATK::CircuitVector<double, 3> b3;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                a3[r][c] = a4[r][c];
            b3[r] = b4[r];
        }
        const auto d3 = ATK::SolveExact(a3, b3);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(a3[r][0] * d3[0] + a3[r][1] * d3[1] + a3[r][2] * d3[2], b3[r], 1e-13);
    }
    // A singular system gives no finite step, which Newton never accepts.
    const ATK::CircuitMatrix<double, 3> singular{{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}};
    // Row two is twice row one, so the determinant is -2 - 4 + 6 = 0, without rounding in these
    // small integers. BelowPrecision must be false for the infinities or NaNs that follow, or such
    // a step would pass for convergence.
    EXPECT_FALSE(ATK::BelowPrecision(ATK::SolveExact(singular, {1, 1, 1}), 1.0));
}
} // namespace
