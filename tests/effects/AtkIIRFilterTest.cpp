// The IIR core and its coefficient classes, with python3-scipy's designs
// (butter, bilinear, freqz) as the peer.
#include "AtkTestFilters.h"
#include "effects/atk/IIRFilter.h"
#include "effects/atk/InPointerFilter.h"
#include "effects/atk/OutPointerFilter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using AtkLowPass = ATK::IIRFilter<ATK::ButterworthLowPassCoefficients<float>>;
using AtkHighPass = ATK::IIRFilter<ATK::ButterworthHighPassCoefficients<float>>;
using AtkToneStack = ATK::IIRFilter<ATK::ToneStackCoefficients<float>>;

// An IIR filter whose coefficients the test may read: b (numerator, oldest
// tap first) and a (negated denominator without its leading 1).
template <typename Coefficients>
class OpenIIR : public ATK::IIRFilter<Coefficients>
{
public:
    // Returns a copy, which does not follow later setter calls. `this->` is needed because the
    // members belong to a base class that depends on the template parameter.
    std::vector<double> B() const
    {
        return std::vector<double>(this->coefficientsIn.Data(),
                                   this->coefficientsIn.Data() + this->coefficientsIn.Size());
    }
    std::vector<double> A() const
    {
        return std::vector<double>(this->coefficientsOut.Data(),
                                   this->coefficientsOut.Data() + this->coefficientsOut.Size());
    }
};

// The gain in dB of H(z) = sum b[j] z^j / (z^N - sum a[j] z^j) at f Hz.
double IirGainDb(const std::vector<double>& b, const std::vector<double>& a, double f, double rate)
{
    // z lies on the unit circle: 1 at 0 Hz, -1 at half the rate. For b {-0.938488, 0.938488} and a
    // {0.876976} at z = -1, the numerator is -1.876976 and the denominator -1 - 0.876976, so the
    // gain is 0 dB; at z = 1 the numerator is 0 and the gain minus infinity.
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * f / rate);
    // The denominator starts as z^N, the leading 1 that `a` leaves out.
    std::complex<double> num = 0, den = std::pow(z, static_cast<double>(a.size()));
    for (std::size_t j = 0; j < b.size(); ++j)
        num += b[j] * std::pow(z, static_cast<double>(j));
    for (std::size_t j = 0; j < a.size(); ++j)
        den -= a[j] * std::pow(z, static_cast<double>(j));
    return 20.0 * std::log10(std::abs(num / den));
}

// Runs a python3 program with scipy; every output line becomes one row of
// numbers.
std::vector<std::vector<double>> RunScipy(const std::string& program)
{
    const juce::File script = juce::File::createTempFile(".py");
    script.replaceWithText("from scipy import signal\nimport numpy as np\n" + program);
    juce::ChildProcess python;
    std::vector<std::vector<double>> rows;
    // If python does not start, the rows stay empty and the callers' check of the row count stops
    // the test.
    if (python.start(juce::StringArray{"/usr/bin/python3", script.getFullPathName()}))
    {
        // Reading comes before waiting: a child with a full output pipe would otherwise not
        // finish.
        std::istringstream text(python.readAllProcessOutput().toStdString());
        python.waitForProcessToFinish(30000);
        for (std::string line; std::getline(text, line);)
        {
            std::istringstream numbers(line);
            // A line without a leading number still adds an empty row, so stray output disturbs
            // the count instead of vanishing.
            rows.emplace_back();
            for (double v; numbers >> v;)
                rows.back().push_back(v);
        }
    }
    script.deleteFile();
    return rows;
}

