#include "EffectModuleTestSupport.h"

#include "effects/convolution/ConvolverModule.h"
#include "effects/convolution/ImpulseResponseFile.h"
#include "effects/convolution/ReverbModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using effecttest::Apis;
using effecttest::TempFolder;

namespace
{
// The 64 bits of STREAMINFO after the frame sizes: sample rate (20 bits),
// channels - 1 (3), bits per sample - 1 (5), total samples (36).
uint64_t StreamInfoWord(uint64_t rate, uint64_t channels, uint64_t bits, uint64_t total)
{
    return rate << 44 | (channels - 1) << 41 | (bits - 1) << 36 | (total & 0xFFFFFFFFFull);
}

void PutBigEndian(juce::MemoryBlock& bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + size_t(i)] = char((value >> (56 - 8 * i)) & 0xff);
}

// A FLAC stream of nothing but its 42-byte header: "fLaC", one (last)
// STREAMINFO block, no frames.
juce::MemoryBlock HeaderOnlyFlac(uint64_t claimedSamples)
{
    juce::MemoryBlock bytes(42, true);
    bytes.copyFrom("fLaC", 0, 4);
    const uint8_t block[] = {0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00}; // last, STREAMINFO, 34 bytes; blocks 4096
    bytes.copyFrom(block, 4, sizeof(block));
    PutBigEndian(bytes, 18, StreamInfoWord(44100, 1, 16, claimedSamples));
    return bytes;
}

// A real FLAC file (sox) whose STREAMINFO total is then set to `claimed`.
bool FlacClaiming(const juce::File& file, int frames, uint64_t claimed)
{
    if (!effecttest::MakeAudioFile(file, {std::vector<float>(size_t(frames), 0.25f)}, 8000, 16))
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 42)
        return false;
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | uint8_t(bytes[size_t(18 + i)]);
    PutBigEndian(bytes, 18, (word & ~0xFFFFFFFFFull) | claimed);
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

// A 16-bit mono WAV at 8 kHz with `frames` real frames whose data chunk
// claims `dataBytes`.
juce::MemoryBlock WavClaiming(int frames, uint32_t dataBytes)
{
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(int(36 + 2 * frames));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(1);
    out.writeInt(8000);
    out.writeInt(16000);
    out.writeShort(2);
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt(int(dataBytes));
    for (int i = 0; i < frames; ++i)
        out.writeShort(8192);
    return out.getMemoryBlock();
}

std::string DrainLog(ModuleAPI& api)
{
    std::string text;
    char c = 0;
    while (api.ReadLog(&c))
        text += c;
    return text;
}
} // namespace

// Forged and oversized files are refused with a message naming the file and
// the reason; files within the limits give exactly the samples they hold.
TEST(ImpulseResponseFile, OnlyDecodedSamplesWithinTheLimitsCount)
{
    TempFolder temp;
    const auto writeBytes = [&](const char* name, const juce::MemoryBlock& bytes) {
        const juce::File f = temp.File(name);
        EXPECT_TRUE(f.replaceWithData(bytes.getData(), bytes.getSize()));
        return f;
    };
    const juce::File headerOnly = writeBytes("forged.flac", HeaderOnlyFlac(uint64_t{1} << 28));
    ASSERT_EQ(headerOnly.getSize(), 42);
    const juce::File longClaim = temp.File("claims.flac");
    ASSERT_TRUE(FlacClaiming(longClaim, 1000, uint64_t{1} << 28));
    const juce::File noClaim = temp.File("unknown-length.flac");
    ASSERT_TRUE(FlacClaiming(noClaim, 1000, 0)); // 0: length not stored
    const juce::File wavClaim = writeBytes("claims.wav", WavClaiming(1000, 0xFFFFFFF0u));
    const juce::File wavExact = writeBytes("exact.wav", WavClaiming(1000, 2000));
    const juce::File thirty = temp.File("thirty.flac");
    ASSERT_TRUE(effecttest::MakeToneFile(thirty, 30.0, 2000));
    const juce::File almost = temp.File("almost.flac");
    ASSERT_TRUE(effecttest::MakeToneFile(almost, 29.999, 2000));
    // 64 channels x 8 kHz x 17 s: under 30 s, but more samples than allowed.
    const juce::File wide = temp.File("wide.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 64 -b 8 " + wide.getFullPathName().quoted().toStdString() +
                           " synth 17 sine 220 2>/dev/null")
                              .c_str()),
              0);

    const struct
    {
        juce::File file;
        int frames;          // -1: refused
        int rate;            // when read
        const char* message; // part of the refusal message
    } cases[] = {
        {headerOnly, -1, 0, "ends after 0 of the 268435456 frames its header claims"},
        {longClaim, -1, 0, "ends after 1000 of the 268435456 frames"},
        {wavClaim, -1, 0, "ends after 1000 of the 2147483640 frames"},
        {thirty, -1, 0, "is 30 seconds or longer"},
        {wide, -1, 0, "holds more than 8388608 samples"},
        {temp.File("missing.wav"), -1, 0, "no such file"},
        {noClaim, 1000, 8000, ""},
        {wavExact, 1000, 8000, ""},
        {almost, 59998, 2000, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName());
        juce::AudioBuffer<float> destination(1, 7);
        int rate = 5;
        juce::String message;
        const bool read = ImpulseResponseFile().Read(c.file, destination, rate, message);
        if (c.frames < 0)
        {
            EXPECT_FALSE(read);
            EXPECT_TRUE(message.contains(c.message)) << message;
            EXPECT_TRUE(message.contains(c.file.getFullPathName())) << message;
            EXPECT_EQ(destination.getNumSamples(), 7); // untouched
            EXPECT_EQ(rate, 5);
        }
        else
        {
            ASSERT_TRUE(read) << message;
            EXPECT_TRUE(message.isEmpty());
            EXPECT_EQ(destination.getNumSamples(), c.frames);
            EXPECT_EQ(rate, c.rate);
        }
    }
    // The decoded samples themselves, not silence in their place.
    juce::AudioBuffer<float> samples;
    int rate = 0;
    juce::String message;
    ASSERT_TRUE(ImpulseResponseFile().Read(noClaim, samples, rate, message));
    EXPECT_NEAR(samples.getSample(0, 999), 0.25f, 1e-4f);
    ASSERT_TRUE(ImpulseResponseFile().Read(wavExact, samples, rate, message));
    EXPECT_NEAR(samples.getSample(0, 999), 0.25f, 1e-4f);
}

