// The CAF reader against files sox writes from a WAV: every linear-PCM
// encoding reads back the WAV's samples; compressed CAF, truncated files and
// files with forged header fields give no reader or only the frames the file
// really holds, never a crash or a read past the data.
#include "core/juce/CafAudioFormat.h"
#include "core/juce/DecodedAudioReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct CafFolder
{
    juce::File folder = juce::File::createTempFile("caftest");
    CafFolder() { folder.createDirectory(); }
    ~CafFolder() { folder.deleteRecursively(); }
    juce::File operator[](const char* name) const { return folder.getChildFile(name); }
};

bool RunSox(const std::string& arguments)
{
    return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
}

std::string FilePath(const juce::File& file)
{
    return file.getFullPathName().quoted().toStdString();
}

// All frames of a file through the reader the program uses for samples.
std::vector<std::vector<float>> Decode(const juce::File& file, double* rate = nullptr)
{
    DecodedAudioReader reader;
    std::vector<std::vector<float>> channels;
    if (!reader.Open(file))
        return channels;
    if (rate != nullptr)
        *rate = reader.GetSampleRate();
    channels.resize(static_cast<size_t>(reader.GetChannels()));
    juce::AudioBuffer<float> piece(reader.GetChannels(), 1000);
    for (;;)
    {
        const int got = reader.Read(piece, 0, 1000);
        if (got <= 0)
            break;
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c].insert(channels[c].end(), piece.getReadPointer(static_cast<int>(c)),
                               piece.getReadPointer(static_cast<int>(c)) + got);
    }
    return channels;
}

std::unique_ptr<juce::AudioFormatReader> CafReaderFor(const juce::MemoryBlock& bytes)
{
    CafAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader>(
        format.createReaderFor(new juce::MemoryInputStream(bytes, true), true));
}

// Byte offsets in the files sox writes: the "desc" chunk's data at 20, then
// a "free" chunk, then "data".
constexpr size_t kDesc = 20;
// The high word of the size of the chunk after "desc" (a "free" chunk).
constexpr size_t kFreeSize = 56;

void PutBig32(juce::MemoryBlock& bytes, size_t at, uint32_t value)
{
    auto* p = static_cast<uint8_t*>(bytes.getData()) + at;
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

size_t FindTag(const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* p = static_cast<const char*>(bytes.getData());
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp(p + i, tag, 4) == 0)
            return i;
    return 0;
}
} // namespace

// Every linear-PCM encoding sox writes reads back as the WAV it was made from.
TEST(CafAudioFormat, SoxWrittenFilesReadLikeTheirWav)
{
    CafFolder files;
    ASSERT_TRUE(
        RunSox("-n -r 44100 -c 2 -b 24 " + FilePath(files["in.wav"]) + " synth 0.25 sine 440 sine 660 vol 0.8"));
    double wavRate = 0.0;
    const auto wav = Decode(files["in.wav"], &wavRate);
    ASSERT_EQ(wav.size(), 2u);
    ASSERT_EQ(wav[0].size(), 11025u);

    struct Case
    {
        const char* options;
        float tolerance;
    };
    const Case cases[] = {
        {"-e signed-integer -b 8", 1.0f / 64}, {"-e signed-integer -b 16", 1.0f / 16384},
        {"-e signed-integer -b 24", 1.0e-6f},  {"-e signed-integer -b 32", 1.0e-6f},
        {"-e floating-point -b 32", 1.0e-6f},
    };
    for (const Case& c : cases)
    {
        const juce::File caf = files["out.caf"];
        caf.deleteFile();
        ASSERT_TRUE(RunSox(FilePath(files["in.wav"]) + " " + c.options + " " + FilePath(caf))) << c.options;
        double rate = 0.0;
        const auto read = Decode(caf, &rate);
        ASSERT_EQ(read.size(), 2u) << c.options;
        EXPECT_EQ(rate, 44100.0) << c.options;
        ASSERT_EQ(read[0].size(), wav[0].size()) << c.options;
        float worst = 0.0f;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < wav[ch].size(); ++i)
                worst = std::max(worst, std::fabs(read[ch][i] - wav[ch][i]));
        EXPECT_LE(worst, c.tolerance) << c.options;
    }
}