// scipy's b and a in decreasing powers, turned into the filter's order (oldest
// tap first, feedback negated, leading 1 dropped).
void ExpectScipyCoefficients(const std::vector<double>& b, const std::vector<double>& a,
                             const std::vector<double>& scipyB, const std::vector<double>& scipyA, double tolerance,
                             const std::string& what)
{
    ASSERT_EQ(scipyB.size(), b.size()) << what;
    ASSERT_EQ(scipyA.size(), a.size() + 1) << what;
    const std::size_t n = a.size();
    // Reversing the index turns decreasing powers into oldest tap first. For order 2, scipy's
    // denominator 1, -1.987911, 0.987983 becomes a0 = -0.987983 and a1 = 1.987911.
    for (std::size_t j = 0; j <= n; ++j)
        EXPECT_NEAR(b[j], scipyB[n - j], tolerance) << what << " b" << j;
    for (std::size_t j = 0; j < n; ++j)
        EXPECT_NEAR(a[j], -scipyA[n - j] / scipyA[0], tolerance) << what << " a" << j;
}

// The analog tone-stack polynomials as the python program computes them.
const char* kToneStackAnalog = R"(
R1,R2,R3,R4=250000.,1000000.,25000.,45000.
C1,C2,C3=2.5e-10,2e-8,2e-8
def analog(l,m,t):
    b1 = t*C1*R1 + m*C3*R3 + l*(C1*R2 + C2*R2) + (C1*R3 + C2*R3)
    b2 = t*(C1*C2*R1*R4 + C1*C3*R1*R4) - m**2*(C1*C3*R3**2 + C2*C3*R3**2) + m*(C1*C3*R1*R3 + C1*C3*R3**2 + C2*C3*R3**2) + l*(C1*C2*R1*R2 + C1*C2*R2*R4 + C1*C3*R2*R4) + l*m*(C1*C3*R2*R3 + C2*C3*R2*R3) + (C1*C2*R1*R3 + C1*C2*R3*R4 + C1*C3*R3*R4)
    b3 = l*m*(C1*C2*C3*R1*R2*R3 + C1*C2*C3*R2*R3*R4) - m**2*(C1*C2*C3*R1*R3**2 + C1*C2*C3*R3**2*R4) + m*(C1*C2*C3*R1*R3**2 + C1*C2*C3*R3**2*R4) + t*C1*C2*C3*R1*R3*R4 - t*m*C1*C2*C3*R1*R3*R4 + t*l*C1*C2*C3*R1*R2*R4
    a1 = (C1*R1 + C1*R3 + C2*R3 + C2*R4 + C3*R4) + m*C3*R3 + l*(C1*R2 + C2*R2)
    a2 = m*(C1*C3*R1*R3 - C2*C3*R3*R4 + C1*C3*R3**2 + C2*C3*R3**2) + l*m*(C1*C3*R2*R3 + C2*C3*R2*R3) - m**2*(C1*C3*R3**2 + C2*C3*R3**2) + l*(C1*C2*R2*R4 + C1*C2*R1*R2 + C1*C3*R2*R4 + C2*C3*R2*R4) + (C1*C2*R1*R4 + C1*C3*R1*R4 + C1*C2*R3*R4 + C1*C2*R1*R3 + C1*C3*R3*R4 + C2*C3*R3*R4)
    a3 = l*m*(C1*C2*C3*R1*R2*R3 + C1*C2*C3*R2*R3*R4) - m**2*(C1*C2*C3*R1*R3**2 + C1*C2*C3*R3**2*R4) + m*(C1*C2*C3*R3**2*R4 + C1*C2*C3*R1*R3**2 - C1*C2*C3*R1*R3*R4) + l*C1*C2*C3*R1*R2*R4 + C1*C2*C3*R1*R3*R4
    return [b3,b2,b1,0.], [a3,a2,a1,1.]
)";

// repr writes enough digits to read back the same double, so the comparison loses nothing on the
// way through text.
std::string ScipyRow(const std::string& expression)
{
    return "print(' '.join(repr(float(v)) for v in " + expression + "))\n";
}
} // namespace

