// The whole-file loader against files made by the zstd, xz and sox programs.
#include "framework/LoadFileData.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace filetest;

namespace
{
Bytes Contents(const ByteBuffer& buffer)
{
    return Bytes(buffer.data, buffer.data + buffer.size);
}

struct Loaded
{
    juce::String error;
    int kind = -1;
    Bytes bytes;
};

Loaded Load(const juce::File& file)
{
    Loaded result;
    ByteBuffer out;
    out.WriteString("old contents that must go");
    result.error = LoadFileData(file, out, result.kind);
    result.bytes = Contents(out);
    return result;
}

// Offset of the LZMA2 end marker of the first block (walking chunk headers).
size_t Lzma2EndOffset(const Bytes& xz)
{
    size_t pos = 24;
    while (pos < xz.size() && xz[pos] != 0)
    {
        const uint32_t c = xz[pos];
        if (c >= 0x80)
            pos += (c >= 0xC0 ? 6 : 5) + ((xz[pos + 3] << 8) | xz[pos + 4]) + 1;
        else
            pos += 3 + ((xz[pos + 1] << 8) | xz[pos + 2]) + 1;
    }
    return pos;
}
} // namespace

TEST(LoadFileData, ZstdFilesByExtensionAndByFrameHeader)
{
    TempFolder temp;
    const Bytes data = TextLikeBytes(300000, 1);
    Write(temp / "data.bin", data);
    ASSERT_TRUE(Shell("zstd -q -f -19 " + Quoted(temp / "data.bin") + " -o " + Quoted(temp / "data.zst")));
    ASSERT_TRUE((temp / "data.zst").copyFileTo(temp / "data.patch"));

    for (const char* name : {"data.zst", "data.patch"})
    {
        const Loaded loaded = Load(temp / name);
        EXPECT_EQ(loaded.error, "") << name;
        EXPECT_EQ(loaded.kind, kFileDataZstd) << name;
        EXPECT_TRUE(loaded.bytes == data) << name;
    }
}

TEST(LoadFileData, ZstdFrameWithoutContentSize)
{
    TempFolder temp;
    const Bytes data = TextLikeBytes(5000, 2);
    Write(temp / "data.bin", data);
    // Through a pipe zstd cannot know the size and records none.
    ASSERT_TRUE(Shell("cat " + Quoted(temp / "data.bin") + " | zstd -q -c > " + Quoted(temp / "nosize.zst")));
    ASSERT_TRUE((temp / "nosize.zst").copyFileTo(temp / "nosize.dat"));

    const Loaded byExtension = Load(temp / "nosize.zst");
    EXPECT_EQ(byExtension.error, "Decompression size unknown.");
    EXPECT_EQ(byExtension.kind, kFileDataZstd);

    // Without the extension the frame is not recognised and loads raw.
    const Loaded raw = Load(temp / "nosize.dat");
    EXPECT_EQ(raw.error, "");
    EXPECT_EQ(raw.kind, kFileDataRaw);
    EXPECT_TRUE(raw.bytes == Read(temp / "nosize.zst"));

    // The command-line decoder agrees that the frame holds the data.
    ASSERT_TRUE(Shell("zstd -q -d -c " + Quoted(temp / "nosize.zst") + " > " + Quoted(temp / "back.bin")));
    EXPECT_TRUE(Read(temp / "back.bin") == data);
}