// 64-bit floats (sox writes them scaled by 2^31, as no other program reads
// them): a file written here from the 32-bit float one reads the same.
TEST(CafAudioFormat, DoublesReadLikeFloats)
{
    CafFolder files;
    ASSERT_TRUE(
        RunSox("-n -r 44100 -c 1 -e floating-point -b 32 " + FilePath(files["f.caf"]) + " synth 0.05 sine 700"));
    juce::MemoryBlock single;
    ASSERT_TRUE(files["f.caf"].loadFileAsData(single));
    const size_t data = FindTag(single, "data") + 16;
    const size_t frames = (single.getSize() - data) / 4;
    juce::MemoryBlock doubled(single.getData(), data);
    PutBig32(doubled, kDesc + 16, 8);  // bytes per packet
    PutBig32(doubled, kDesc + 28, 64); // bits
    PutBig32(doubled, data - 8, uint32_t(frames * 8 + 4));
    const auto* from = static_cast<const uint8_t*>(single.getData()) + data;
    for (size_t i = 0; i < frames; ++i)
    {
        const uint32_t bits = uint32_t(from[4 * i]) << 24 | uint32_t(from[4 * i + 1]) << 16 |
                              uint32_t(from[4 * i + 2]) << 8 | from[4 * i + 3];
        float value = 0.0f;
        std::memcpy(&value, &bits, 4);
        const double wide = value;
        uint64_t word = 0;
        std::memcpy(&word, &wide, 8);
        for (int b = 7; b >= 0; --b)
            doubled.append(reinterpret_cast<const uint8_t*>(&word) + b, 1);
    }
    auto a = CafReaderFor(single);
    auto b = CafReaderFor(doubled);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->lengthInSamples, static_cast<juce::int64>(frames));
    juce::AudioBuffer<float> x(1, int(frames)), y(1, int(frames));
    ASSERT_TRUE(a->read(&x, 0, int(frames), 0, true, false));
    ASSERT_TRUE(b->read(&y, 0, int(frames), 0, true, false));
    for (int i = 0; i < int(frames); ++i)
        ASSERT_EQ(x.getSample(0, i), y.getSample(0, i)) << i;
    EXPECT_GT(y.getMagnitude(0, 0, int(frames)), 0.5f);
}

// The little-endian flag: the same 16-bit file with its bytes swapped reads
// the same samples.
TEST(CafAudioFormat, LittleEndianSamplesFollowTheFlag)
{
    CafFolder files;
    ASSERT_TRUE(RunSox("-n -r 48000 -c 1 -b 16 " + FilePath(files["big.caf"]) + " synth 0.05 sine 1000"));
    juce::MemoryBlock big;
    ASSERT_TRUE(files["big.caf"].loadFileAsData(big));
    juce::MemoryBlock little = big;
    PutBig32(little, kDesc + 12, 2); // flags: little-endian integers
    const size_t data = FindTag(little, "data") + 16;
    auto* p = static_cast<uint8_t*>(little.getData());
    for (size_t i = data; i + 1 < little.getSize(); i += 2)
        std::swap(p[i], p[i + 1]);
    auto a = CafReaderFor(big);
    auto b = CafReaderFor(little);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->lengthInSamples, 2400);
    ASSERT_EQ(b->lengthInSamples, 2400);
    juce::AudioBuffer<float> x(1, 2400), y(1, 2400);
    ASSERT_TRUE(a->read(&x, 0, 2400, 0, true, false));
    ASSERT_TRUE(b->read(&y, 0, 2400, 0, true, false));
    for (int i = 0; i < 2400; ++i)
        ASSERT_EQ(x.getSample(0, i), y.getSample(0, i)) << i;
    EXPECT_GT(x.getMagnitude(0, 0, 2400), 0.5f);
}

// Compressed CAF (mu-law here) is not linear PCM: no reader.
TEST(CafAudioFormat, CompressedContentIsRefused)
{
    CafFolder files;
    ASSERT_TRUE(RunSox("-n -r 8000 -c 1 -e mu-law " + FilePath(files["mu.caf"]) + " synth 0.05 sine 300"));
    DecodedAudioReader reader;
    EXPECT_FALSE(reader.Open(files["mu.caf"]));
}

