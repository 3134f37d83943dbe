/*
 * Checks generated reverb impulses for length, level and envelope. callersImpulse fixes the rate
 * and the times, leaving mode and seed to the tests, and peakOf reads the largest magnitude in one
 * channel. A seed repeats its noise, which lets one test divide the noise out and another compare
 * two modes on equal input.
 */
#include "core/juce/ReverbImpulse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The length follows from the last two times: (0.002 + 0.009) s * 44100 = 485.1, so 485 samples.
void callersImpulse(int mode, int64_t seed, juce::AudioBuffer<float>& buffer)
{
    GenerateReverbImpulse(mode, seed, 1, 44100, 0.0, 0.0, 0.002, 0.009, 0.95, buffer);
}

float peakOf(const juce::AudioBuffer<float>& b, int ch)
{
    return b.getMagnitude(ch, 0, b.getNumSamples());
}
} // namespace

TEST(ReverbImpulse, CallersSettingsGive485SamplesPeakingAtOne)
{
    for (int mode : {0, 1})
    {
        juce::AudioBuffer<float> buffer;
        callersImpulse(mode, 1234, buffer);
        EXPECT_EQ(buffer.getNumChannels(), 1);
        EXPECT_EQ(buffer.getNumSamples(), 485);
        EXPECT_NEAR(peakOf(buffer, 0), 1.0f, 1e-6f) << mode;
    }
}

TEST(ReverbImpulse, EnvelopeDecaysThenHolds)
{
    // Undo the noise: the same generator gives the same u, so sample / (2u - 1)
    // is the envelope times the normalising gain.
    juce::AudioBuffer<float> buffer;
    callersImpulse(0, 77, buffer);
    // Needs the same seed and one draw per sample; a draw more or less would pair samples with the
    // wrong noise.
    juce::Random random(77);
    std::vector<double> env(485);
    for (int j = 0; j < 485; ++j)
        env[j] = buffer.getSample(0, j) / (2.0 * random.nextDouble() - 1.0);

    // The decay would reach 0.001 after 88 / 0.95 = 92.6 samples but stops at 88, so the held
    // level is a little higher.
    const double k = std::pow(0.001, 1.0 / (88 / 0.95));
    EXPECT_NEAR(k, 0.9281, 1e-4);
    for (int j = 1; j < 88; ++j)
        ASSERT_NEAR(env[j] / env[j - 1], k, 1e-4) << j;
    for (int j = 88; j < 485; ++j)
        ASSERT_NEAR(env[j] / env[87], 1.0, 1e-4) << j;
    EXPECT_NEAR(env[87] / env[0], std::pow(k, 87), 1e-6); // about 0.00152
}

TEST(ReverbImpulse, SlowTailModeIsFilteredAndQuieter)
{
    juce::AudioBuffer<float> held, slow;
    callersImpulse(0, 5, held);
    callersImpulse(1, 5, slow);
    // Same noise, different tail and filtering.
    EXPECT_NE(held.getSample(0, 300), slow.getSample(0, 300));
    // Compares the first 40 samples with the last 100, 385 to 484.
    EXPECT_GT(slow.getRMSLevel(0, 0, 40), 20.0f * slow.getRMSLevel(0, 385, 100));
    EXPECT_GT(slow.getRMSLevel(0, 385, 100), 0.0f);
}

TEST(ReverbImpulse, LargerBufferKeepsItsSizeAndIsCleared)
{
    juce::AudioBuffer<float> buffer(2, 1000);
    buffer.applyGain(0.0f);
    // Filled with 0.5 so that samples left uncleared would show.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            buffer.setSample(ch, i, 0.5f);
    callersImpulse(0, 9, buffer);
    EXPECT_EQ(buffer.getNumChannels(), 2);
    EXPECT_EQ(buffer.getNumSamples(), 1000);
    EXPECT_NEAR(peakOf(buffer, 0), 1.0f, 1e-6f);
    EXPECT_EQ(buffer.getMagnitude(0, 485, 515), 0.0f);
    EXPECT_EQ(peakOf(buffer, 1), 0.0f); // only the requested channel is written

    // Two channels, one generator: the channels differ.
    juce::AudioBuffer<float> stereo;
    GenerateReverbImpulse(0, 9, 2, 44100, 0.001, 0.002, 0.002, 0.009, 0.95, stereo);
    // The pre-delay adds 0.001 * 44100 = 44 samples to the 485; the 0.002 rise adds none.
    EXPECT_EQ(stereo.getNumSamples(), 529);
    EXPECT_NE(stereo.getSample(0, 200), stereo.getSample(1, 200));
    // Pre-delay of 44 samples stays silent; the rise starts from 0.
    EXPECT_EQ(stereo.getMagnitude(0, 0, 44), 0.0f);
    EXPECT_NEAR(peakOf(stereo, 1), 1.0f, 1e-6f);
}