TEST(LoadFileData, RawAndRefusedFiles)
{
    TempFolder temp;
    const Bytes plain = TextLikeBytes(1000, 3);
    Write(temp / "plain.zst", plain);
    Write(temp / "plain.txt", plain);
    Write(temp / "EMPTY.ZST", {});

    struct Case
    {
        const char* name;
        juce::String error;
        int kind;
    };
    const Case cases[] = {
        {"plain.zst", "Unknown compression format", kFileDataZstd},
        {"EMPTY.ZST", "Unknown compression format", kFileDataZstd}, // extension case does not matter
        {"plain.txt", "", kFileDataRaw},
    };
    for (const auto& c : cases)
    {
        const Loaded loaded = Load(temp / c.name);
        EXPECT_EQ(loaded.error, c.error) << c.name;
        EXPECT_EQ(loaded.kind, c.kind) << c.name;
    }
    EXPECT_TRUE(Load(temp / "plain.txt").bytes == plain);

    const juce::File missing = temp / "missing.bin";
    EXPECT_EQ(Load(missing).error, "File does not exist: " + missing.getFullPathName());
    EXPECT_EQ(Load(missing).kind, kFileDataRaw);
    EXPECT_EQ(Load(temp.folder).error, "File does not exist: " + temp.folder.getFullPathName());
}

TEST(LoadFileData, XzFiles)
{
    TempFolder temp;
    Bytes data = TextLikeBytes(400000, 4);
    for (int i = 0; i < 70000; ++i)
        data.push_back((uint8_t)(i * 7919 >> 3)); // less compressible run
    Write(temp / "data.bin", data);
    ASSERT_TRUE(Shell("xz -T1 -q -k -f " + Quoted(temp / "data.bin")));
    ASSERT_TRUE(
        Shell("xz -T1 -q -c --lzma2=preset=6,lc=4 " + Quoted(temp / "data.bin") + " > " + Quoted(temp / "lc4.xz")));

    const Loaded good = Load(temp / "data.bin.xz");
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.kind, kFileDataXz);
    EXPECT_TRUE(good.bytes == data);

    const Loaded lc4 = Load(temp / "lc4.xz");
    EXPECT_EQ(lc4.error, "Decoding failed after 0bytes");
    EXPECT_EQ(lc4.kind, kFileDataXz);

    // A chunk too short to start a range decoder, put after all the real
    // chunks: the size pass accepts it, the decode fails with every earlier
    // byte decoded. (Eight bytes, so the block padding stays right.)
    Bytes xz = Read(temp / "data.bin.xz");
    const size_t end = Lzma2EndOffset(xz);
    ASSERT_LT(end, xz.size());
    const uint8_t badChunk[] = {0xA0, 0x00, 0x00, 0x00, 0x02, 0x42, 0x42, 0x42};
    xz.insert(xz.begin() + (long)end, std::begin(badChunk), std::end(badChunk));
    Write(temp / "bad.xz", xz);
    const Loaded bad = Load(temp / "bad.xz");
    EXPECT_EQ(bad.error, "Decoding failed after " + juce::String((int)data.size()) + "bytes");

    // Cut inside the LZMA2 data.
    xz = Read(temp / "data.bin.xz");
    xz.resize(xz.size() / 2);
    Write(temp / "cut.xz", xz);
    EXPECT_TRUE(Load(temp / "cut.xz").error.startsWith("Decoding failed after "));
}

