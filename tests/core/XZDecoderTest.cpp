// The XZ decoder against files made by the xz command-line program.
#include "core/XZDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = "/tmp/tonvik_xz_XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
        // string. On failure path stays empty, which the destructor checks before removing
        // anything.
        char* made = mkdtemp(pattern.data());
        if (made != nullptr)
            path = made;
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // The stream closes when the function returns, so the bytes are on disk before Xz starts the
    // command that reads them.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector; the tests' size checks on the xz bytes
    // then stop them before they index into it.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text-like lines, an incompressible run and a run of zeros: LZMA chunks with
// literals, matches and long repeats, and uncompressed chunks.
Bytes MixedData(size_t textBytes, size_t randomBytes, size_t zeroBytes, uint32_t seed = 7)
{
    Bytes data;
    // A fixed seed gives the same bytes on every run. The result is always 5000 bytes longer than
    // the three counts: 150000, 150000 and 200000 make 505000.
    std::mt19937 rng(seed);
    const char* words[] = {"string ", "fret ", "pitch ", "note ", "chord ", "voice ", "gain : ", "{\n", "}\n"};
    while (data.size() < textBytes)
    {
        std::string piece = words[rng() % 9];
        if (rng() % 4 == 0)
            piece += std::to_string(rng() % 1000) + "\n";
        data.insert(data.end(), piece.begin(), piece.end());
    }
    // The loop overshoots by part of a piece; this cuts the text back to the exact count.
    data.resize(textBytes);
    for (size_t i = 0; i < randomBytes; ++i)
        data.push_back((uint8_t)rng());
    data.insert(data.end(), zeroBytes, 0);
    for (size_t i = 0; i < 5000; ++i)
        data.push_back((uint8_t)("abcabcabd"[i % 9]));
    return data;
}

// Compresses data with the xz program and returns the file's bytes.
Bytes Xz(const TempFolder& folder, const Bytes& data, const std::string& options)
{
    const std::string in = folder.path + "/data.bin";
    WriteFile(in, data);
    // -T1 keeps xz single-threaded, so it writes one block unless a block size is asked for, and a
    // block header of 12 bytes, which the fixed offset 24 in these tests relies on.
    const std::string command = "xz -T1 -q -c " + options + " '" + in + "' > '" + in + ".xz'";
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(in + ".xz");
}

struct Chunk
{
    bool lzma;
    uint32_t unpacked;
};

// Walks the LZMA2 chunk headers of the first block (independent of the decoder).
std::vector<Chunk> ListChunks(const Bytes& xz)
{
    std::vector<Chunk> chunks;
    // The stream header takes 12 bytes and the block header 12 more, so the first chunk's control
    // byte is at 24. A control byte of 0 ends the chunk list.
    size_t pos = 24;
    while (pos < xz.size() && xz[pos] != 0)
    {
        const uint32_t c = xz[pos];
        if (c >= 0x80)
        {
            // Sizes are stored minus one, and the control byte's low five bits are the top bits of
            // the unpacked size: FF FF FF gives 0x1FFFFF + 1, or 2 MiB.
            const uint32_t unpacked = ((c & 0x1F) << 16) + (xz[pos + 1] << 8) + xz[pos + 2] + 1;
            const uint32_t packed = (xz[pos + 3] << 8) + xz[pos + 4] + 1;
            chunks.push_back({true, unpacked});
            // From 0xC0 up the header carries a properties byte, so it is 6 bytes long instead of
            // 5.
            pos += (c >= 0xC0 ? 6 : 5) + packed;
        }
        else
        {
            const uint32_t unpacked = (xz[pos + 1] << 8) + xz[pos + 2] + 1;
            chunks.push_back({false, unpacked});
            pos += 3 + unpacked;
        }
    }
    return chunks;
}