TEST(AtkIIRFilter, ButterworthDesignsEqualScipys)
{
    const struct
    {
        bool high;
        unsigned int order;
        float cut;
        int rate;
    } cases[] = {{true, 2, 60, 44100},   {true, 1, 1000, 48000},  {false, 3, 17000, 88200},
                 {false, 1, 500, 44100}, {false, 4, 2000, 48000}, {true, 3, 250, 96000}};
    std::string program;
    for (const auto& c : cases)
    {
        // scipy takes the corner as a fraction of half the rate, so 60 Hz at 44100 Hz is written
        // as 60/22050 and divided by python in double precision.
        const std::string call = "signal.butter(" + std::to_string(c.order) + ", " + std::to_string(c.cut) + "/" +
                                 std::to_string(c.rate / 2.0) + ", '" + (c.high ? "highpass" : "lowpass") + "')";
        // Two lines per case, so case i finds b in row 2i and a in row 2i + 1.
        program += "b,a = " + call + "\n" + ScipyRow("b") + ScipyRow("a");
    }
    const auto rows = RunScipy(program);
    ASSERT_EQ(rows.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        const std::string what = std::string(c.high ? "high" : "low") + " order " + std::to_string(c.order);
        // The two designs are different types, hence two branches. The high-pass gets its order
        // before its cut, the low-pass its cut before its order: either sequence must end in the
        // finished design.
        if (c.high)
        {
            OpenIIR<ATK::ButterworthHighPassCoefficients<float>> filter;
            filter.SetInputSamplingRate(c.rate);
            filter.SetOrder(c.order);
            filter.SetCutFrequency(c.cut);
            ExpectScipyCoefficients(filter.B(), filter.A(), rows[2 * i], rows[2 * i + 1], 2e-6, what);
        }
        else
        {
            OpenIIR<ATK::ButterworthLowPassCoefficients<float>> filter;
            filter.SetInputSamplingRate(c.rate);
            filter.SetCutFrequency(c.cut);
            filter.SetOrder(c.order);
            ExpectScipyCoefficients(filter.B(), filter.A(), rows[2 * i], rows[2 * i + 1], 2e-6, what);
        }
    }
}

TEST(AtkIIRFilter, ButterworthResponsesHaveTheirCornersAndZeros)
{
    OpenIIR<ATK::ButterworthHighPassCoefficients<float>> high;
    high.SetInputSamplingRate(44100);
    high.SetOrder(2);
    high.SetCutFrequency(60);
    const std::vector<double> b{0.993973, -1.987947, 0.993973}, a{-0.987983, 1.987911};
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_NEAR(high.B()[j], b[j], 1e-6);
    for (std::size_t j = 0; j < 2; ++j)
        EXPECT_NEAR(high.A()[j], a[j], 1e-6);
    // Half the power at the corner: 10 log10(0.5) = -3.0103 dB.
    EXPECT_NEAR(IirGainDb(high.B(), high.A(), 60, 44100), -3.0103, 0.01);
    EXPECT_NEAR(IirGainDb(high.B(), high.A(), 22050, 44100), 0.0, 0.001);
    // Two zeros at z = 1 give 40 dB per decade. 0.01 Hz is 3.8 decades below 60 Hz, so the ideal
    // value is near -151 dB and the bound leaves room for rounding.
    EXPECT_LT(IirGainDb(high.B(), high.A(), 0.01, 44100), -100.0);
    EXPECT_EQ(high.GetInputDelay(), 2);
    EXPECT_EQ(high.GetOutputDelay(), 2);

    OpenIIR<ATK::ButterworthHighPassCoefficients<float>> first;
    first.SetInputSamplingRate(48000);
    first.SetCutFrequency(1000);
    first.SetOrder(1);
    // Oldest tap first puts the minus sign on the previous input: y[k] = 0.938488 (x[k] - x[k-1])
    // + 0.876976 y[k-1].
    EXPECT_NEAR(first.B()[0], -0.938488, 1e-6);
    EXPECT_NEAR(first.B()[1], 0.938488, 1e-6);
    EXPECT_NEAR(first.A()[0], 0.876976, 1e-6);

    OpenIIR<ATK::ButterworthLowPassCoefficients<float>> low;
    low.SetInputSamplingRate(88200);
    low.SetOrder(3);
    low.SetCutFrequency(17000);
    EXPECT_NEAR(IirGainDb(low.B(), low.A(), 0, 88200), 0.0, 1e-4);
    EXPECT_NEAR(IirGainDb(low.B(), low.A(), 17000, 88200), -3.0103, 0.01);
    // Three zeros at -1: the numerator is a multiple of (z + 1)^3.
    const auto lb = low.B();
    // Dividing by the first coefficient removes the overall gain and leaves the binomials 1, 3, 3,
    // 1.
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_NEAR(lb[j] / lb[0], std::vector<double>({1, 3, 3, 1})[j], 1e-5);
    EXPECT_EQ(low.GetInputDelay(), 3);
    EXPECT_EQ(low.GetOutputDelay(), 3);
}

