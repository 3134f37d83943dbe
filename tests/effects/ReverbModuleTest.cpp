/*
 * Drives the convolution reverb through its public calls and checks the state it ends up in, the
 * text it saves and the samples it returns. A test builds the host API, constructs the module on
 * it, with or without saved state, and then loads files, paints the panel or runs blocks. The
 * response comes from a 64-bit seed or from an audio file, and one replaces the other: loading a
 * file leaves the seed at 0, and generating from the knobs empties the path. The seed's top byte
 * also sets the response length, in units of 512 samples.
 */
#include "EffectModuleTestSupport.h"

#include "effects/convolution/ReverbImpulseFromSeed.h"
#include "effects/convolution/ReverbModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using effecttest::Apis;
using effecttest::ParsedState;
using effecttest::SavedText;
using effecttest::TempFolder;

namespace
{
constexpr uint64_t kDefaultSeed = 2751769258435193524ull;

// The gain the convolver gives a response: at most unit energy per channel
// (the smallest over the channels), at a 44100 Hz device.
float NormalisingGain(const juce::AudioBuffer<float>& ir)
{
    // Starting at 1 means the gain can only lower a response. A channel with energy 4 gives 1 / 2
    // = 0.5, while one with energy 0.25 would give 2 and leaves the 1 in place. A silent channel
    // divides by zero, which is infinity in IEEE doubles and loses to 1 in the minimum.
    double g = 1.0;
    for (int c = 0; c < std::min(2, ir.getNumChannels()); ++c)
    {
        double e = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            e += double(ir.getSample(c, i)) * ir.getSample(c, i);
        g = std::min(g, 1.0 / std::sqrt(e));
    }
    return float(g);
}

// The tests declare their Apis before the module, so it is destroyed after the module built on its
// proxy. Leaving out the LoadData gives a module created without saved state.
std::unique_ptr<ReverbModule> MakeReverb(Apis& apis, const LoadData& data = LoadData())
{
    return std::make_unique<ReverbModule>(apis.proxy, data);
}
} // namespace

TEST(ReverbModule, WithoutStateUsesTheDefaultSeed)
{
    Apis apis;
    auto reverb = MakeReverb(apis);
    EXPECT_EQ(reverb->kind, 6);
    EXPECT_EQ(reverb->GetSeed(), kDefaultSeed);
    // The same number in hex shows the bytes behind the knobs: 0x26 is 38, 0x30 is 48 and 0x3F is
    // 63, which over 100 give the 0.38, 0.48 and 0.63 below.
    EXPECT_EQ(reverb->GetSeed(), 0x26303F8FA0DEAAB4ull);
    EXPECT_FLOAT_EQ(float(reverb->modulations[0].Value()), 0.5f);
    EXPECT_FLOAT_EQ(float(reverb->modulations[2].Value()), 0.38f);
    EXPECT_FLOAT_EQ(float(reverb->modulations[3].Value()), 0.48f);
    EXPECT_FLOAT_EQ(float(reverb->modulations[4].Value()), 0.63f);
    const juce::AudioBuffer<float> ir = reverb->GetImpulseCopy();
    EXPECT_EQ(ir.getNumChannels(), 2);
    // The top byte is 38, and 38 * 512 = 19456.
    EXPECT_EQ(ir.getNumSamples(), 19456);
    EXPECT_EQ(reverb->GetImpulseRate(), 44100);
    auto processor = reverb->InstalledProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->getSampleRate(), 44100.0);
    EXPECT_EQ(processor->getBlockSize(), 128);
    EXPECT_EQ(processor->GetImpulseMode(), 2);
    // The three seed knobs are not in the text, as they follow from the seed's bytes. The mix is
    // written with two decimals.
    EXPECT_EQ(SavedText(*reverb), "seed : 2751769258435193524\ndrywet : 0.50\n");
}

