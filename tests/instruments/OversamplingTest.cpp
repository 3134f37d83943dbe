// The sample-by-sample oversampler: its Butterworth sections against
// scipy's, unit gain for a constant at every factor, and the buffer the
// caller shapes between up- and down-sampling.
#include "instruments/filters/Oversampling.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double kBaseRate = 44100.0;

// Runs a python3 script (with numpy and scipy) and returns its numbers.
std::vector<double> PythonNumbers(const std::string& script)
{
    const juce::File file = juce::File::createTempFile(".py");
    file.replaceWithText(script);
    const std::string command = "/usr/bin/python3 '" + file.getFullPathName().toStdString() + "'";
    std::vector<double> numbers;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        double v = 0.0;
        while (std::fscanf(pipe, "%lf", &v) == 1)
            numbers.push_back(v);
        pclose(pipe);
    }
    file.deleteFile();
    return numbers;
}

// The up-filter's impulse response over count oversampled samples, divided by
// the factor (the gain the zero-stuffing adds).
template <int F>
std::vector<double> UpImpulseResponse(int count)
{
    Oversampling<F, 4> oversampler;
    oversampler.Prepare(kBaseRate);
    std::vector<double> response;
    for (int i = 0; static_cast<int>(response.size()) < count; ++i)
    {
        oversampler.Upsample(i == 0 ? 1.0f : 0.0f);
        for (int k = 0; k < F; ++k)
            response.push_back(oversampler.GetBuffer()[k] / F);
        oversampler.Downsample();
    }
    response.resize(static_cast<size_t>(count));
    return response;
}

template <int F>
float SettledConstant()
{
    Oversampling<F, 4> oversampler;
    oversampler.Prepare(kBaseRate);
    float y = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        oversampler.Upsample(1.0f);
        y = oversampler.Downsample();
    }
    return y;
}
} // namespace

// The stored factors are the Butterworth ones to within 1e-5 of each.
TEST(Oversampling, SectionQsAreThoseOfAnEighthOrderButterworth)
{
    const std::vector<double> q = PythonNumbers("import numpy as np\n"
                                                "from scipy.signal import buttap\n"
                                                "z, p, k = buttap(8)\n"
                                                "up = sorted(set(round(abs(x) / (-2 * x.real), 9) for x in p))\n"
                                                "print(' '.join('%.9f' % v for v in up))\n");
    ASSERT_EQ(q.size(), 4u) << "python3-scipy is needed";
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(BaseOversampling::kSectionQ[i], q[static_cast<size_t>(i)], 1e-5 * q[static_cast<size_t>(i)]) << i;
}

// The up-filter is scipy's 8th-order Butterworth at 98 % of the base Nyquist
// frequency, designed at the oversampled rate.
TEST(Oversampling, TheFiltersAreScipysButterworthAt98PercentOfNyquist)
{
    constexpr int kCount = 400;
    const std::vector<std::vector<double>> ours = {UpImpulseResponse<1>(kCount), UpImpulseResponse<2>(kCount),
                                                   UpImpulseResponse<4>(kCount), UpImpulseResponse<8>(kCount),
                                                   UpImpulseResponse<16>(kCount)};
    const int factors[] = {1, 2, 4, 8, 16};
    for (size_t f = 0; f < ours.size(); ++f)
    {
        std::ostringstream script;
        script << "import numpy as np\nfrom scipy.signal import butter, sosfilt\n"
               << "fs = " << kBaseRate << "\nF = " << factors[f] << "\n"
               << "sos = butter(8, 0.98 * fs / 2, fs=F * fs, output='sos')\n"
               << "x = np.zeros(" << kCount << "); x[0] = 1\n"
               << "print(' '.join('%.12e' % v for v in sosfilt(sos, x)))\n";
        const std::vector<double> reference = PythonNumbers(script.str());
        ASSERT_EQ(reference.size(), static_cast<size_t>(kCount)) << "python3-scipy is needed";
        double peak = 0.0, worst = 0.0;
        for (int i = 0; i < kCount; ++i)
        {
            peak = std::max(peak, std::fabs(reference[static_cast<size_t>(i)]));
            worst = std::max(worst, std::fabs(ours[f][static_cast<size_t>(i)] - reference[static_cast<size_t>(i)]));
        }
        EXPECT_LT(worst, 2e-3 * peak) << "factor " << factors[f];
    }
}

TEST(Oversampling, AConstantSettlesAtUnitGainForEveryFactor)
{
    EXPECT_NEAR(SettledConstant<1>(), 1.0f, 1e-4f);
    EXPECT_NEAR(SettledConstant<2>(), 1.0f, 1e-4f);
    EXPECT_NEAR(SettledConstant<4>(), 1.0f, 1e-4f);
    EXPECT_NEAR(SettledConstant<8>(), 1.0f, 1e-4f);
    EXPECT_NEAR(SettledConstant<16>(), 1.0f, 1e-3f);
}

// Samples changed in the buffer between Upsample and Downsample are the
// ones the down-filter reads: halving them halves the output, clearing all
// but the first changes it.
TEST(Oversampling, TheBufferChangedBetweenUpAndDownShapesTheOutput)
{
    Oversampling<4, 4> plain, halved, firstOnly;
    for (BaseOversampling* o : {static_cast<BaseOversampling*>(&plain), static_cast<BaseOversampling*>(&halved),
                                static_cast<BaseOversampling*>(&firstOnly)})
        o->Prepare(48000.0);
    double differs = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const float x = static_cast<float>(std::sin(0.07 * i) + 0.3 * std::sin(0.9 * i));
        plain.Upsample(x);
        halved.Upsample(x);
        firstOnly.Upsample(x);
        ASSERT_EQ(halved.GetBuffer(), halved.GetBuffer());
        for (int k = 0; k < 4; ++k)
            halved.GetBuffer()[k] *= 0.5f;
        for (int k = 1; k < 4; ++k)
            firstOnly.GetBuffer()[k] = 0.0f;
        const float a = plain.Downsample();
        const float b = halved.Downsample();
        const float c = firstOnly.Downsample();
        ASSERT_NEAR(b, 0.5f * a, 1e-5f + 1e-5f * std::fabs(a)) << i;
        differs = std::max(differs, static_cast<double>(std::fabs(c - a)));
    }
    EXPECT_GT(differs, 0.1);
}
