/*
 * Checks the cabinet module from construction to sound: where its response comes from (a seed,
 * saved state or a file), what it saves, and what it does to audio. Most tests build a module on
 * an Apis proxy, read its response with GetImpulseCopy and compare it with one regenerated from
 * the seed, which works because the same seed gives the same samples. A newly loaded or randomised
 * response shows in GetImpulseCopy at once, but GetSeed follows only when the next block is
 * processed. Tests that read the seed after such a change therefore run a block first.
 */
#include "EffectModuleTestSupport.h"

#include "core/juce/ReverbImpulse.h"
#include "effects/convolution/ConvolverModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using effecttest::Apis;
using effecttest::ParsedState;
using effecttest::SavedText;
using effecttest::TempFolder;

namespace
{
constexpr int64_t kDefaultSeed = 7208130393260858084ll;

// Exact comparison without tolerance, for responses that should come from the same generator. The
// shape is compared first so that getSample stays in range for both buffers. A NaN anywhere makes
// the result false, even against itself.
bool SameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

// The buffer is passed in empty, so its final size is the generator's doing. The search tests pass
// a 512-sample buffer instead.
juce::AudioBuffer<float> Cabinet(int64_t seed)
{
    juce::AudioBuffer<float> buffer;
    ConvolverModule::GenerateCabinet(1, seed, buffer);
    return buffer;
}

// The callback's index runs on across blocks, so a single 1 opens the whole run and later blocks
// are fed silence. Several tests ignore the result and call this with one block just to let a
// pending cabinet take over.
std::vector<float> ImpulseThrough(ConvolverModule& module, int blocks, std::vector<float>* right = nullptr)
{
    std::vector<float> left, r;
    effecttest::RunBlocks(
        module, blocks, [](int k) { return k == 0 ? 1.0f : 0.0f; }, left, r);
    if (right != nullptr)
        *right = r;
    return left;
}
} // namespace

TEST(ConvolverModule, CabinetWithoutStateUsesTheDefaultSeed)
{
    Apis apis;
    ConvolverModule cabinet(apis.proxy, LoadData());
    EXPECT_EQ(cabinet.kind, 1);
    EXPECT_EQ(cabinet.GetSeed(), kDefaultSeed);
    EXPECT_EQ(cabinet.GetSeed(), int64_t(0x64086C6701029AE4ull));
    EXPECT_EQ(cabinet.GetName(), "Cabinet");
    EXPECT_EQ(cabinet.GetMode(), 1);
    const auto ir = cabinet.GetImpulseCopy();
    EXPECT_EQ(ir.getNumChannels(), 1);
    EXPECT_EQ(ir.getNumSamples(), 485);
    EXPECT_EQ(cabinet.GetImpulseRate(), 44100);
    EXPECT_TRUE(SameSamples(ir, Cabinet(kDefaultSeed)));
    // The stored response peaks at 1. Scaling by energy is a separate step that shows only in the
    // processed audio.
    EXPECT_FLOAT_EQ(ir.getMagnitude(0, 0, 485), 1.0f);
    EXPECT_EQ(SavedText(cabinet), "seed : 7208130393260858084\n");
    EXPECT_EQ(cabinet.CurrentImpulseResponseName(), "7208130393260858084");
    ASSERT_NE(cabinet.InstalledProcessor(), nullptr);
    EXPECT_EQ(cabinet.InstalledProcessor()->GetImpulseMode(), 1);

    // A raw blob is ignored: the seed stays 0 and seed 0's cabinet is made.
    const uint8_t blob[] = {1, 2, 3};
    LoadData data;
    data.begin = blob;
    data.end = blob + 3;
    Apis other;
    ConvolverModule fromBlob(other.proxy, data);
    // Differs from the empty LoadData above, which selects the default seed: data that is present
    // but holds no parsed seed gives 0.
    EXPECT_EQ(fromBlob.GetSeed(), 0);
    EXPECT_TRUE(SameSamples(fromBlob.GetImpulseCopy(), Cabinet(0)));
}