// Parameters 2-4 are bytes 7, 6 and 5 of the seed over 100, at most 1.
TEST(ReverbModule, RestoredSeedSetsTheKnobs)
{
    struct Case
    {
        const char* seedText;
        float room, damping, reflection;
        int samples;
    };
    // The knobs stop at 1 but the length follows the raw byte: a top byte of 255 gives room 1.0
    // and 255 * 512 = 130560 samples. A top byte of 0 still gives one unit of 512, so seed 0 has a
    // response to install.
    const Case cases[] = {
        {"0", 0.0f, 0.0f, 0.0f, 512},
        {"2751769258435193524", 0.38f, 0.48f, 0.63f, 19456},
        {"7242793145022923776", 1.0f, 1.0f, 1.0f, 100 * 512}, // 0x64 0xC8 0xFF: 100, 200, 255
        {"-1", 1.0f, 1.0f, 1.0f, 255 * 512},                  // all bytes 255
        {"720575940379279360", 0.1f, 0.0f, 0.0f, 10 * 512},   // 0x0A00...
    };
    for (const Case& c : cases)
    {
        Apis apis;
        ParsedState state(std::string("seed : ") + c.seedText + "\ndrywet : 0.25\n");
        auto reverb = MakeReverb(apis, state.data);
        // The text is read as signed and the cast wraps it modulo 2^64, so "-1" becomes the seed
        // with all eight bytes at 255.
        EXPECT_EQ(reverb->GetSeed(), uint64_t(std::strtoll(c.seedText, nullptr, 10))) << c.seedText;
        EXPECT_FLOAT_EQ(float(reverb->modulations[2].Value()), c.room) << c.seedText;
        EXPECT_FLOAT_EQ(float(reverb->modulations[3].Value()), c.damping) << c.seedText;
        EXPECT_FLOAT_EQ(float(reverb->modulations[4].Value()), c.reflection) << c.seedText;
        EXPECT_FLOAT_EQ(float(reverb->modulations[0].Value()), 0.25f) << c.seedText;
        EXPECT_EQ(reverb->GetImpulseCopy().getNumSamples(), c.samples) << c.seedText;
        EXPECT_NE(reverb->InstalledProcessor(), nullptr) << c.seedText;
        // The seed is saved as signed decimal text and reads back the same.
        EXPECT_EQ(SavedText(*reverb), std::string("seed : ") + c.seedText + "\ndrywet : 0.25\n");
    }
}

// Before the engine has a rate, or with a frame size other than 128 or 256,
// the reverb keeps no response and ignores its state; blocks pass dry.
TEST(ReverbModule, WithoutUsableEngineSettingsKeepsNoResponse)
{
    struct Case
    {
        int rate, frames;
        bool builds;
    };
    const Case cases[] = {
        {0, 128, false}, {44100, 64, false}, {44100, 512, false}, {48000, 256, true}, {44100, 128, true}};
    for (const Case& c : cases)
    {
        Apis apis(c.rate, c.frames);
        // 12345 is 0x3039, so its top byte is 0 and a module that builds gets the shortest
        // response, 512 samples.
        ParsedState state("seed : 12345\n");
        auto reverb = MakeReverb(apis, state.data);
        EXPECT_EQ(reverb->InstalledProcessor() != nullptr, c.builds) << c.rate << " " << c.frames;
        // A module that cannot build reports seed 0, which shows that neither the stored seed nor
        // the default one was taken.
        EXPECT_EQ(reverb->GetSeed(), c.builds ? 12345u : 0u) << c.rate << " " << c.frames;
        EXPECT_EQ(reverb->GetImpulseCopy().getNumSamples() > 0, c.builds);
        if (c.builds)
            continue;
        std::vector<float> left, right;
        effecttest::RunBlocks(
            *reverb, 2, [](int k) { return k == 3 ? 1.0f : 0.0f; }, left, right);
        // The comparison is exact because a dry pass must not scale or filter the samples, not
        // even by a rounding error.
        for (size_t k = 0; k < left.size(); ++k)
            ASSERT_EQ(left[k], k == 3 ? 1.0f : 0.0f);
    }
}

