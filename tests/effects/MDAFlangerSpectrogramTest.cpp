// "Flanger" on white noise, seen by python3-scipy: a spectrogram of the
// output shows comb notches fs / D apart whose delay D (read as the peak of
// each frame's cepstrum) follows 500 (1 - phase^2) samples, phase running
// -1 .. 1 once per 10^(2 - 1.8 RATE) seconds.
#include "TimeEffectTestSupport.h"

#include "effects/MDAFlangerModule.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kNoiseRate = 44100;
constexpr double kRateKnob = 0.6; // a sweep of 8.3 s

// For every spectrogram frame: its centre in samples and the delay its
// cepstrum shows. The notches lie where the delayed signal is in phase with
// the dry one (cos(w D) = 1), so the log spectrum's ripple at quefrency D has
// a negative coefficient: the delay is the cepstrum's deepest point.
const char* kCepstrumProgram = R"(
import sys
import numpy as np
from scipy import signal
x = np.fromfile(sys.argv[1], dtype=np.float32)
f, t, s = signal.spectrogram(x, fs=1.0, window='hann', nperseg=2048, noverlap=1024, mode='psd')
for i in range(s.shape[1]):
    c = np.fft.irfft(np.log(s[:, i] + 1e-20))
    d = 20 + int(np.argmin(c[20:600]))
    print(t[i], d)
)";
} // namespace

TEST(MDAFlangerModule, OnNoiseItsNotchesFollowADelaySweeping0To500Samples)
{
    if (std::system("/usr/bin/python3 -c 'import scipy' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-scipy missing";
    timeeffecttest::EffectRig<MDAFlangerModule> rig(kNoiseRate);
    rig.module->SetParameter(MDAFlangerModule::kDepth, 1.0);
    rig.module->SetParameter(MDAFlangerModule::kRate, kRateKnob);
    rig.module->SetParameter(MDAFlangerModule::kDryWet, 0.5);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> white(-0.5f, 0.5f);
    std::vector<float> noise(static_cast<size_t>(9 * kNoiseRate));
    for (float& v : noise)
        v = white(rng);
    std::vector<float> left, right;
    const int blocks = static_cast<int>(noise.size() / 128);
    rig.Run(
        blocks, [&](int k) { return noise[static_cast<size_t>(k)]; },
        [&](int k) { return noise[static_cast<size_t>(k)]; }, left, right);

    const juce::File raw = juce::File::createTempFile(".f32");
    const juce::File script = juce::File::createTempFile(".py");
    ASSERT_TRUE(raw.replaceWithData(left.data(), left.size() * sizeof(float)));
    ASSERT_TRUE(script.replaceWithText(kCepstrumProgram));
    juce::ChildProcess python;
    ASSERT_TRUE(python.start(juce::StringArray{"/usr/bin/python3", script.getFullPathName(), raw.getFullPathName()}));
    std::istringstream text(python.readAllProcessOutput().toStdString());
    python.waitForProcessToFinish(60000);
    raw.deleteFile();
    script.deleteFile();

    const double period = std::pow(10.0, 2.0 - 1.8 * kRateKnob) * kNoiseRate; // samples
    int frames = 0, followed = 0;
    std::string misses; // sample: shown / expected
    double centre = 0.0, shown = 0.0;
    while (text >> centre >> shown)
    {
        double phase = std::fmod(2.0 * centre / period, 2.0); // from 0, wrapped into -1 .. 1
        if (phase > 1.0)
            phase -= 2.0;
        const double expected = 500.0 * (1.0 - phase * phase);
        if (expected < 40.0)
            continue;
        ++frames;
        if (std::fabs(shown - expected) <= std::max(8.0, 0.06 * expected))
            ++followed;
        else if (misses.size() < 400)
            misses += " " + std::to_string(static_cast<int>(centre)) + ":" + std::to_string(static_cast<int>(shown)) +
                      "/" + std::to_string(static_cast<int>(expected));
    }
    ASSERT_GT(frames, 300) << "python3 gave no spectrogram";
    EXPECT_GE(followed, frames * 9 / 10) << followed << " of " << frames << " frames; missed" << misses;
}