TEST(ConvolverModule, RestoredSeedsIncludingZero)
{
    // Zero is a real seed here and must not be replaced by the default, and a negative one must
    // survive the trip through text.
    for (const int64_t seed : {int64_t(0), int64_t(42), int64_t(-5), kDefaultSeed})
    {
        Apis apis;
        ParsedState state("seed : " + std::to_string(seed) + "\n");
        ConvolverModule cabinet(apis.proxy, state.data);
        EXPECT_EQ(cabinet.GetSeed(), seed);
        EXPECT_TRUE(SameSamples(cabinet.GetImpulseCopy(), Cabinet(seed))) << seed;
        EXPECT_EQ(SavedText(cabinet), "seed : " + std::to_string(seed) + "\n");
    }
}

// The numbered cabinet: "My Cab", mode 1, the seed's cabinet, and its decimal
// text (with a minus sign for a negative seed) as identity.
TEST(ConvolverModule, NumberedCabinet)
{
    for (const int64_t seed : {int64_t(12345), int64_t(42), int64_t(-1234567890123ll)})
    {
        Apis apis;
        ConvolverModule cabinet(apis.proxy, "My Cab", 1, seed);
        EXPECT_EQ(cabinet.GetName(), "My Cab");
        EXPECT_EQ(cabinet.GetSeed(), seed);
        EXPECT_EQ(cabinet.GetIdentityText(), juce::String(seed));
        EXPECT_TRUE(SameSamples(cabinet.GetImpulseCopy(), Cabinet(seed)));
    }
    Apis apis;
    // In two's complement this bit pattern is -16. Printed as unsigned it would read
    // 18446744073709551600, so the check fixes the signed form.
    ConvolverModule negative(apis.proxy, "My Cab", 1, int64_t(0xFFFFFFFFFFFFFFF0ull));
    EXPECT_EQ(negative.GetIdentityText(), "-16");
    // Mode other than 1 generates nothing.
    Apis other;
    // Seed 7 would give samples in mode 1, so the empty response is due to the mode alone.
    ConvolverModule silent(other.proxy, "My Cab", 0, 7);
    EXPECT_EQ(silent.GetImpulseCopy().getNumSamples(), 0);
}

TEST(ConvolverModule, FileCabinet)
{
    TempFolder temp;
    const juce::File file = temp.File("Green 4x12.wav");
    // The two channels differ at each position, so swapped or merged channels would show. The rate
    // reported below is the file's own 48000.
    ASSERT_TRUE(effecttest::MakeAudioFile(file, {{1.0f, 0.5f, 0.25f}, {0.5f, 0.25f, 0.0f}}, 48000, 24));
    Apis apis;
    ConvolverModule cabinet(apis.proxy, 1, file.getFullPathName());
    EXPECT_EQ(cabinet.GetName(), "Green 4x12");
    EXPECT_EQ(cabinet.GetSeed(), 0);
    EXPECT_EQ(cabinet.GetImpulseRate(), 48000);
    const auto ir = cabinet.GetImpulseCopy();
    ASSERT_EQ(ir.getNumChannels(), 2);
    ASSERT_EQ(ir.getNumSamples(), 3);
    EXPECT_NEAR(ir.getSample(0, 1), 0.5f, 1e-6);
    EXPECT_NEAR(ir.getSample(1, 0), 0.5f, 1e-6);
    EXPECT_EQ(cabinet.CurrentImpulseResponseName(), file.getFullPathName());

    // Not audio: an empty response and a silent cabinet, no crash.
    const juce::File text = temp.File("readme.txt");
    ASSERT_TRUE(text.replaceWithText("no audio here"));
    Apis other;
    ConvolverModule broken(other.proxy, 1, text.getFullPathName());
    EXPECT_EQ(broken.GetName(), "readme");
    EXPECT_EQ(broken.GetImpulseCopy().getNumSamples(), 0);
    // Silence is required, not the dry signal: a pass-through would put 1 in the first sample.
    for (float v : ImpulseThrough(broken, 2))
        ASSERT_EQ(v, 0.0f);
}

