/*
 * Writes short audio files into a temporary folder with sox or JUCE, loads each into an SfzRegion
 * through LoadFrom, and compares the samples with the sine or constant that was written. A region
 * goes in holding positions in the file and comes out with positions counted from its first loaded
 * frame, plus a float array for each channel kept. LoadFrom returning true does not mean that data
 * arrived: a null channel pointer and a sample rate of 0 show that nothing was read. The test owns
 * the loaded arrays and frees them through FreeRegionSamples or delete[].
 */
#include "SamplerTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <malloc.h>

using samplertest::LoadFrom;
using samplertest::Sox;
using samplertest::TempFolder;

namespace
{
constexpr double kPi = 3.141592653589793;

// sox's sine: amplitude 0.5, phase 0 at frame 0.
double Sine(double hz, double rate, int64_t frame)
{
    return 0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(frame) / rate);
}

// Sets the four positions and leaves the rest at their defaults, so the channel pointers start
// null. An end of 0 asks for the whole file.
SfzRegion Points(int offset, int end, int loopStart, int loopEnd)
{
    SfzRegion r;
    r.offset = offset;
    r.end = end;
    r.loopStart = loopStart;
    r.loopEnd = loopEnd;
    return r;
}

// Checks an array of count data frames plus its zero tail. It returns void because gtest's fatal
// assertions need that.
void ExpectTail(const float* samples, int64_t count)
{
    ASSERT_NE(samples, nullptr);
    // The allocator may round a block up, so the size is only a lower bound.
    EXPECT_GE(malloc_usable_size(const_cast<float*>(samples)), (count + kRegionTailFrames) * sizeof(float));
    for (int64_t i = count; i < count + kRegionTailFrames; ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
}

struct FileCase
{
    int channels, bits, rate;
};

// sox-made files, mono and stereo, 16 and 24 bit, 44.1 and 48 kHz: every
// frame arrives, the rate is the file's, 300 zero frames follow.
TEST(RegionSamples, LoadsSoxFiles)
{
    TempFolder temp;
    const FileCase cases[] = {{1, 16, 44100}, {2, 16, 48000}, {1, 24, 48000}, {2, 24, 44100}};
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bit, " << c.rate);
        const juce::File file =
            temp[juce::String(c.channels) + "_" + juce::String(c.bits) + "_" + juce::String(c.rate) + ".wav"];
        const std::string rate = std::to_string(c.rate), channels = std::to_string(c.channels);
        // -D turns dither off, so the samples are the plain rounded sine. The s in 10000s counts
        // samples, and with two channels each sine feeds its own channel.
        ASSERT_TRUE(Sox("-D -r " + rate + " -c " + channels + " -n -r " + rate + " -b " + std::to_string(c.bits) +
                        " -c " + channels + " " + samplertest::Quoted(file) + " synth 10000s sine 440" +
                        (c.channels == 2 ? " sine 660" : "") + " vol 0.5"));
        ASSERT_TRUE(file.existsAsFile());
        SfzRegion r;
        ASSERT_TRUE(LoadFrom(r, file));
        EXPECT_EQ(r.sampleRate, static_cast<float>(c.rate));
        EXPECT_EQ(r.offset, 0);
        EXPECT_EQ(r.end, 10000);
        ExpectTail(r.left, 10000);
        // One 16 bit step is about 3.1e-5 and one 24 bit step about 1.2e-7, so both limits leave
        // room for a few steps of rounding.
        const double tolerance = c.bits == 16 ? 1.0e-4 : 1.0e-6;
        for (int64_t i = 0; i < 10000; i += 7)
            ASSERT_NEAR(r.left[i], Sine(440, c.rate, i), tolerance) << i;
        if (c.channels == 2)
        {
            ExpectTail(r.right, 10000);
            for (int64_t i = 0; i < 10000; i += 7)
                ASSERT_NEAR(r.right[i], Sine(660, c.rate, i), tolerance) << i;
        }
        else
        {
            EXPECT_EQ(r.right, nullptr);
        }
        // The group holds a copy of r with the same pointers. Freeing nulls the group's copy only,
        // so r must not be read afterwards.
        SfzGroup group{"g", {r}};
        FreeRegionSamples(group);
        EXPECT_EQ(group.regions[0].left, nullptr);
        EXPECT_EQ(group.regions[0].right, nullptr);
    }
}

// Offsets, ends and loop points become relative to the loaded data.
struct PointsCase
{
    const char* what;
    SfzRegion before;
    bool loaded;     // data read
    SfzRegion after; // offset, end, loopStart, loopEnd
    // The file frame that must arrive as left[0].
    int64_t firstFrame;
};

