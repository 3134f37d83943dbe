/*
 * Reads an EXS file as a chain of chunks, each an 84-byte header and a body whose size the header
 * gives, and collects the zone, group and sample chunks. ReadEXSInstrument loads the bytes, lets
 * ParseEXSInstrument walk them, then resolves the sample folders on disk. Both fill a local
 * instrument and move it into the target only at the end, so a failure leaves the target as it
 * was.
 */
#include "instruments/samplers/ExsInstrument.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
constexpr size_t exsChunkHeader = 84;
constexpr int64_t exsSizeFlag = 32768;

// Bounded reads: a field past the end of the data reads as zero or empty.
class ExsBytes
{
public:
    ExsBytes(const uint8_t* data, size_t size, bool bigEndian) : data(data), size(size), bigEndian(bigEndian) {}

    uint8_t Byte(size_t at) const { return at < size ? data[at] : 0; }

    int32_t Int(size_t at) const
    {
        // Testing at > size first keeps the unsigned subtraction from wrapping.
        if (at > size || size - at < 4)
            return 0;
        const uint8_t* p = data + at;
        // The bytes 00 00 01 00 give 256 in big-endian order and 65536 in little-endian order.
        const uint32_t word = bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                                        : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        return static_cast<int32_t>(word);
    }

    // Latin-1 bytes up to the first NUL, as UTF-8, without trailing white space;
    // empty when the field does not lie whole within the data.
    std::string Text(size_t at, size_t width) const
    {
        std::string text;
        if (at > size || size - at < width)
            return text;
        for (size_t i = 0; i < width && data[at + i] != 0; ++i)
        {
            const uint8_t c = data[at + i];
            if (c < 0x80)
                text += static_cast<char>(c);
            else
            {
                // Latin-1 codes from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                                 text.back() == '\r' || text.back() == '\f' || text.back() == '\v'))
            text.pop_back();
        return text;
    }

private:
    const uint8_t* data;
    size_t size;
    bool bigEndian;
};

// Offsets count from the start of the chunk, header included. The last field ends at p + 180,
// within the 188 bytes that the smallest accepted zone (84 + 104) occupies.
ExsZone ReadZone(const ExsBytes& bytes, size_t p)
{
    ExsZone zone;
    zone.option = bytes.Byte(p + 84) & 1;
    zone.rootKey = bytes.Byte(p + 85);
    // The byte is signed: 0xFA reads as -6.
    zone.volume = static_cast<int8_t>(bytes.Byte(p + 88));
    zone.keyLow = bytes.Byte(p + 90);
    zone.keyHigh = bytes.Byte(p + 91);
    zone.velocityLow = bytes.Byte(p + 93);
    zone.velocityHigh = bytes.Byte(p + 94);
    zone.sampleStart = bytes.Int(p + 96);
    zone.sampleEnd = bytes.Int(p + 100);
    zone.loopStart = bytes.Int(p + 104);
    zone.loopEnd = bytes.Int(p + 108);
    zone.loopOn = (bytes.Byte(p + 117) & 1) != 0;
    zone.groupIndex = bytes.Int(p + 172);
    zone.sampleIndex = bytes.Int(p + 176);
    return zone;
}

ExsSample ReadSample(const ExsBytes& bytes, size_t p, int64_t bodySize)
{
    ExsSample sample;
    sample.folder = bytes.Text(p + 164, 256);
    // A 336-byte body ends at 84 + 336 = 420, so there is no long name field and the 64-byte name
    // in the header is used. A 592-byte body ends at 676, exactly where the 256-byte name at 420
    // does.
    sample.fileName =
        exsChunkHeader + static_cast<size_t>(bodySize) > 420 ? bytes.Text(p + 420, 256) : bytes.Text(p + 20, 64);
    return sample;
}

// Keeps the folder when it already holds the file. Otherwise the path is rewritten without
// checking that the new folder exists; a folder without the searched text stays as it is.
void ResolveFolder(ExsSample& sample)
{
    std::error_code error;
    const std::filesystem::path file = std::filesystem::path(sample.folder) / sample.fileName;
    if (std::filesystem::is_directory(sample.folder, error) && std::filesystem::is_regular_file(file, error))
        return;
    static const std::string from = "/Library/GarageBand/";
    static const std::string to = "/Library/Application Support/GarageBand/";
    // The search resumes behind the inserted text, so each replacement moves it forward.
    for (size_t at = sample.folder.find(from); at != std::string::npos; at = sample.folder.find(from, at + to.size()))
        sample.folder.replace(at, from.size(), to);
}
} // namespace

bool ParseEXSInstrument(ExsInstrument& target, const uint8_t* data, size_t size)
{
    // The magic at bytes 16 to 19 is taken straight from data, outside the bounded reads of
    // ExsBytes, so it needs this check.
    if (size < 20)
        return false;
    bool bigEndian = false;
    const std::string magic(reinterpret_cast<const char*>(data + 16), 4);
    if (magic == "SOBT" || magic == "SOBJ")
        bigEndian = true;
    else if (magic != "TBOS" && magic != "JBOS")
        return false;
    const ExsBytes bytes(data, size, bigEndian);
    // The size word of the first chunk decides whether later sizes may carry the extra 32768.
    const int64_t headerWord = bytes.Int(4);

    ExsInstrument read;
    size_t p = 0;
    while (p + exsChunkHeader < size)
    {
        // The kind is the low four bits of the word's top byte: 0x01000000 gives 1.
        const int kind = (static_cast<uint32_t>(bytes.Int(p)) >> 24) & 15;
        int64_t bodySize = bytes.Int(p + 4);
        // With the first size word also above 32768, a stored size of 33104 means 336 bytes.
        if (headerWord > exsSizeFlag && bodySize > exsSizeFlag)
            bodySize -= exsSizeFlag;
        // A negative size would walk backwards (or forever); a chunk that runs
        // past the end is a truncated or forged file.
        if (bodySize < 0 || static_cast<uint64_t>(bodySize) > size - p - exsChunkHeader)
            return false;
        if (kind == 1)
        {
            if (bodySize < 104)
                return false;
            read.zones.push_back(ReadZone(bytes, p));
        }
        else if (kind == 2)
            read.groups.push_back({bytes.Text(p + 20, 64)});
        else if (kind == 3)
        {
            if (bodySize != 336 && bodySize != 592 && bodySize != 600)
                return false;
            read.samples.push_back(ReadSample(bytes, p, bodySize));
        }
        // The size check above keeps p within the data, and each pass adds at least 84, so the
        // walk ends.
        p += exsChunkHeader + static_cast<size_t>(bodySize);
    }
    target = std::move(read);
    return true;
}

bool ReadEXSInstrument(ExsInstrument& target, const std::string& path)
{
    std::error_code error;
    // The error_code form reports a file system error as false instead of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return false;
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return false;
    ExsInstrument read;
    if (!ParseEXSInstrument(read, data.data(), data.size()))
        return false;
    for (ExsSample& sample : read.samples)
        ResolveFolder(sample);
    target = std::move(read);
    return true;
}