TEST(ConvolverModule, LoadResourceChecksTheFile)
{
    TempFolder temp;
    // The upper-case extension has to be accepted further down, while the .aiff file is refused
    // although it was made from the same samples.
    const juce::File upper = temp.File("IR.WAV");
    ASSERT_TRUE(effecttest::MakeAudioFile(upper, {{1.0f, -0.5f}}, 44100, 16));
    const juce::File aiff = temp.File("ir.aiff");
    ASSERT_TRUE(effecttest::MakeAudioFile(aiff, {{1.0f, -0.5f}}, 44100, 16));
    const juce::File ten = temp.File("ten.wav");
    ASSERT_TRUE(effecttest::MakeToneFile(ten, 10.0, 48000));
    const juce::File fake = temp.File("fake.wav");
    ASSERT_TRUE(fake.replaceWithText("RIFF but not really"));

    Apis apis;
    ConvolverModule cabinet(apis.proxy, LoadData());
    // The extension is judged before the content, hence two messages. A missing .wav gets past the
    // first check and fails at reading, just like one with false content.
    EXPECT_EQ(cabinet.LoadResource(aiff.getFullPathName().toStdString()), "Wrong IR file format");
    EXPECT_EQ(cabinet.LoadResource(fake.getFullPathName().toStdString()), "Could not read IR file format");
    EXPECT_EQ(cabinet.LoadResource(temp.File("gone.wav").getFullPathName().toStdString()),
              "Could not read IR file format");
    // The cabinet in use stays.
    EXPECT_TRUE(SameSamples(cabinet.GetImpulseCopy(), Cabinet(kDefaultSeed)));
    EXPECT_FALSE(cabinet.InstalledProcessor() == nullptr);

    // Ten seconds at 48000 Hz are 480000 samples; the cut at five seconds leaves 5 x 48000 =
    // 240000.
    EXPECT_EQ(cabinet.LoadResource(ten.getFullPathName().toStdString()), "");
    EXPECT_EQ(cabinet.GetImpulseCopy().getNumSamples(), 240000); // the first five seconds
    EXPECT_EQ(cabinet.GetImpulseRate(), 48000);
    // No block has run since the previous load, so this one replaces a cabinet that was never
    // heard.
    EXPECT_EQ(cabinet.LoadResource(upper.getFullPathName().toStdString()), "");
    EXPECT_EQ(cabinet.GetImpulseCopy().getNumSamples(), 2);
    // The seed follows the cabinet heard: it changes with the next block.
    EXPECT_EQ(cabinet.GetSeed(), kDefaultSeed);
    // One block is enough to install the pending cabinet. Its seed is 0 because it comes from a
    // file.
    ImpulseThrough(cabinet, 1);
    EXPECT_EQ(cabinet.GetSeed(), 0);
    EXPECT_EQ(cabinet.CurrentImpulseResponseName(), upper.getFullPathName());
    // The file line appears only now; a seeded cabinet saved the seed line alone in the tests
    // above.
    const std::string saved = SavedText(cabinet);
    EXPECT_EQ(saved, "seed : 0\nfile : \"" + upper.getFullPathName().toStdString() + "\"\n");

    // The saved state brings the file's cabinet back.
    Apis again;
    // The text holds a path and no samples, so the file is read again here and the temporary
    // folder must still exist.
    ParsedState state(saved);
    ConvolverModule restored(again.proxy, state.data);
    EXPECT_EQ(restored.GetSeed(), 0);
    EXPECT_EQ(restored.GetImpulsePath(), upper.getFullPathName());
    EXPECT_EQ(restored.GetImpulseCopy().getNumSamples(), 2);
    EXPECT_NEAR(restored.GetImpulseCopy().getSample(0, 1), -0.5f, 1e-4);
}