TEST(ReverbModule, StateRoundTrips)
{
    TempFolder temp;
    const juce::File ir = temp.File("Hall IR.wav");
    // The file is written at 48000 Hz, unlike the 44100 Hz of a seeded response, so the rate check
    // after restoring shows that the response came from the file.
    ASSERT_TRUE(effecttest::MakeAudioFile(ir, {{1.0f, 0.5f, 0.25f}, {0.8f, 0.4f, 0.2f}}, 48000));

    Apis apis;
    auto reverb = MakeReverb(apis);
    reverb->modulations[0].SetValue(0.8);
    ASSERT_EQ(reverb->LoadResource(ir.getFullPathName().toStdString()), "");
    const std::string fileText = SavedText(*reverb);
    // A file line takes the place of the seed line, and the path is quoted; this one contains a
    // space.
    EXPECT_EQ(fileText, "file : \"" + ir.getFullPathName().toStdString() + "\"\ndrywet : 0.80\n");

    Apis again;
    ParsedState state(fileText);
    auto restored = MakeReverb(again, state.data);
    EXPECT_EQ(restored->GetImpulsePath(), ir.getFullPathName());
    EXPECT_EQ(restored->GetSeed(), 0u);
    EXPECT_EQ(restored->GetImpulseRate(), 48000);
    EXPECT_EQ(restored->GetImpulseCopy().getNumChannels(), 2);
    EXPECT_FLOAT_EQ(float(restored->modulations[0].Value()), 0.8f);
    EXPECT_FLOAT_EQ(float(restored->modulations[2].Value()), 0.0f); // a file: knobs at 0
    // Saving the restored module must give the same text again, so repeated saving and loading
    // does not drift.
    EXPECT_EQ(SavedText(*restored), fileText);

    // A stored file that is gone: no processor, the file stays set.
    ir.deleteFile();
    Apis third;
    ParsedState missing(fileText);
    auto lost = MakeReverb(third, missing.data);
    EXPECT_EQ(lost->InstalledProcessor(), nullptr);
    EXPECT_EQ(lost->GetImpulsePath(), ir.getFullPathName());

    // Only "drywet" is not a state of its own.
    Apis fourth;
    // LoadState answers false here because there is neither a seed nor a file, yet it applies the
    // mix it found and the knob moves to 0.3. A false result therefore does not mean that nothing
    // changed.
    auto plain = MakeReverb(fourth);
    ParsedState onlyMix("drywet : 0.3\n");
    EXPECT_FALSE(plain->LoadState(onlyMix.data));
    EXPECT_FLOAT_EQ(float(plain->modulations[0].Value()), 0.3f);
    ParsedState noEntries("");
    EXPECT_FALSE(plain->LoadState(noEntries.data));
    EXPECT_FALSE(plain->LoadState(LoadData()));
}

TEST(ReverbModule, ReceiveDataReadsThePackedForms)
{
    Apis apis;
    auto reverb = MakeReverb(apis);
    // This form is a tag byte, eight seed bytes and four mix bytes, 13 in all, with both numbers
    // little-endian as JUCE streams write them. The top bytes 0x32 and 0x64 are 50 and 100, hence
    // 0.5 and 1.0 below. The mix of 2.0 is out of range and ends up as 1.0.
    juce::MemoryOutputStream seedForm;
    seedForm.writeByte('e');
    seedForm.writeInt64(int64_t(0x3264000000000007ull));
    seedForm.writeFloat(2.0f);
    EXPECT_TRUE(reverb->ReceiveData(static_cast<const uint8_t*>(seedForm.getData()), int(seedForm.getDataSize())));
    EXPECT_EQ(reverb->GetSeed(), 0x3264000000000007ull);
    EXPECT_FLOAT_EQ(float(reverb->modulations[0].Value()), 1.0f);
    EXPECT_FLOAT_EQ(float(reverb->modulations[2].Value()), 0.5f);
    EXPECT_FLOAT_EQ(float(reverb->modulations[3].Value()), 1.0f);

    // Here the tag is followed by 16 path bytes, a NUL and the mix, 22 bytes in all; the NUL tells
    // where the path ends and the mix begins. The test creates no such file and checks just the
    // path and the mix.
    juce::MemoryOutputStream fileForm;
    fileForm.writeByte('d');
    fileForm.writeString("/tmp/some ir.wav"); // UTF-8 and a NUL
    fileForm.writeFloat(0.25f);
    EXPECT_TRUE(reverb->ReceiveData(static_cast<const uint8_t*>(fileForm.getData()), int(fileForm.getDataSize())));
    EXPECT_EQ(reverb->GetImpulsePath(), "/tmp/some ir.wav");
    EXPECT_FLOAT_EQ(float(reverb->modulations[0].Value()), 0.25f);

    // An unknown tag still counts as handled and puts the default seed in place of the file set
    // above. A length of 0 is what gives false.
    const uint8_t other[] = {'x', 1, 2, 3};
    EXPECT_TRUE(reverb->ReceiveData(other, 4));
    EXPECT_EQ(reverb->GetSeed(), kDefaultSeed);
    EXPECT_FALSE(reverb->ReceiveData(other, 0));

    // A raw blob at construction is read, then its seed is synthesised.
    Apis blobApis;
    // The blob only points into seedForm's buffer, so seedForm has to stay alive and unchanged
    // until the constructor has read it.
    LoadData blob;
    blob.begin = static_cast<const uint8_t*>(seedForm.getData());
    blob.end = blob.begin + seedForm.getDataSize();
    auto fromBlob = MakeReverb(blobApis, blob);
    EXPECT_EQ(fromBlob->GetSeed(), 0x3264000000000007ull);
    // 0x32 is 50, so the length is 50 * 512 = 25600 samples.
    EXPECT_EQ(fromBlob->GetImpulseCopy().getNumSamples(), 0x32 * 512);
}