TEST(RegionSamples, PointsBecomeRelative)
{
    TempFolder temp;
    const juce::File file = temp["tone.wav"];
    ASSERT_TRUE(
        Sox("-D -r 48000 -n -r 48000 -b 24 -c 1 " + samplertest::Quoted(file) + " synth 10000s sine 440 vol 0.5"));
    // Positions have the offset subtracted: 1000, 5000, 2000, 4000 become 0, 4000, 1000, 3000. A
    // loop start of 500 would become -500 and is held at 0, and a negative offset of -50 lengthens
    // the end from 1000 to 1050. The points are rewritten even in the rows where no data is read.
    const PointsCase cases[] = {
        {"offset, end and loop", Points(1000, 5000, 2000, 4000), true, Points(0, 4000, 1000, 3000), 1000},
        {"loop before the offset", Points(1000, 5000, 500, 4000), true, Points(0, 4000, 0, 3000), 1000},
        {"loop start near the end", Points(0, 5000, 4800, 4900), true, Points(0, 5000, 0, 4900), 0},
        {"loop end past the data", Points(0, 5000, 100, 1950000), false, Points(0, 5000, 0, 48000), 0},
        {"whole file", Points(0, 0, 0, 0), true, Points(0, 10000, 0, 0), 0},
        {"too short", Points(100, 200, 0, 0), false, Points(0, 100, 0, 0), 0},
        {"negative offset", Points(-50, 1000, 0, 0), false, Points(0, 1050, 0, 0), 0},
        {"past the file's end", Points(9000, 12000, 0, 0), false, Points(0, 3000, 0, 0), 0},
    };
    for (const PointsCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SfzRegion r = c.before;
        ASSERT_TRUE(LoadFrom(r, file));
        EXPECT_EQ(r.offset, c.after.offset);
        EXPECT_EQ(r.end, c.after.end);
        EXPECT_EQ(r.loopStart, c.after.loopStart);
        EXPECT_EQ(r.loopEnd, c.after.loopEnd);
        if (c.loaded)
        {
            // Data runs from the offset to the later of end and loop end, with end 0 standing for
            // the file's 10000 frames. The first row gives max(5000, 4000) - 1000 = 4000.
            const int64_t count =
                std::max(c.before.end == 0 ? 10000 : c.before.end, c.before.loopEnd) - c.before.offset;
            ExpectTail(r.left, count);
            // One frame moves this sine by up to about 0.029, so a start that is off by a single
            // frame fails here.
            EXPECT_NEAR(r.left[0], Sine(440, 48000, c.firstFrame), 1.0e-6);
            EXPECT_NEAR(r.left[10], Sine(440, 48000, c.firstFrame + 10), 1.0e-6);
            EXPECT_EQ(r.sampleRate, 48000.0f);
            SfzGroup group{"g", {r}};
            FreeRegionSamples(group);
        }
        else
        {
            EXPECT_EQ(r.left, nullptr);
            EXPECT_EQ(r.sampleRate, 0.0f);
        }
    }

    // Over 2,000,000 frames: refused, nothing changes.
    for (const SfzRegion& big : {Points(0, 2100000, 0, 0), Points(0, 0, 0, 2100000), Points(5000, 1000, 0, 0)})
    {
        // The third region is small, but its end at 1000 lies before its offset at 5000, and it is
        // refused in the same way.
        SfzRegion r = big;
        EXPECT_FALSE(LoadFrom(r, file));
        EXPECT_EQ(r.offset, big.offset);
        EXPECT_EQ(r.end, big.end);
        EXPECT_EQ(r.loopEnd, big.loopEnd);
        EXPECT_EQ(r.left, nullptr);
    }
}

// A channel with a sample beyond 1.0 is dropped; the other stays.
TEST(RegionSamples, ClippedChannelIsDropped)
{
    TempFolder temp;
    const juce::File file = temp["loud.wav"];
    {
        juce::AudioBuffer<float> buffer(2, 4000);
        for (int i = 0; i < 4000; ++i)
        {
            buffer.setSample(0, i, 0.5f);
            buffer.setSample(1, i, 0.25f);
        }
        buffer.setSample(0, 3000, 1.5f);
        juce::WavAudioFormat wav;
        // 32 bit makes JUCE write float samples, which keep the 1.5 that integer formats cannot
        // hold. The writer owns the stream, and the enclosing block ends its life so that the file
        // is complete before it is loaded.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, 4000));
    }
    SfzRegion r;
    ASSERT_TRUE(LoadFrom(r, file));
    EXPECT_EQ(r.left, nullptr);
    ASSERT_NE(r.right, nullptr);
    EXPECT_EQ(r.right[100], 0.25f);
    EXPECT_EQ(r.sampleRate, 44100.0f);
    delete[] r.right;
}

// A header that claims far more frames than the file holds, and a file that
// is no audio: no data, no crash.
TEST(RegionSamples, ForgedAndBrokenFiles)
{
    TempFolder temp;
    const juce::File file = temp["cut.wav"];
    ASSERT_TRUE(
        Sox("-D -r 48000 -n -r 48000 -b 16 -c 1 " + samplertest::Quoted(file) + " synth 1000s sine 440 vol 0.5"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    auto* data = static_cast<uint8_t*>(bytes.getData());
    // The data chunk's size: 1,500,000 frames of 2 bytes.
    const uint32_t claimed = 3000000;
    // Chunks start after the 12 byte RIFF header, each with a 4 byte name and a little-endian 4
    // byte size. A 16 byte chunk at 12 puts the next one at 12 + 8 + 16 = 36.
    size_t at = 12;
    while (at + 8 < bytes.getSize() && std::memcmp(data + at, "data", 4) != 0)
        at += 8 + (data[at + 4] | data[at + 5] << 8 | data[at + 6] << 16 | data[at + 7] << 24);
    ASSERT_EQ(std::memcmp(data + at, "data", 4), 0);
    std::memcpy(data + at + 4, &claimed, 4);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    SfzRegion r;
    ASSERT_TRUE(LoadFrom(r, file));
    // The end comes from the forged header, 3000000 / 2, and stays below the 2,000,000 frame
    // limit, so the load is not refused but yields no data.
    EXPECT_EQ(r.end, 1500000);
    EXPECT_EQ(r.left, nullptr);
    EXPECT_EQ(r.sampleRate, 0.0f);

    const juce::File noise = temp["noise.wav"];
    ASSERT_TRUE(noise.replaceWithText("RIFF not really a wave file"));
    SfzRegion n = Points(0, 5000, 0, 0);
    ASSERT_TRUE(LoadFrom(n, noise));
    EXPECT_EQ(n.left, nullptr);
    SfzRegion missing = Points(0, 5000, 0, 0);
    EXPECT_TRUE(LoadFrom(missing, temp["missing.wav"]));
    EXPECT_EQ(missing.left, nullptr);
}
} // namespace