// Impulse in, the (normalised) cabinet out on both channels; fully wet, no
// allocation in the audio pass, and RANDOM after a two-channel file gives a
// one-channel cabinet.
TEST(ConvolverModule, AudioThroughTheCabinet)
{
    TempFolder temp;
    const juce::File file = temp.File("ir.wav");
    const std::vector<float> ir{1.0f, 0.5f, -0.25f, 0.125f};
    ASSERT_TRUE(effecttest::MakeAudioFile(file, {ir, ir}, 44100));
    Apis apis;
    ConvolverModule cabinet(apis.proxy, LoadData());
    ASSERT_EQ(cabinet.LoadResource(file.getFullPathName().toStdString()), "");
    std::vector<float> right;
    std::vector<float> left;
    {
        // The blocks are built by hand so that the allocation count can enclose the module's call
        // alone.
        SignalBlock block(128);
        block.Reserve();
        OndrelFrame frame;
        for (int b = 0; b < 3; ++b)
        {
            // Output replaces input in the same block, so the input has to be written afresh for
            // each round.
            auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
            if (b == 0)
                area->left[0] = area->right[0] = 1.0f;
            // Started after the input is ready and read right after the call, before the inserts
            // below make the vectors grow.
            tonvik::test::ScopedAllocationCount count;
            cabinet.ProcessAudioFrame(block, &frame);
            EXPECT_EQ(count.Allocations(), 0);
            left.insert(left.end(), block.Stereo()->left, block.Stereo()->left + 128);
            right.insert(right.end(), block.Stereo()->right, block.Stereo()->right + 128);
        }
    }
    // Energy of one channel: 1 + 0.25 + 0.0625 + 0.015625 = 1.328125, which gives a gain of about
    // 0.868. The second, equal channel is not added in.
    double energy = 0.0;
    for (float v : ir)
        energy += double(v) * v;
    const float g = float(1.0 / std::sqrt(energy));
    for (size_t k = 0; k < left.size(); ++k)
    {
        const float expected = k < ir.size() ? g * ir[k] : 0.0f;
        ASSERT_NEAR(left[k], expected, 1e-5) << k;
        ASSERT_NEAR(right[k], expected, 1e-5) << k;
    }
    EXPECT_EQ(cabinet.InstalledProcessor()->GetImpulseMode(), 2);

    // The copy is taken before any block runs and must already be the new cabinet. Its seed can be
    // read only after the run below.
    cabinet.Randomize();
    const auto randomIr = cabinet.GetImpulseCopy();
    EXPECT_EQ(randomIr.getNumChannels(), 1);
    EXPECT_EQ(randomIr.getNumSamples(), 485);
    std::vector<float> r2;
    // The run has to cover all 485 samples compared below. They match from index 0, so the new
    // cabinet is in place from the first sample of its first block, with no fade from the old one.
    const std::vector<float> l2 = ImpulseThrough(cabinet, 5, &r2);
    EXPECT_GE(cabinet.GetSeed(), 1);
    EXPECT_TRUE(SameSamples(randomIr, Cabinet(cabinet.GetSeed())));
    EXPECT_EQ(cabinet.InstalledProcessor()->GetImpulseMode(), 1);
    double e2 = 0.0;
    for (int i = 0; i < 485; ++i)
        e2 += double(randomIr.getSample(0, i)) * randomIr.getSample(0, i);
    // The gain only ever lowers: a response with energy below 1 keeps a gain of 1.
    const float g2 = float(std::min(1.0, 1.0 / std::sqrt(e2)));
    for (int i = 0; i < 485; ++i)
    {
        ASSERT_NEAR(l2[size_t(i)], g2 * randomIr.getSample(0, i), 1e-5) << i;
        ASSERT_NEAR(r2[size_t(i)], l2[size_t(i)], 1e-6) << i;
    }
}