// Size pass, then a decode into a buffer of exactly the stated size.
bool DecodeAll(const Bytes& xz, Bytes& out)
{
    // A null output asks for the size alone. The odd start value would show up as a wrong length
    // if the size pass left it untouched.
    uint32_t size = 12345;
    if (!XzDecode(xz.data(), (uint32_t)xz.size(), nullptr, size))
        return false;
    // The filler makes bytes that the decoder counts but does not write differ from the expected
    // data, zeros included.
    out.assign(size, 0xEE);
    // The last argument goes in as the capacity and comes back as the number of bytes decoded,
    // also on failure, so out is cut to it either way.
    uint32_t decoded = size;
    const bool ok = XzDecode(xz.data(), (uint32_t)xz.size(), out.data(), decoded);
    out.resize(decoded);
    return ok;
}
} // namespace

TEST(XZDecoder, DecodesXzFilesByteExact)
{
    TempFolder folder;
    const Bytes data = MixedData(150000, 150000, 200000);
    // The check kinds change the length of the field after the block's data: nothing for none, 4
    // bytes for crc32, 32 for sha256.
    for (const char* options : {"-6", "-0", "-6 --check=none", "-6 --check=crc32", "-6 --check=sha256"})
    {
        const Bytes xz = Xz(folder, data, options);
        ASSERT_GT(xz.size(), 24u);
        const auto chunks = ListChunks(xz);
        bool hasLzma = false, hasStored = false;
        for (auto& c : chunks)
            (c.lzma ? hasLzma : hasStored) = true;
        EXPECT_TRUE(hasLzma && hasStored) << options << ": the data should make both chunk kinds";

        uint32_t size = 0;
        ASSERT_TRUE(XzDecode(xz.data(), (uint32_t)xz.size(), nullptr, size)) << options;
        EXPECT_EQ(size, data.size()) << options;
        Bytes out;
        ASSERT_TRUE(DecodeAll(xz, out)) << options;
        EXPECT_TRUE(out == data) << options;
        EXPECT_FALSE(XzChecksumFailed());
    }
}

TEST(XZDecoder, EmptyStreamDecodesToNothing)
{
    TempFolder folder;
    const Bytes xz = Xz(folder, {}, "-6");
    ASSERT_GE(xz.size(), 24u);
    // With no block, byte 12 is the index's leading 0; in a file with data it is the block
    // header's size byte, which is not 0.
    EXPECT_EQ(xz[12], 0) << "xz writes the index right after the header";
    uint32_t size = 99;
    EXPECT_TRUE(XzDecode(xz.data(), (uint32_t)xz.size(), nullptr, size));
    EXPECT_EQ(size, 0u);
    // A real buffer must give the same answer as the size pass: success, with the capacity of 1
    // replaced by 0.
    uint8_t one = 0;
    size = 1;
    EXPECT_TRUE(XzDecode(xz.data(), (uint32_t)xz.size(), &one, size));
    EXPECT_EQ(size, 0u);

    // Shorter than a stream header fails; a bare header decodes to nothing.
    size = 5;
    EXPECT_FALSE(XzDecode(xz.data(), 11, nullptr, size));
    EXPECT_TRUE(XzDecode(xz.data(), 12, nullptr, size));
    EXPECT_EQ(size, 0u);
}

TEST(XZDecoder, RefusesOtherLzmaProperties)
{
    TempFolder folder;
    const Bytes data = MixedData(20000, 0, 0);
    const Bytes xz = Xz(folder, data, "--lzma2=preset=6,lc=4");
    ASSERT_GT(xz.size(), 30u);
    // Only a control byte from 0xC0 up guarantees that byte 29 is the properties byte.
    ASSERT_GE(xz[24], 0xC0);
    // The byte is (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 4 = 94; the usual lc=3 gives
    // 0x5D.
    EXPECT_EQ(xz[29], 0x5E) << "lc=4, lp=0, pb=2";
    uint32_t size = 77;
    EXPECT_FALSE(XzDecode(xz.data(), (uint32_t)xz.size(), nullptr, size));
    EXPECT_EQ(size, 0u);
    Bytes out(data.size());
    size = (uint32_t)out.size();
    EXPECT_FALSE(XzDecode(xz.data(), (uint32_t)xz.size(), out.data(), size));
    EXPECT_EQ(size, 0u);
}