TEST(AtkIIRFilter, ToneStackEqualsScipysBilinearOfTheAnalogCircuit)
{
    const struct
    {
        float low, middle, high;
    } knobs[] = {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, {1, 1, 1}, {0.2f, 0.9f, 0.4f}};
    std::string program = kToneStackAnalog;
    for (const auto& k : knobs)
    {
        // `*analog(...)` unpacks the numerator and denominator lists, and bilinear turns them into
        // digital coefficients for 44100 Hz without prewarping, so the filter has to do without it
        // too.
        program += "b,a = signal.bilinear(*analog(" + std::to_string(k.low) + "," + std::to_string(k.middle) + "," +
                   std::to_string(k.high) + "), fs=44100)\n";
        program += ScipyRow("b") + ScipyRow("a");
        // The third row of a setting holds its gains in dB. The frequencies listed here must stay
        // in the order of `frequencies` below, because the two are matched by index.
        program += "w,h = signal.freqz(b, a, worN=[50, 700, 1000, 5000], fs=44100)\n" + ScipyRow("20*np.log10(abs(h))");
    }
    const auto rows = RunScipy(program);
    ASSERT_EQ(rows.size(), 3 * std::size(knobs));
    const double frequencies[] = {50, 700, 1000, 5000};
    for (std::size_t i = 0; i < std::size(knobs); ++i)
    {
        OpenIIR<ATK::ToneStackCoefficients<float>> stack;
        stack.SetInputSamplingRate(44100);
        stack.SetLow(knobs[i].low);
        stack.SetMiddle(knobs[i].middle);
        stack.SetHigh(knobs[i].high);
        const std::string what = "knobs " + std::to_string(i);
        ExpectScipyCoefficients(stack.B(), stack.A(), rows[3 * i], rows[3 * i + 1], 2e-4, what);
        // At low frequencies the terms of the denominator almost cancel, so a small coefficient
        // error can move the gain there a lot. The response is therefore checked besides the
        // coefficients, to 0.02 dB.
        for (std::size_t f = 0; f < 4; ++f)
            EXPECT_NEAR(IirGainDb(stack.B(), stack.A(), frequencies[f], 44100), rows[3 * i + 2][f], 0.02)
                << what << " at " << frequencies[f] << " Hz";
    }

    OpenIIR<ATK::ToneStackCoefficients<float>> middle;
    middle.SetInputSamplingRate(44100);
    // Just the rate is set, so this is the response with the knobs at their default of 0.5: 700 Hz
    // lies well below both 50 Hz and 5 kHz.
    EXPECT_NEAR(IirGainDb(middle.B(), middle.A(), 50, 44100), -1.3, 0.05);
    EXPECT_NEAR(IirGainDb(middle.B(), middle.A(), 700, 44100), -11.1, 0.05);
    EXPECT_NEAR(IirGainDb(middle.B(), middle.A(), 5000, 44100), -5.0, 0.05);
    EXPECT_EQ(middle.GetInputDelay(), 3);
    EXPECT_EQ(middle.GetOutputDelay(), 3);

    // All knobs at 0 still pass signal.
    middle.SetLow(0);
    middle.SetMiddle(0);
    middle.SetHigh(0);
    EXPECT_GT(IirGainDb(middle.B(), middle.A(), 1000, 44100), -25.0);
}