// Made before the engine has a rate: no processor, blocks pass unchanged,
// until the first Prepare builds one.
TEST(ConvolverModule, WithoutRateWaitsForPrepare)
{
    Apis apis(0, 128);
    ConvolverModule cabinet(apis.proxy, LoadData());
    EXPECT_EQ(cabinet.InstalledProcessor(), nullptr);
    // The 1 comes back unchanged because there is no processor yet. A cabinet without a usable
    // response is silent instead.
    std::vector<float> out = ImpulseThrough(cabinet, 1);
    EXPECT_EQ(out[0], 1.0f);
    cabinet.Prepare(true, 44100, 128);
    ASSERT_NE(cabinet.InstalledProcessor(), nullptr);
    EXPECT_EQ(cabinet.InstalledProcessor()->getSampleRate(), 44100.0);
    out = ImpulseThrough(cabinet, 1);
    EXPECT_NE(out[0], 1.0f);
    // Silence would also satisfy the check before this one, so this makes sure that something was
    // convolved.
    EXPECT_GT(std::fabs(out[0]) + std::fabs(out[1]) + std::fabs(out[2]), 0.0f);
    // A Prepare with the same settings keeps the processor; a new rate re-prepares it.
    const auto before = cabinet.InstalledProcessor();
    cabinet.Prepare(true, 44100, 128);
    EXPECT_EQ(cabinet.InstalledProcessor(), before);
    cabinet.Prepare(true, 48000, 128);
    EXPECT_EQ(cabinet.InstalledProcessor()->getSampleRate(), 48000.0);
}

TEST(ConvolverModule, SpectrumErrorWeighsLowBins)
{
    float a[256] = {}, b[256] = {};
    EXPECT_EQ(ConvolverModule::SpectrumError(a, b), 0.0f);
    // A difference of 1 costs 128 in bin 0 and 1 in bin 127, which fits a weight of 128 - i. Each
    // bin is reset before the next case so that it stands alone.
    a[0] = 1.0f;
    EXPECT_EQ(ConvolverModule::SpectrumError(a, b), 128.0f);
    a[0] = 0.0f;
    a[127] = 1.0f;
    EXPECT_EQ(ConvolverModule::SpectrumError(a, b), 1.0f);
    a[127] = 0.0f;
    // Both ends of the upper half differ by a large amount, so even a small weight there would
    // show.
    a[128] = a[255] = 5.0f;
    EXPECT_EQ(ConvolverModule::SpectrumError(a, b), 0.0f);

    // The spectrum sums to 1 and its last bin is 0.
    float s[256];
    // With the sum fixed at 1, two spectra are compared by shape and not by loudness.
    ConvolverModule::Spectrum(Cabinet(3), s);
    double sum = 0.0;
    for (float v : s)
        sum += std::fabs(v);
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_EQ(s[255], 0.0f);
}

// The search keeps the best of at least 100 random cabinets: closer to the
// target than a typical random cabinet, and the buffer holds its cabinet.
TEST(ConvolverModule, FindSimilarSeedBeatsTypicalCabinets)
{
    float target[256];
    // The target is seed 0's cabinet, while the search returns seeds from 1 up, so it cannot
    // simply hand back the target's own seed.
    ConvolverModule::Spectrum(Cabinet(0), target);
    juce::AudioBuffer<float> buffer(1, 512);
    buffer.clear();
    const int64_t best = ConvolverModule::FindSimilarSeed(1, target, 0.001, buffer);
    EXPECT_GE(best, 1);
    // Same 512-sample shape as the search buffer, because SameSamples compares sizes too. It is
    // cleared because juce leaves the samples of a new buffer uninitialised.
    juce::AudioBuffer<float> expected(1, 512);
    expected.clear();
    ConvolverModule::GenerateCabinet(1, best, expected);
    EXPECT_TRUE(SameSamples(buffer, expected));
    float spectrum[256];
    // Measured again from the buffer, so the error belongs to the samples handed back and not just
    // to the returned seed.
    ConvolverModule::Spectrum(buffer, spectrum);
    const float bestError = ConvolverModule::SpectrumError(spectrum, target);
    double mean = 0.0;
    // A fixed seed makes the 50 comparison cabinets the same in every run.
    juce::Random random(77);
    for (int i = 0; i < 50; ++i)
    {
        // The mask removes the sign bit and adding 1 excludes zero, so these seeds are positive
        // like those of the search.
        ConvolverModule::Spectrum(Cabinet(1 + (random.nextInt64() & 0x7fffffffffffll)), spectrum);
        mean += ConvolverModule::SpectrumError(spectrum, target) / 50.0;
    }
    // Compared with the mean, not the minimum: one lucky cabinet among the 50 could beat the
    // search result.
    EXPECT_LT(bestError, mean);
}