TEST(ReverbModule, ImpulseFilesAreCheckedAndRefusedCleanly)
{
    TempFolder temp;
    const juce::File long29 = temp.File("long29.wav");
    const juce::File long30 = temp.File("long30.wav");
    // These two lengths pin the limit: 29 seconds is accepted and 30 is already refused. The low
    // rate keeps the files small, at 58000 and 60000 samples.
    ASSERT_TRUE(effecttest::MakeToneFile(long29, 29.0, 2000));
    ASSERT_TRUE(effecttest::MakeToneFile(long30, 30.0, 2000));
    const juce::File text = temp.File("notes.wav");
    ASSERT_TRUE(text.replaceWithText("this is no audio file\n"));
    // A WAV cut short: its header claims more than the file holds.
    const juce::File truncated = temp.File("cut.wav");
    ASSERT_TRUE(effecttest::MakeToneFile(truncated, 1.0, 8000));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(truncated.loadFileAsData(bytes));
        // Shrinking a MemoryBlock keeps its leading bytes, so the header survives and only sample
        // data is lost.
        bytes.setSize(bytes.getSize() / 2);
        ASSERT_TRUE(truncated.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    // A forged header: 65535 channels at 4 GHz over a few bytes.
    const juce::File forged = temp.File("forged.wav");
    {
        juce::MemoryOutputStream out;
        out.write("RIFF", 4);
        // The RIFF size is honest: 36 bytes of headers follow this field, then the 64 data bytes
        // written at the end.
        out.writeInt(36 + 64);
        out.write("WAVEfmt ", 8);
        out.writeInt(16);
        out.writeShort(1);
        out.writeShort(short(0xffff));
        out.writeInt(int(0xfffffff0));
        out.writeInt(0x7ffffff0);
        out.writeShort(2);
        out.writeShort(16);
        out.write("data", 4);
        // The data chunk claims nearly 2 GB while 64 bytes follow. A loader that sized its buffers
        // from the header would ask for memory the file cannot fill, so the claims have to be
        // checked before anything is allocated from them.
        out.writeInt(0x7ffffff0);
        for (int i = 0; i < 64; ++i)
            out.writeByte(char(i));
        ASSERT_TRUE(forged.replaceWithData(out.getData(), out.getDataSize()));
    }

    Apis apis;
    auto reverb = MakeReverb(apis);
    // Kept for comparison after each refusal. A failed load must leave the processor, seed,
    // response and path as they were, so the module may replace them only once the file has been
    // read and accepted.
    const auto before = reverb->InstalledProcessor();
    const juce::File refused[] = {long30, text, truncated, forged, temp.File("missing.wav")};
    for (const juce::File& f : refused)
    {
        const std::string path = f.getFullPathName().toStdString();
        EXPECT_EQ(reverb->LoadResource(path), "Can't load " + path + " as impulse response");
        EXPECT_EQ(reverb->InstalledProcessor(), before) << path;
        EXPECT_EQ(reverb->GetSeed(), kDefaultSeed) << path;
        EXPECT_EQ(reverb->GetImpulseCopy().getNumSamples(), 19456) << path;
        EXPECT_EQ(reverb->GetImpulsePath(), "") << path;
    }
    // A relative path is refused too, and the message repeats it as it was given.
    EXPECT_EQ(reverb->LoadResource("relative/ir.wav"), "Can't load relative/ir.wav as impulse response");

    // The same module still takes a good file after all the refusals. An empty message means
    // success, seed 0 marks a file response, and the response keeps the file's own rate and its 29
    // * 2000 = 58000 samples.
    EXPECT_EQ(reverb->LoadResource(long29.getFullPathName().toStdString()), "");
    EXPECT_EQ(reverb->GetSeed(), 0u);
    EXPECT_EQ(reverb->GetImpulseRate(), 2000);
    EXPECT_EQ(reverb->GetImpulseCopy().getNumSamples(), 29 * 2000);
    EXPECT_NE(reverb->InstalledProcessor(), before);
}

// GENERATE with the knobs at 0.5, 0.25 and 1.0 makes a seed whose top bytes
// are 50, 25 and 100, forgets the file and shows the seed knobs again.
TEST(ReverbModule, GenerateTakesTheKnobs)
{
    TempFolder temp;
    const juce::File ir = temp.File("ir.wav");
    ASSERT_TRUE(effecttest::MakeAudioFile(ir, {{1.0f, 0.5f}}, 44100));
    Apis apis;
    auto reverb = MakeReverb(apis);
    ASSERT_EQ(reverb->LoadResource(ir.getFullPathName().toStdString()), "");
    const Sprite panel(400, 600);
    MouseState idle;
    // The list is cleared before each paint so that the count covers that paint alone.
    apis.proxy.ClearSprites();
    reverb->PaintBody(panel, idle, nullptr);
    // Recognises the knobs by texture identity and reads the sprite list when called, so it has to
    // be called after the paint it is meant to judge.
    const auto knobSprites = [&] {
        int count = 0;
        for (const Sprite& s : apis.proxy.GetSprites())
            for (int i : {2, 3, 4})
                count += s.texture == reverb->parameterTextures[i] ? 1 : 0;
        return count;
    };
    EXPECT_EQ(knobSprites(), 0); // a file: no seed knobs

    // The knobs are at 0 for a file response, so they are set after the load and before the press
    // that reads them.
    reverb->modulations[2].SetValue(0.5);
    reverb->modulations[3].SetValue(0.25);
    reverb->modulations[4].SetValue(1.0);
    // These fractions have to match where the module puts its button. If the panel layout moves,
    // the press misses, the seed stays 0 and the checks on its bytes fail.
    const Sprite button = apis.proxy.LayoutRect(panel, 0.60f, 0.61f, 0.38f, 0.09f, 0.0f);
    MouseState press;
    press.pressed = press.justPressed = 1;
    press.mx = int(button.xx + button.ww / 2);
    press.my = int(button.yy + button.hh / 2);
    apis.proxy.ClearSprites();
    reverb->PaintBody(panel, press, nullptr);
    const uint64_t seed = reverb->GetSeed();
    EXPECT_EQ(seed >> 56, 50u);
    EXPECT_EQ((seed >> 48) & 0xff, 25u);
    EXPECT_EQ((seed >> 40) & 0xff, 100u);
    // The low five bytes belong to no knob and have no value known in advance, so the test asks
    // only that they are not all zero.
    EXPECT_NE(seed & 0xFFFFFFFFFFull, 0u);
    EXPECT_EQ(reverb->GetImpulsePath(), "");
    EXPECT_EQ(reverb->GetImpulseCopy().getNumSamples(), 50 * 512);
    EXPECT_EQ(SavedText(*reverb), "seed : " + std::to_string(int64_t(seed)) + "\ndrywet : 0.50\n");
    apis.proxy.ClearSprites();
    reverb->PaintBody(panel, idle, nullptr);
    EXPECT_EQ(knobSprites(), 3);
    // The display shows the response as bars.
    ASSERT_NE(reverb->displayTexture, nullptr);
    EXPECT_FALSE(reverb->displayTexture->IsEmpty());
}

// A file response through the module: an impulse in gives
// (1 - w) x dry + w x (normalised response) out.
TEST(ReverbModule, MixesDryAndWetAudio)
{
    TempFolder temp;
    const juce::File file = temp.File("ir.wav");
    // The energy is 1.33203125, so the gain is about 0.8664. At w = 0.3 sample 130 is then 0.7 +
    // 0.3 * 0.8664 = 0.960, and sample 131 is 0.3 * 0.8664 * 0.5 = 0.130.
    const std::vector<float> ir{1.0f, 0.5f, -0.25f, 0.125f, 0.0625f};
    ASSERT_TRUE(effecttest::MakeAudioFile(file, {ir}, 44100));
    for (const float w : {0.0f, 0.3f, 1.0f})
    {
        Apis apis;
        auto reverb = MakeReverb(apis);
        ASSERT_EQ(reverb->LoadResource(file.getFullPathName().toStdString()), "");
        reverb->modulations[0].SetValue(w);
        apis.parent.Publish();
        std::vector<float> left, right;
        // Sample 130 lies two samples into the second block of 128. The wet signal is expected
        // from that very sample on, so any latency added by the convolver would fail the test.
        effecttest::RunBlocks(
            *reverb, 3, [](int k) { return k == 130 ? 1.0f : 0.0f; }, left, right);
        // One channel, like the file. A mono response feeds both outputs, which is why right is
        // compared with left below.
        juce::AudioBuffer<float> buffer(1, int(ir.size()));
        for (size_t i = 0; i < ir.size(); ++i)
            buffer.setSample(0, int(i), ir[i]);
        const float g = NormalisingGain(buffer);
        for (size_t k = 0; k < left.size(); ++k)
        {
            const float dry = k == 130 ? 1.0f : 0.0f;
            const float wet = k >= 130 && k < 130 + ir.size() ? g * ir[k - 130] : 0.0f;
            ASSERT_NEAR(left[k], (1 - w) * dry + w * wet, 1e-5) << w << " " << k;
            ASSERT_NEAR(right[k], left[k], 1e-6) << k;
        }
    }
}

// The default room through the module, fully wet: the two output channels are
// the two response channels (normalised), sample for sample, over the whole
// response, and the audio passes allocate nothing.
TEST(ReverbModule, DefaultRoomThroughTheModule)
{
    Apis apis;
    auto reverb = MakeReverb(apis);
    reverb->modulations[0].SetValue(1.0);
    apis.parent.Publish();
    juce::AudioBuffer<float> ir;
    // The reference is synthesised directly from the seed, so the comparison does not lean on the
    // module's own copy.
    ReverbImpulseFromSeed(kDefaultSeed, ir);
    const float g = NormalisingGain(ir);
    // 19456 / 128 is 152 blocks for the whole response, and four more give 512 samples in which
    // the output must have died away.
    const int blocks = 19456 / 128 + 4;
    std::vector<float> left, right;
    left.reserve(size_t(blocks) * 128);
    right.reserve(size_t(blocks) * 128);
    SignalBlock block(128);
    block.Reserve();
    OndrelFrame frame;
    int64_t allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        if (b == 0)
            area->left[0] = area->right[0] = 1.0f;
        {
            // The scope holds the module's call alone, so filling the block and growing the
            // vectors do not count. The first block is included: no warm-up is granted here.
            tonvik::test::ScopedAllocationCount count;
            reverb->ProcessAudioFrame(block, &frame);
            allocations += count.Allocations();
        }
        SignalBlock::StereoArea* out = block.Stereo();
        ASSERT_NE(out, nullptr);
        left.insert(left.end(), out->left, out->left + 128);
        right.insert(right.end(), out->right, out->right + 128);
    }
    EXPECT_EQ(allocations, 0);
    // The impulse sits at sample 0, so output sample i lines up with response sample i. The
    // largest error over both channels is judged once after the loop.
    double worst = 0.0;
    for (int i = 0; i < ir.getNumSamples(); ++i)
    {
        worst = std::max(worst, double(std::fabs(left[size_t(i)] - g * ir.getSample(0, i))));
        worst = std::max(worst, double(std::fabs(right[size_t(i)] - g * ir.getSample(1, i))));
    }
    EXPECT_LT(worst, 2e-5);
    for (size_t i = size_t(ir.getNumSamples()); i < left.size(); ++i)
        ASSERT_NEAR(left[i], 0.0f, 1e-5);
}