TEST(XZDecoder, MultiBlockFileDecodesTheFirstBlockOnly)
{
    TempFolder folder;
    // 205000 bytes in blocks of 65536 make four blocks, yet both passes must succeed with the
    // first one's size.
    const Bytes data = MixedData(200000, 0, 0);
    const Bytes xz = Xz(folder, data, "-6 --block-size=65536");
    Bytes out;
    ASSERT_TRUE(DecodeAll(xz, out));
    ASSERT_EQ(out.size(), 65536u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

TEST(XZDecoder, CapacityOneByteShortFailsBeforeTheLastChunk)
{
    TempFolder folder;
    const Bytes data = MixedData(150000, 150000, 200000);
    const Bytes xz = Xz(folder, data, "-6");
    const auto chunks = ListChunks(xz);
    ASSERT_GE(chunks.size(), 3u);
    // A chunk that does not fit is refused whole, so the reported size must stop at the end of the
    // chunk before it, not at the capacity.
    uint32_t beforeLast = 0;
    for (size_t i = 0; i + 1 < chunks.size(); ++i)
        beforeLast += chunks[i].unpacked;

    // Exactly sized output so that any write past the capacity shows (ASan).
    Bytes out(data.size() - 1);
    uint32_t size = (uint32_t)out.size();
    EXPECT_FALSE(XzDecode(xz.data(), (uint32_t)xz.size(), out.data(), size));
    EXPECT_EQ(size, beforeLast);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + beforeLast, data.begin()));
}

TEST(XZDecoder, CorruptAndTruncatedStreamsFailCleanly)
{
    TempFolder folder;
    const Bytes data = MixedData(40000, 3000, 8000);
    const Bytes xz = Xz(folder, data, "-6");
    const auto chunks = ListChunks(xz);

    std::mt19937 rng(1234);
    int failures = 0;
    for (int round = 0; round < 600; ++round)
    {
        // Rounds 0 to 99 cut the file, 100 to 499 flip one to four bits and 500 to 599 randomise
        // it. The first 24 bytes stay intact, so the damage reaches the chunk decoding.
        Bytes bad = xz;
        if (round < 100)
            bad.resize(24 + rng() % (xz.size() - 24)); // cut anywhere after the headers
        else if (round < 500)
        {
            const int flips = 1 + (int)(rng() % 4);
            for (int i = 0; i < flips; ++i)
                bad[24 + rng() % (bad.size() - 24)] ^= (uint8_t)(1u << (rng() % 8));
        }
        else
        {
            for (size_t i = 24; i < bad.size(); ++i)
                bad[i] = (uint8_t)rng(); // random bytes after the headers
        }
        uint32_t size = 0;
        const bool sized = XzDecode(bad.data(), (uint32_t)bad.size(), nullptr, size);
        // Decode into an exactly sized buffer of the true length.
        Bytes out(data.size());
        uint32_t decoded = (uint32_t)out.size();
        const bool ok = XzDecode(bad.data(), (uint32_t)bad.size(), out.data(), decoded);
        EXPECT_LE(decoded, out.size());
        // A refusal by either pass counts, and so does a full-length result with wrong bytes. A
        // success with a shorter length is not counted.
        if (!ok || !sized)
            ++failures;
        else if (decoded == data.size() && out != data)
            ++failures; // a flip inside stored bytes decodes "fine": no check is verified
    }
    // The margin below 600 allows for damage that changes nothing in the output, such as two flips
    // of the same bit.
    EXPECT_GT(failures, 400);
}