// The modules log the refusal and keep the impulse response they had.
TEST(ImpulseResponseFile, ModulesKeepTheirImpulseAndLogTheRefusal)
{
    TempFolder temp;
    const juce::File forgedFlac = temp.File("forged.flac");
    {
        const auto bytes = HeaderOnlyFlac(uint64_t{1} << 28);
        ASSERT_TRUE(forgedFlac.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const juce::File forgedWav = temp.File("forged.wav");
    {
        const auto bytes = WavClaiming(100, 0xFFFFFFF0u);
        ASSERT_TRUE(forgedWav.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const auto logged = [](ModuleAPI& api, const juce::File& file) {
        const std::string log = DrainLog(api);
        return log.find("Impulse response \"" + file.getFullPathName().toStdString() + "\" ends after 0 of the") !=
                   std::string::npos ||
               log.find("Impulse response \"" + file.getFullPathName().toStdString() + "\" ends after 100 of the") !=
                   std::string::npos;
    };

    // A cabinet made from the forged FLAC reads nothing: silent, with the
    // reason in the log.
    {
        Apis apis;
        ConvolverModule cabinet(apis.proxy, 1, forgedFlac.getFullPathName());
        EXPECT_EQ(cabinet.GetImpulseCopy().getNumSamples(), 0);
        EXPECT_TRUE(logged(apis.parent, forgedFlac));
    }
    // A running cabinet keeps its cabinet.
    {
        Apis apis;
        ConvolverModule cabinet(apis.proxy, LoadData());
        const auto before = cabinet.GetImpulseCopy();
        const auto processor = cabinet.InstalledProcessor();
        DrainLog(apis.parent);
        EXPECT_EQ(cabinet.LoadResource(forgedWav.getFullPathName().toStdString()), "Could not read IR file format");
        EXPECT_TRUE(logged(apis.parent, forgedWav));
        EXPECT_EQ(cabinet.GetImpulseCopy().getNumSamples(), before.getNumSamples());
        EXPECT_EQ(cabinet.GetImpulseCopy().getSample(0, 7), before.getSample(0, 7));
        EXPECT_EQ(cabinet.InstalledProcessor(), processor);
        EXPECT_EQ(cabinet.GetSeed(), ConvolverModule::kDefaultSeed);
    }
    // So does the reverb, for either file.
    for (const juce::File& file : {forgedFlac, forgedWav})
    {
        Apis apis;
        ReverbModule reverb(apis.proxy, LoadData());
        const int samples = reverb.GetImpulseCopy().getNumSamples();
        const auto processor = reverb.InstalledProcessor();
        DrainLog(apis.parent);
        const std::string path = file.getFullPathName().toStdString();
        EXPECT_EQ(reverb.LoadResource(path), "Can't load " + path + " as impulse response");
        EXPECT_TRUE(logged(apis.parent, file)) << path;
        EXPECT_EQ(reverb.GetImpulseCopy().getNumSamples(), samples);
        EXPECT_EQ(reverb.InstalledProcessor(), processor);
        EXPECT_EQ(reverb.GetImpulsePath(), "");
    }
}