// A new response reaches the audio thread at the next block; blocks of another
// size than the frame size pass unchanged.
TEST(ReverbModule, NewResponseIsTakenOverAtTheNextBlock)
{
    TempFolder temp;
    const juce::File file = temp.File("ir.wav");
    ASSERT_TRUE(effecttest::MakeAudioFile(file, {{0.0f, 0.0f, 1.0f}}, 44100)); // a two-sample delay
    Apis apis;
    auto reverb = MakeReverb(apis);
    reverb->modulations[0].SetValue(1.0);
    apis.parent.Publish();
    std::vector<float> left, right;
    // This impulse sets the default room ringing. One block is run of a response that lasts 152,
    // so most of the tail is still to come when the file is loaded.
    effecttest::RunBlocks(
        *reverb, 1, [](int k) { return k == 0 ? 1.0f : 0.0f; }, left, right);
    ASSERT_EQ(reverb->LoadResource(file.getFullPathName().toStdString()), "");
    left.clear();
    right.clear();
    // The default room's tail is gone: the new (fresh) processor answers alone.
    effecttest::RunBlocks(
        *reverb, 1, [](int k) { return k == 5 ? 1.0f : 0.0f; }, left, right);
    // The two-sample delay moves 5 to 7. The response has energy 1 and so a gain of 1, which
    // brings the impulse back at full height; a remainder of the old room would show at the other
    // samples.
    for (size_t k = 0; k < left.size(); ++k)
        ASSERT_NEAR(left[k], k == 7 ? 1.0f : 0.0f, 1e-6) << k;

    std::vector<float> shortLeft, shortRight;
    // At 64 samples the block is not convolved although the mix is fully wet, so the impulse stays
    // at 5 instead of moving to 7.
    effecttest::RunBlocks(
        *reverb, 1, [](int k) { return k == 5 ? 1.0f : 0.0f; }, shortLeft, shortRight, 64);
    for (size_t k = 0; k < shortLeft.size(); ++k)
        ASSERT_EQ(shortLeft[k], k == 5 ? 1.0f : 0.0f);
}