TEST(LoadFileData, AudioFilesLoadWholeBlocksOfTheFirstChannel)
{
    TempFolder temp;
    struct Case
    {
        const char* name;
        const char* soxOptions;
        int samples;
        size_t expectedFloats;
    };
    const Case cases[] = {
        {"s300.wav", "-c 1 -b 16", 300, 256},    {"s200.wav", "-c 1 -b 16", 200, 0},
        {"stereo.wav", "-c 2 -b 24", 1000, 768}, {"mono.aif", "-c 1 -b 16", 600, 512},
        {"mono.caf", "-c 1 -b 16", 600, 512},    {"stereo.caf", "-c 2 -b 24", 1000, 768},
    };
    for (const auto& c : cases)
    {
        const juce::File file = temp / c.name;
        // Left channel a rising sine, right channel (if any) its negative.
        const std::string remix = std::string(c.soxOptions).find("-c 2") != std::string::npos ? " remix 1 1v-1" : "";
        ASSERT_TRUE(Shell("sox -n -r 44100 " + std::string(c.soxOptions) + " " + Quoted(file) + " synth " +
                          std::to_string(c.samples) + "s sine 300:2000 vol 0.8" + remix))
            << c.name;
        const Loaded loaded = Load(file);
        EXPECT_EQ(loaded.error, "") << c.name;
        EXPECT_EQ(loaded.kind, kFileDataAudio) << c.name;
        ASSERT_EQ(loaded.bytes.size(), c.expectedFloats * 4) << c.name;

        // sox's own decoding of the first channel as the reference.
        const juce::File reference = temp / "reference.f32";
        ASSERT_TRUE(Shell("sox " + Quoted(file) + " -t f32 -e floating-point -c 1 " + Quoted(reference) + " remix 1"));
        const Bytes expected = Read(reference);
        ASSERT_GE(expected.size(), loaded.bytes.size());
        for (size_t i = 0; i < c.expectedFloats; ++i)
        {
            float got, want;
            std::memcpy(&got, loaded.bytes.data() + i * 4, 4);
            std::memcpy(&want, expected.data() + i * 4, 4);
            ASSERT_NEAR(got, want, 1e-4f) << c.name << " sample " << i;
        }
    }

    // A ".wav" no reader can open loads as nothing, without an error.
    Write(temp / "broken.wav", TextLikeBytes(3000, 5));
    const Loaded broken = Load(temp / "broken.wav");
    EXPECT_EQ(broken.error, "");
    EXPECT_EQ(broken.kind, kFileDataAudio);
    EXPECT_TRUE(broken.bytes.empty());
}

TEST(LoadFileData, SizesClaimedByHeadersAreCapped)
{
    // zstd frame headers (single segment, 8-byte content size) that claim far
    // more than the rest of the file could ever expand to.
    auto frame = [](uint64_t contentSize, size_t totalBytes) {
        Bytes bytes = {0x28, 0xB5, 0x2F, 0xFD, 0xE0};
        for (int i = 0; i < 8; ++i)
            bytes.push_back((uint8_t)(contentSize >> (8 * i)));
        bytes.resize(std::max(totalBytes, bytes.size()), 0x5A);
        return bytes;
    };
    struct Case
    {
        uint64_t claimed;
        size_t fileSize;
        const char* error;
    };
    const Case cases[] = {
        {uint64_t(1) << 40, 64, "Impossible decompression condition"},
        {uint64_t(1) << 31, 64, "Impossible decompression condition"},
        {50000000, 100, "Impossible decompression condition"},
        {(uint64_t(3) << 29), 70000, "Not enough memory!"}, // 1.5 GiB: plausible ratio, over the cap
        {1000, 100, "Impossible decompression condition"},  // plausible but the blocks are garbage
    };
    for (const auto& c : cases)
    {
        const Bytes bytes = frame(c.claimed, c.fileSize);
        ByteBuffer out;
        EXPECT_EQ(DecodeFileData(bytes.data(), bytes.size(), kFileDataZstd, out), c.error) << c.claimed;
        EXPECT_LT(out.capacity, 1 << 20) << c.claimed;
    }

    // XZ chunk headers that claim 2 MiB each from bytes that are not there.
    Bytes xz(24, 0);
    xz[12] = 0x02;
    for (int i = 0; i < 400; ++i)
        for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D})
            xz.push_back(b);
    xz.push_back(0);
    while (xz.size() % 4)
        xz.push_back(0);
    ByteBuffer out;
    EXPECT_EQ(DecodeFileData(xz.data(), xz.size(), kFileDataXz, out), "Decoding failed after 0bytes");
    EXPECT_LT(out.capacity, 1 << 20);
}

TEST(LoadFileData, DecodeFileDataOverwritesFromTheStart)
{
    ByteBuffer out;
    for (int i = 0; i < 500; ++i)
        out.WriteByte(i);
    const Bytes raw = {1, 2, 3};
    EXPECT_EQ(DecodeFileData(raw.data(), raw.size(), kFileDataRaw, out), "");
    EXPECT_EQ(Contents(out), raw);
    EXPECT_EQ(DecodeFileData(raw.data(), 0, kFileDataRaw, out), "");
    EXPECT_EQ(out.size, 0);
}