namespace
{
// The filter's own coefficients run sample by sample, in the filter's sample
// type and summation order (T = float) or in double precision.
template <typename T>
std::vector<T> IirDirectForm(const std::vector<double>& b, const std::vector<double>& a, const std::vector<float>& x)
{
    // Signed sizes keep k - M + j from wrapping below zero; a negative index marks a sample before
    // the start, which counts as silence.
    const auto M = static_cast<int64_t>(b.size()) - 1, N = static_cast<int64_t>(a.size());
    std::vector<T> y(x.size());
    for (int64_t k = 0; k < static_cast<int64_t>(x.size()); ++k)
    {
        // T decides where rounding happens. The terms go in oldest first and inputs before
        // outputs; in float another order would round differently and break the bitwise
        // comparison. With M = N = 2, y[1] = b[1] x[0] + b[2] x[1] + a[1] y[0].
        T sum = 0;
        for (int64_t j = 0; j <= M; ++j)
            if (k - M + j >= 0)
                sum += static_cast<T>(b[j]) * x[k - M + j];
        for (int64_t j = 0; j < N; ++j)
            if (k - N + j >= 0)
                sum += static_cast<T>(a[j]) * y[k - N + j];
        y[k] = sum;
    }
    return y;
}

// Runs `filter` over x in passes of `block` samples.
template <typename Filter>
std::vector<float> RunIirInBlocks(Filter& filter, const std::vector<float>& x, std::size_t block)
{
    // The filter must already have its rate, which the two pointer filters take over. They live
    // for this call alone, so the filter has to be connected again before it runs once more, as
    // the next call does.
    std::vector<float> y(x.size());
    ATK::InPointerFilter<float> in(1, false);
    ATK::OutPointerFilter<float> out(1, false);
    in.SetInputSamplingRate(filter.GetInputSamplingRate());
    out.SetInputSamplingRate(filter.GetInputSamplingRate());
    filter.SetInputPort(0, &in, 0);
    out.SetInputPort(0, &filter, 0);
    // Nothing here sets the filter's own rate, so its histories run on from block to block and
    // from an earlier call; a caller that wants a fresh start must reset it first.
    for (std::size_t start = 0; start < x.size(); start += block)
    {
        const std::size_t n = std::min(block, x.size() - start);
        in.SetPointer(x.data() + start, n);
        out.SetPointer(y.data() + start, n);
        out.Process(n);
    }
    return y;
}

// A fixed seed makes the sequence repeatable from run to run, with values between -1 and 1.
std::vector<float> AtkNoise(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> x(count);
    for (auto& v : x)
        v = value(random);
    return x;
}
} // namespace