// The processor in use keeps the frame size it was built for; after a Prepare
// with a larger frame size the reverb still convolves every block (in pieces)
// instead of dropping to the dry signal.
TEST(ReverbModule, LargerFrameSizeAfterPrepareStillConvolves)
{
    TempFolder temp;
    const juce::File file = temp.File("ir.wav");
    ASSERT_TRUE(effecttest::MakeAudioFile(file, {{0.0f, 0.0f, 1.0f}}, 44100)); // a two-sample delay
    Apis apis;
    auto reverb = MakeReverb(apis);
    ASSERT_EQ(reverb->LoadResource(file.getFullPathName().toStdString()), "");
    reverb->modulations[0].SetValue(1.0);
    apis.parent.Publish();
    // Prepare raises the frame size to 256 but leaves the installed processor at 128. Blocks of
    // 256 now match the frame size and are convolved as two pieces of 128, whereas a block that
    // does not match it would pass dry.
    reverb->Prepare(true, 44100, 256);
    ASSERT_EQ(reverb->InstalledProcessor()->getBlockSize(), 128);
    std::vector<float> left, right;
    // The impulses at 5 and 200 fall in the two halves of the first block and the one at 300 in
    // the second block. A piece that was skipped, repeated or taken out of order would lose or
    // move one of the expected peaks at 7, 202 and 302.
    effecttest::RunBlocks(
        *reverb, 2, [](int k) { return k == 5 || k == 200 || k == 300 ? 1.0f : 0.0f; }, left, right, 256);
    for (size_t k = 0; k < left.size(); ++k)
    {
        const float expected = k == 7 || k == 202 || k == 302 ? 1.0f : 0.0f;
        ASSERT_NEAR(left[k], expected, 1e-6) << k;
        ASSERT_NEAR(right[k], expected, 1e-6) << k;
    }
}
