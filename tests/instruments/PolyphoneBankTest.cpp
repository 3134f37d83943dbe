/*
 * Runs a real sound font through the external polyphone converter, then loads and plays the SFZ
 * bank that comes out. The regions are gathered from the bank's groups, given their sample data,
 * converted to 48 kHz, and the one covering note 52 is rendered block by block through a hand-made
 * SamplerVoice. A spectrum search over the steady part of that take then checks the pitch of the
 * first two harmonics. The test needs both the sound font and the polyphone program installed, and
 * fails without them.
 */
#include "SamplerTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "instruments/samplers/RegionResampler.h"
#include "instruments/samplers/SamplerVoice.h"
#include "instruments/samplers/SfzBankLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

using samplertest::TempFolder;

namespace
{
constexpr double kPi = 3.141592653589793;

// Magnitude of the Hann-windowed signal's spectrum at one frequency.
double MagnitudeAt(const std::vector<float>& signal, double hz, double rate)
{
    std::complex<double> sum;
    const double n = static_cast<double>(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
        // Correlates with a rotating phasor at exactly hz, so the frequency need not fall on an
        // FFT bin. The sum is not normalised: a sine of amplitude A over n samples gives about A *
        // n / 4.
        sum += std::polar(signal[i] * window, -2.0 * kPi * hz * i / rate);
    }
    return std::abs(sum);
}

// The strongest frequency within a semitone of `hz`, in 0.01-semitone steps.
double PeakNear(const std::vector<float>& signal, double hz, double rate, double& magnitude)
{
    double best = hz;
    // Below any real magnitude, so the first candidate is always taken. For pure silence no later
    // one beats it, and the result is a full semitone low, which fails the caller's pitch check.
    magnitude = -1.0;
    for (int cents = -100; cents <= 100; ++cents)
    {
        const double f = hz * std::pow(2.0, cents / 1200.0);
        const double m = MagnitudeAt(signal, f, rate);
        if (m > magnitude)
        {
            magnitude = m;
            best = f;
        }
    }
    return best;
}

// Debian's polyphone turns the nylon guitar of FluidR3 (fluid-soundfont-gm)
// into SFZ text and WAV files, as users convert their sound fonts. Every
// region of that text finds its file and loads, and note 52 plays at its
// pitch.
TEST(PolyphoneBank, NylonGuitarLoadsAndPlaysInTune)
{
    const juce::File soundFont("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    ASSERT_TRUE(soundFont.existsAsFile()) << "fluid-soundfont-gm is missing";
    TempFolder temp;
    // The offscreen platform lets the Qt program run without a display, and timeout turns a hang
    // into a non-zero exit status, which the assertion below reports.
    const std::string command = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" + samplertest::Quoted(temp.folder) +
                                " timeout 120 polyphone -3 -i " + samplertest::Quoted(soundFont) + " -d " +
                                samplertest::Quoted(temp.folder) + " -o fluid -c 100 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "polyphone is missing or failed";
    const juce::File text = temp["fluid/024_Nylon String Guitar.sfz"];
    ASSERT_TRUE(text.existsAsFile());

    SFZBank bank;
    ASSERT_TRUE(LoadSFZBank(text.getFullPathName(), bank));
    ASSERT_FALSE(bank.groups.empty());
    std::vector<SfzRegion> regions;
    for (const SfzGroup& group : bank.groups)
        for (SfzRegion region : group.regions)
        {
            // The text names its samples relative to its own folder.
            const juce::File sample = text.getParentDirectory().getChildFile(region.sample);
            EXPECT_TRUE(sample.existsAsFile()) << region.sample;
            EXPECT_TRUE(samplertest::LoadFrom(region, sample)) << region.sample;
            EXPECT_NE(region.left, nullptr) << region.sample;
            EXPECT_GT(region.sampleRate, 0.0f) << region.sample;
            regions.push_back(region);
        }
    ASSERT_GE(regions.size(), 6u);

    ConvertRegionsToSampleRate(regions, 48000.0f);
    // Points into regions, so the vector must not be resized until rendering is done. The first
    // region whose key range holds 52 wins; velocity plays no part in the choice.
    const SfzRegion* playing = nullptr;
    for (const SfzRegion& region : regions)
        if (region.lokey <= 52 && 52 <= region.hikey && region.left != nullptr)
        {
            playing = &region;
            break;
        }
    ASSERT_NE(playing, nullptr);
    EXPECT_NE(playing->keyCentre, 52); // played shifted from its own key

    SamplerVoice voice;
    voice.pitch = 52.0f;
    voice.level = 127.0;
    // Current and previous values are equal, so the first block starts with no change of volume or
    // tone.
    voice.volume = voice.prevVolume = 1.0;
    voice.tone = voice.prevTone = 1.0;
    std::vector<float> played;
    SignalBlock block(128);
    // 375 blocks of 128 frames are 48000 samples, one second.
    for (int b = 0; b < 375; ++b)
    {
        block.MakeCleared(SignalBlock::kStereo);
        // The returned position goes back into the voice, so the next block carries on where this
        // one stopped.
        voice.position = RenderRegion(*playing, block, voice, 48000.0f, 1.0f);
        played.insert(played.end(), block.Stereo()->left, block.Stereo()->left + 128);
    }
    // Half a second after the attack.
    const std::vector<float> steady(played.begin() + 4800, played.begin() + 4800 + 24000);
    // Note 52 is about 164.8 Hz in standard tuning, so the second harmonic is sought near 329.6
    // Hz.
    const double expected = NoteToFrequency(52.0);
    for (int harmonic = 1; harmonic <= 2; ++harmonic)
    {
        SCOPED_TRACE(harmonic);
        double magnitude = 0.0;
        const double found = PeakNear(steady, expected * harmonic, 48000.0, magnitude);
        const double semitones = 12.0 * std::log2(found / (expected * harmonic));
        RecordProperty("harmonic" + std::to_string(harmonic) + "_semitones", std::to_string(semitones));
        EXPECT_LT(std::fabs(semitones), 0.1) << found;
        // With 24000 samples a sine of amplitude A measures about 6000 * A, so this asks for an
        // amplitude above roughly 0.00017.
        EXPECT_GT(magnitude, 1.0);
    }

    // The test owns the sample buffers and frees them after the last read; delete[] on a null
    // channel does nothing.
    for (SfzRegion& region : regions)
    {
        delete[] region.left;
        delete[] region.right;
    }
}
} // namespace