// Blocks of 3 run the direct recursion only: bit for bit the direct form in
// float. Blocks of 7 run one four-sample group and three direct samples,
// longer blocks mostly groups: the direct form up to float rounding, that is
// as far from the exact (double) result as a small multiple of the float
// direct form's own distance from it (measured: 1.1 to 2.6 times). An order-1
// filter never groups.
TEST(AtkIIRFilter, EveryBlockSizeEqualsTheDirectForm)
{
    const auto x = AtkNoise(2000, 87);
    const auto check = [&](auto& filter, const std::string& what) {
        // The double direct form stands for the exact output. `floatError` becomes the largest
        // rounding error of a plain float run, the yardstick for the grouped blocks, and `scale`
        // the largest exact sample.
        const auto direct = IirDirectForm<float>(filter.B(), filter.A(), x);
        const auto exact = IirDirectForm<double>(filter.B(), filter.A(), x);
        double floatError = 0, scale = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            floatError = std::max(floatError, std::abs(direct[i] - exact[i]));
            scale = std::max(scale, std::abs(exact[i]));
        }
        // Blocks of 3, 7 and 256 leave 2, 5 and 208 samples for the last pass, so partial passes
        // are covered; 2000 is the whole input at once.
        for (std::size_t block : {3, 1, 7, 256, 2000})
        {
            // Setting the rate clears the histories even when the value stays the same; without it
            // a run would start with the tail of the previous one. The coefficients must come out
            // unchanged, since `direct` and `exact` were computed from them.
            filter.SetInputSamplingRate(filter.GetInputSamplingRate()); // fresh histories
            const auto y = RunIirInBlocks(filter, x, block);
            if (block <= 3 || filter.A().size() < 2)
            {
                ASSERT_EQ(y, direct) << what << ", blocks of " << block;
                continue;
            }
            double blockError = 0;
            for (std::size_t i = 0; i < x.size(); ++i)
                blockError = std::max(blockError, std::abs(y[i] - exact[i]));
            // The second bound takes over when the float error happens to be tiny: for a scale of
            // 1 it allows 1e-6.
            EXPECT_LE(blockError, std::max(4 * floatError, 1e-6 * scale)) << what << ", blocks of " << block;
        }
    };
    OpenIIR<ATK::ButterworthHighPassCoefficients<float>> high2;
    high2.SetInputSamplingRate(44100);
    high2.SetOrder(2);
    // A corner this low puts the poles at radius sqrt(0.987983) = 0.994, so a rounding error
    // lingers for more than a hundred samples, which makes this a demanding case for the groups.
    high2.SetCutFrequency(60);
    check(high2, "high-pass order 2");
    OpenIIR<ATK::ButterworthHighPassCoefficients<float>> high1;
    high1.SetInputSamplingRate(48000);
    high1.SetCutFrequency(1000);
    check(high1, "high-pass order 1");
    OpenIIR<ATK::ButterworthLowPassCoefficients<float>> low3;
    low3.SetInputSamplingRate(88200);
    low3.SetOrder(3);
    low3.SetCutFrequency(17000);
    check(low3, "low-pass order 3");
    OpenIIR<ATK::ButterworthLowPassCoefficients<float>> low4;
    low4.SetInputSamplingRate(44100);
    low4.SetOrder(4);
    low4.SetCutFrequency(5000);
    check(low4, "low-pass order 4");
    OpenIIR<ATK::ToneStackCoefficients<float>> stack;
    stack.SetInputSamplingRate(44100);
    stack.SetMiddle(0.8f);
    check(stack, "tone stack");
}

TEST(AtkIIRFilter, RefusedParametersLeaveTheFieldsUnchanged)
{
    // Catches std::out_of_range alone, the type these setters throw; an empty string means that
    // the value was accepted.
    const auto messageOf = [](const std::function<void()>& action) -> std::string {
        try
        {
            action();
        }
        catch (const std::out_of_range& error)
        {
            return error.what();
        }
        return "";
    };
    AtkHighPass high;
    high.SetInputSamplingRate(44100);
    high.SetOrder(2);
    high.SetCutFrequency(60);
    EXPECT_EQ(messageOf([&] { high.SetOrder(0); }), "Order can't be null");
    EXPECT_EQ(high.GetOrder(), 2u);
    // 0 is refused with the same message as a negative value.
    EXPECT_EQ(messageOf([&] { high.SetCutFrequency(0); }), "Frequency can't be negative");
    EXPECT_EQ(messageOf([&] { high.SetCutFrequency(-5); }), "Frequency can't be negative");
    EXPECT_EQ(high.GetCutFrequency(), 60.0f);
    AtkLowPass low;
    EXPECT_EQ(messageOf([&] { low.SetOrder(0); }), "Order can't be null");
    EXPECT_EQ(low.GetOrder(), 1u);

    AtkToneStack stack;
    EXPECT_EQ(messageOf([&] { stack.SetHigh(1.5f); }), "high is outside the interval [0,1]");
    EXPECT_EQ(messageOf([&] { stack.SetLow(-0.1f); }), "Low is outside the interval [0,1]");
    EXPECT_EQ(messageOf([&] { stack.SetMiddle(2); }), "Middle is outside the interval [0,1]");
    // Read after the refusals: a setter that stored its value before checking it would show here.
    EXPECT_EQ(stack.GetHigh(), 0.5f);
    EXPECT_EQ(stack.GetLow(), 0.5f);
    EXPECT_EQ(stack.GetMiddle(), 0.5f);
    // The interval is closed, so its upper end is taken.
    EXPECT_EQ(messageOf([&] { stack.SetHigh(1); }), "");
    EXPECT_EQ(stack.GetHigh(), 1.0f);
}