// Every prefix of a file, cut anywhere: no reader before the data chunk,
// afterwards exactly the whole frames the prefix holds.
TEST(CafAudioFormat, TruncatedFilesKeepTheFramesTheyHold)
{
    CafFolder files;
    ASSERT_TRUE(RunSox("-n -r 44100 -c 2 -b 16 " + FilePath(files["full.caf"]) + " synth 0.01 sine 500"));
    juce::MemoryBlock full;
    ASSERT_TRUE(files["full.caf"].loadFileAsData(full));
    const size_t data = FindTag(full, "data") + 16; // header, size and edit count
    ASSERT_GT(data, 16u);
    for (size_t cut = 0; cut <= full.getSize(); ++cut)
    {
        juce::MemoryBlock prefix(full.getData(), cut);
        auto reader = CafReaderFor(prefix);
        if (cut < data)
        {
            EXPECT_EQ(reader, nullptr) << cut;
            continue;
        }
        ASSERT_NE(reader, nullptr) << cut;
        const juce::int64 frames = static_cast<juce::int64>((cut - data) / 4);
        ASSERT_EQ(reader->lengthInSamples, frames) << cut;
        juce::AudioBuffer<float> all(2, 500);
        all.clear();
        EXPECT_TRUE(reader->read(&all, 0, 500, 0, true, true));
    }
}

// Forged fields of the header: each gives no reader; a data size of -1
// reads to the end of the file, one larger than the file keeps the frames
// that are there.
TEST(CafAudioFormat, ForgedHeadersAreRefusedOrBounded)
{
    CafFolder files;
    ASSERT_TRUE(RunSox("-n -r 44100 -c 1 -b 16 " + FilePath(files["one.caf"]) + " synth 0.01 sine 500"));
    juce::MemoryBlock good;
    ASSERT_TRUE(files["one.caf"].loadFileAsData(good));
    ASSERT_NE(CafReaderFor(good), nullptr);
    const size_t dataHeader = FindTag(good, "data");
    const juce::int64 frames = static_cast<juce::int64>((good.getSize() - dataHeader - 16) / 2);
    ASSERT_EQ(frames, 441);

    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        juce::int64 length; // -1: no reader
    };
    const Case cases[] = {
        {"magic", 0, 0x63616670, -1},
        {"version", 4, 0x00020000, -1},
        {"desc size", 12, 33, -1},
        {"not lpcm", kDesc + 8, 0x61616320, -1},
        {"zero rate", kDesc, 0, -1},
        {"NaN rate", kDesc, 0x7ff80000, -1},
        {"negative rate", kDesc, 0xc0e58880, -1},
        {"bytes per packet", kDesc + 16, 4, -1},
        {"frames per packet", kDesc + 20, 0, -1},
        {"no channels", kDesc + 24, 0, -1},
        {"a million channels", kDesc + 24, 1000000, -1},
        {"12 bits", kDesc + 28, 12, -1},
        {"chunk past the end", kFreeSize, 0x7fffffff, -1},
        {"negative chunk", kFreeSize, 0x80000000, -1},
        {"data size -1", dataHeader + 4, 0xffffffff, frames},
        {"data size huge", dataHeader + 8, 0x7fffffff, frames},
        {"data size below its edit count", dataHeader + 8, 2, -1},
    };
    for (const Case& c : cases)
    {
        juce::MemoryBlock bytes = good;
        PutBig32(bytes, c.at, c.value);
        if (std::string(c.what) == "data size -1")
            PutBig32(bytes, c.at + 4, 0xffffffff);
        else if (std::string(c.what) == "data size below its edit count")
            PutBig32(bytes, c.at - 4, 0);
        auto reader = CafReaderFor(bytes);
        if (c.length < 0)
        {
            EXPECT_EQ(reader, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(reader, nullptr) << c.what;
        EXPECT_EQ(reader->lengthInSamples, c.length) << c.what;
    }
}

// Where the program opens audio, a ".caf" opens: DecodedAudioReader (the
// sample loaders) reads the frames the file holds.
TEST(CafAudioFormat, TheSampleReaderOpensCaf)
{
    CafFolder files;
    ASSERT_TRUE(RunSox("-n -r 22050 -c 1 -b 16 " + FilePath(files["s.caf"]) + " synth 0.5 sine 220"));
    DecodedAudioReader reader;
    ASSERT_TRUE(reader.Open(files["s.caf"]));
    EXPECT_EQ(reader.GetSampleRate(), 22050.0);
    EXPECT_EQ(reader.GetClaimedLength(), 11025);
    const auto all = Decode(files["s.caf"]);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].size(), 11025u);
}