TEST(ConvolverModule, ReferenceButtons)
{
    Apis apis;
    ConvolverModule cabinet(apis.proxy, "My Cab", 1, 99);
    EXPECT_EQ(cabinet.GetIdentityText(), "99");
    cabinet.Randomize();
    // Without this block GetSeed would still return 99.
    ImpulseThrough(cabinet, 1);
    const int64_t random = cabinet.GetSeed();
    EXPECT_NE(random, 99);
    cabinet.SetAsReference();
    EXPECT_EQ(cabinet.GetIdentityText(), juce::String(random));
    // Unlike Randomize, the search changes the seed without waiting for a block.
    cabinet.SimilarToReference(0.001);
    const int64_t found = cabinet.GetSeed(); // set at once by the search
    EXPECT_GE(found, 1);
    // A cabinet from the search has 512 samples, where a randomised one has 485.
    EXPECT_EQ(cabinet.GetImpulseCopy().getNumSamples(), 512);
    // Installing the found cabinet must leave the seed set by the search as it is.
    ImpulseThrough(cabinet, 1);
    EXPECT_EQ(cabinet.GetSeed(), found);

    // Painting draws both spectrum panels and the three buttons.
    const Sprite panel(300, 500);
    MouseState idle;
    // Drops sprites left from earlier, so that only those of PaintBody are counted.
    apis.proxy.ClearSprites();
    cabinet.PaintBody(panel, idle, nullptr);
    int drawn = 0;
    // Adds up the sprites that show one of the five textures; 5 means one for each as long as none
    // is drawn twice.
    for (const Sprite& s : apis.proxy.GetSprites())
        for (Texture* t : {cabinet.similarButton, cabinet.randomButton, cabinet.referenceButton, cabinet.currentDisplay,
                           cabinet.referenceDisplay})
            drawn += s.texture == t ? 1 : 0;
    EXPECT_EQ(drawn, 5);
    EXPECT_FALSE(cabinet.currentDisplay->IsEmpty());
    EXPECT_FALSE(cabinet.referenceDisplay->IsEmpty());
}

// Blocks longer than the processor was prepared for are convolved whole (in
// pieces of the prepared length), not passed on dry.
TEST(ConvolverModule, LongerBlocksThanPreparedAreConvolved)
{
    TempFolder temp;
    const juce::File file = temp.File("delay.wav");
    // The response has energy 1, so its gain is 1 and each input sample should return unscaled two
    // places later.
    ASSERT_TRUE(effecttest::MakeAudioFile(file, {{0.0f, 0.0f, 1.0f}}, 44100)); // a two-sample delay
    Apis apis;
    ConvolverModule cabinet(apis.proxy, 1, file.getFullPathName());
    ASSERT_NE(cabinet.InstalledProcessor(), nullptr);
    ASSERT_EQ(cabinet.InstalledProcessor()->getBlockSize(), 128);
    std::vector<float> left, right;
    // Each block of 256 is two pieces of 128. Index 5 falls in the first piece, 200 in the second,
    // and 300 is sample 44 of the next block, so the stream has to carry on across both kinds of
    // border.
    effecttest::RunBlocks(
        cabinet, 2, [](int k) { return k == 5 || k == 200 || k == 300 ? 1.0f : 0.0f; }, left, right, 256);
    for (size_t k = 0; k < left.size(); ++k)
    {
        // Dry output would leave the ones at 5, 200 and 300 instead of 7, 202 and 302.
        const float expected = k == 7 || k == 202 || k == 302 ? 1.0f : 0.0f;
        ASSERT_NEAR(left[k], expected, 1e-6) << k;
        ASSERT_NEAR(right[k], expected, 1e-6) << k;
    }
}