TEST(AtkIIRFilter, PassesAllocateNothingAfterTheFirst)
{
    const auto x = AtkNoise(256, 5);
    std::vector<float> y(256);
    ATK::InPointerFilter<float> in(1, false);
    AtkHighPass high;
    AtkLowPass low;
    AtkToneStack stack;
    ATK::OutPointerFilter<float> out(1, false);
    for (ATK::BaseFilter* f : std::initializer_list<ATK::BaseFilter*>{&in, &high, &low, &stack, &out})
        f->SetInputSamplingRate(44100);
    high.SetOrder(2);
    high.SetCutFrequency(60);
    low.SetOrder(3);
    low.SetCutFrequency(15000);
    high.SetInputPort(0, &in, 0);
    low.SetInputPort(0, &high, 0);
    stack.SetInputPort(0, &low, 0);
    out.SetInputPort(0, &stack, 0);
    in.SetPointer(x.data(), 256);
    out.SetPointer(y.data(), 256);
    // One full-length pass through the whole chain, driven from `out`, brings the buffers to their
    // size; none of the counted passes is longer.
    out.Process(256);

    tonvik::test::ScopedAllocationCount count;
    for (std::size_t n : {256, 1, 17, 128, 255, 256, 3})
    {
        in.SetPointer(x.data(), n);
        out.SetPointer(y.data(), n);
        out.Process(n);
    }
    EXPECT_EQ(count.Allocations(), 0);
}

// A new order resizes the coefficients at once and the histories at the next
// pass, which keeps the latest samples: the output goes on as the direct form
// of the new coefficients over the whole input.
TEST(AtkIIRFilter, ANewOrderTakesEffectAtTheNextPass)
{
    const auto x = AtkNoise(512, 3);
    OpenIIR<ATK::ButterworthLowPassCoefficients<float>> low;
    low.SetInputSamplingRate(44100);
    low.SetCutFrequency(2000);
    low.SetOrder(2);
    ATK::InPointerFilter<float> in(1, false);
    ATK::OutPointerFilter<float> out(1, false);
    in.SetInputSamplingRate(44100);
    out.SetInputSamplingRate(44100);
    low.SetInputPort(0, &in, 0);
    out.SetInputPort(0, &low, 0);
    std::vector<float> y(x.size());
    // The pointers are set once for all 512 samples. Each Process(256) goes on where the last one
    // stopped, so the second pass reads x from 256 on and fills y[256] to y[511].
    in.SetPointer(x.data(), x.size());
    out.SetPointer(y.data(), x.size());
    out.Process(256);

    // The rate is not set again after this, because that would clear the histories which the
    // second pass must carry over.
    low.SetOrder(4);
    EXPECT_EQ(low.B().size(), 5u);
    EXPECT_EQ(low.A().size(), 4u);
    EXPECT_EQ(low.GetInputDelay(), 4);
    EXPECT_EQ(low.GetOutputDelay(), 4);
    out.Process(256);
    // The new recursion reads the last four inputs and outputs of the first
    // pass: check its first samples against the formula.
    const auto b = low.B(), a = low.A();
    // k = 256 reads y[252] to y[255], all from the order-2 pass, and k = 259 still reads y[255];
    // from 260 on the formula would use new outputs alone. These four samples are therefore the
    // ones that show whether the old outputs were kept in the right places.
    for (int64_t k = 256; k < 260; ++k)
    {
        double expected = 0;
        for (int64_t j = 0; j <= 4; ++j)
            expected += b[j] * x[k - 4 + j];
        // The filter's own outputs go into the formula, so rounding does not build up over the
        // four samples.
        for (int64_t j = 0; j < 4; ++j)
            expected += a[j] * y[k - 4 + j];
        EXPECT_NEAR(y[k], expected, 1e-5) << k;
    }
}