TEST(XZDecoder, LyingChunkHeadersAreNotTakenAsRoom)
{
    // Stream and block header, then LZMA chunk headers that each claim 2 MiB
    // from compressed bytes that are not there.
    Bytes xz(24, 0);
    // The size byte 2 means (2 + 1) * 4 = 12 bytes of block header, which puts the first chunk at
    // 24.
    xz[12] = 0x02;
    for (int i = 0; i < 100; ++i)
    {
        const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D};
        xz.insert(xz.end(), std::begin(header), std::end(header));
    }
    xz.push_back(0);
    while (xz.size() % 4)
        xz.push_back(0);
    XzDecoder decoder;
    uint32_t size = 0;
    EXPECT_TRUE(decoder.Decode(xz.data(), (uint32_t)xz.size(), nullptr, size));
    EXPECT_EQ(size, 100u * (2u << 20));
    // Each header claims 65536 compressed bytes but the whole input is 628 bytes long, so no
    // claimed chunk lies inside it, although the size pass adds up 200 MiB.
    EXPECT_EQ(decoder.GetSizeInsideInput(), 0u);

    // Headers whose sizes add up past 4 GiB fail the size pass.
    Bytes huge(24, 0);
    huge[12] = 0x02;
    // 2048 chunks of 2 MiB already reach 4 GiB, one more than a 32-bit size can hold; 2100 go past
    // it.
    for (int i = 0; i < 2100; ++i)
    {
        const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D};
        huge.insert(huge.end(), std::begin(header), std::end(header));
    }
    huge.push_back(0);
    EXPECT_FALSE(XzDecode(huge.data(), (uint32_t)huge.size(), nullptr, size));
}

TEST(XZDecoder, DecodesOnSeveralThreadsAtOnce)
{
    TempFolder folder;
    std::vector<Bytes> data, xz;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Each file has its own length and seed, so output mixed up between threads cannot compare
        // equal.
        data.push_back(MixedData(200000 + i * 1000, 20000, 20000, 100 + i));
        xz.push_back(Xz(folder, data.back(), "-6"));
    }
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. The files are only read and
    // each thread writes its own element of good, so no lock is needed; the counts are read after
    // the joins.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
            {
                Bytes out;
                // Each thread starts on a different file: thread 1 takes 1, 2, 3, 0 and 1 again.
                if (DecodeAll(xz[(size_t)(t + round) % 4], out) && out == data[(size_t)(t + round) % 4])
                    ++good[(size_t)t];
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(good[(size_t)t], 5);
}

TEST(XZDecoder, ReusedDecoderStartsEachDecodeAfresh)
{
    TempFolder folder;
    const Bytes data = MixedData(100000, 0, 50000);
    const Bytes xz = Xz(folder, data, "-6");
    ASSERT_GE(xz[24], 0xE0);

    // The same stream with its first chunk stripped of the reset and the
    // properties: it would go on from whatever model an earlier decode left.
    Bytes noReset = xz;
    // Keeps the five size bits and clears the reset bits, so 0xE1 becomes 0x81.
    noReset[24] = (uint8_t)(0x80 | (xz[24] & 0x1F));
    noReset.erase(noReset.begin() + 29);
    // Without the properties byte the compressed bytes start at 29. The zero goes in right after
    // them and restores the file's length.
    noReset.insert(noReset.begin() + 24 + 5 + ((xz[27] << 8) | xz[28]) + 1, 0); // keep the padding

    XzDecoder decoder;
    Bytes out(data.size());
    // The intact stream runs first in each round to leave a used model behind. Later rounds also
    // show that the stripped stream does not spoil the next decode.
    for (int round = 0; round < 3; ++round)
    {
        uint32_t size = (uint32_t)out.size();
        ASSERT_TRUE(decoder.Decode(xz.data(), (uint32_t)xz.size(), out.data(), size));
        EXPECT_TRUE(out == data);
        // Decodes like a fresh decoder would: the same bytes, same result.
        size = (uint32_t)out.size();
        Bytes again(data.size());
        uint32_t freshSize = (uint32_t)again.size();
        const bool fresh = XzDecode(noReset.data(), (uint32_t)noReset.size(), again.data(), freshSize);
        // Whether the stripped stream decodes is left open; the reused decoder only has to agree
        // with XzDecode on result and size.
        EXPECT_EQ(decoder.Decode(noReset.data(), (uint32_t)noReset.size(), out.data(), size), fresh);
        EXPECT_EQ(size, freshSize);
    }
}
