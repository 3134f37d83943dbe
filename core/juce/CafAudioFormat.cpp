/*
 * Turns a CAF stream into a JUCE reader that yields float samples. createReaderFor hands the
 * stream to ReadLayout, which walks the chunk headers and fills a CafLayout; only if that succeeds
 * does a CafReader take over the stream with a copy of the layout. readSamples then works out byte
 * positions from the layout alone, reads whole frames in pieces and converts them with
 * DecodeSample. Header fields are big-endian throughout, while the samples follow the flag in the
 * description.
 */
#include "core/juce/CafAudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr const char* kFormatName = "CAF file";
constexpr uint32_t kFloatFlag = 1;        // samples are IEEE floats
constexpr uint32_t kLittleEndianFlag = 2; // samples are little-endian
constexpr int64_t kDescSize = 32;
// Reads go through a piece buffer of at most this many bytes.
constexpr int kPieceBytes = 1 << 16;

// Packs the characters in file order, so the result compares directly with BigEndian(header, 4):
// "caff" gives 0x63616666.
uint32_t Tag(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// count may be at most 8, or the leading bytes are shifted out. The bytes 01 02 give 258 whatever
// the host's byte order.
uint64_t BigEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Reads exactly count bytes; false when the stream ends first.
bool ReadExactly(juce::InputStream& in, uint8_t* bytes, int count)
{
    return in.read(bytes, count) == count;
}

// What the "desc" and "data" chunks say, checked.
struct CafLayout
{
    double sampleRate = 0.0;
    unsigned int channels = 0;
    int bits = 0;
    bool isFloat = false;
    bool littleEndian = false;
    int64_t dataStart = 0; // stream position of the first frame
    int64_t frames = 0;

    int BytesPerSample() const { return bits / 8; }
    // ReadDescription accepts no fewer than 8 bits and one channel, so once it has succeeded this
    // is at least 1 and can be divided by. 24-bit stereo gives 3 * 2 = 6.
    int BytesPerFrame() const { return BytesPerSample() * static_cast<int>(channels); }
};

// Writes to layout only after every test has passed; dataStart and frames are left for ReadLayout
// to fill.
bool ReadDescription(juce::InputStream& in, CafLayout& layout)
{
    uint8_t d[kDescSize];
    if (!ReadExactly(in, d, static_cast<int>(kDescSize)))
        return false;
    const uint64_t rateBits = BigEndian(d, 8);
    double rate = 0.0;
    // The rate is stored as the bit pattern of a double, so the bits are copied, not converted as
    // a number.
    std::memcpy(&rate, &rateBits, sizeof rate);
    const uint32_t format = static_cast<uint32_t>(BigEndian(d + 8, 4));
    const uint32_t flags = static_cast<uint32_t>(BigEndian(d + 12, 4));
    const uint64_t bytesPerPacket = BigEndian(d + 16, 4);
    const uint64_t framesPerPacket = BigEndian(d + 20, 4);
    const uint64_t channels = BigEndian(d + 24, 4);
    const uint64_t bits = BigEndian(d + 28, 4);
    if (format != Tag("lpcm") || !std::isfinite(rate) || rate <= 0.0)
        return false;
    if (channels < 1 || channels > CafAudioFormat::kMaxChannels || framesPerPacket != 1)
        return false;
    const bool isFloat = (flags & kFloatFlag) != 0;
    const bool bitsKnown = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    // Samples must be packed without padding: 24-bit stereo needs 6 bytes per packet, and 24-bit
    // samples held in 4-byte containers (8 bytes) are refused.
    if (!bitsKnown || bytesPerPacket != channels * (bits / 8))
        return false;
    layout.sampleRate = rate;
    layout.channels = static_cast<unsigned int>(channels);
    layout.bits = static_cast<int>(bits);
    layout.isFloat = isFloat;
    layout.littleEndian = (flags & kLittleEndianFlag) != 0;
    return true;
}

// Walks the chunks up to "data"; false for anything but a well-formed
// linear-PCM file.
bool ReadLayout(juce::InputStream& in, CafLayout& layout)
{
    const int64_t total = in.getTotalLength();
    uint8_t header[12];
    if (!ReadExactly(in, header, 8) || BigEndian(header, 4) != Tag("caff") || BigEndian(header + 4, 2) != 1)
        return false;
    bool described = false;
    for (;;)
    {
        if (!ReadExactly(in, header, 12))
            return false;
        const uint32_t type = static_cast<uint32_t>(BigEndian(header, 4));
        const int64_t size = static_cast<int64_t>(BigEndian(header + 4, 8));
        const int64_t start = in.getPosition();
        // A stream of unknown length gets the largest limit, so its chunks are still walked, but
        // the "data" branch refuses it in the end.
        const int64_t left = total >= 0 ? total - start : std::numeric_limits<int64_t>::max();
        if (!described)
        {
            if (type != Tag("desc") || size != kDescSize || !ReadDescription(in, layout))
                return false;
            // ReadDescription consumed exactly kDescSize bytes, so the stream already stands at
            // the next chunk header and needs no seek.
            described = true;
            continue;
        }
        if (type == Tag("data"))
        {
            // Size -1: the data runs to the end of the file. A file cut short
            // keeps the frames it still holds.
            if (size != -1 && size < 4)
                return false;
            uint8_t editCount[4];
            if (!ReadExactly(in, editCount, 4))
                return false;
            // The chunk size includes the 4-byte edit count. With size 1004 but only 504 bytes
            // left, 500 bytes remain, which is 125 frames of 16-bit stereo; the division below
            // drops a partial last frame.
            const int64_t bytes = size == -1 ? left - 4 : std::min(size, left) - 4;
            layout.dataStart = in.getPosition();
            layout.frames = total >= 0 ? std::max<int64_t>(0, bytes) / layout.BytesPerFrame() : 0;
            return total >= 0;
        }
        // Only "data" may have size -1: for other chunks the size is the only way to find the next
        // header.
        if (size < 0 || size > left || !in.setPosition(start + size))
            return false;
    }
}

float DecodeSample(const uint8_t* p, const CafLayout& layout)
{
    const int n = layout.BytesPerSample();
    uint64_t raw = 0;
    // Both loops take the most significant byte first: little-endian 34 12 is read from its end
    // and gives 0x1234, as big-endian 12 34 does.
    if (layout.littleEndian)
        for (int i = n; --i >= 0;)
            raw = (raw << 8) | p[i];
    else
        for (int i = 0; i < n; ++i)
            raw = (raw << 8) | p[i];
    if (layout.isFloat)
    {
        if (n == 4)
        {
            const uint32_t word = static_cast<uint32_t>(raw);
            float value = 0.0f;
            std::memcpy(&value, &word, sizeof value);
            return value;
        }
        double value = 0.0;
        std::memcpy(&value, &raw, sizeof value);
        // Float samples are narrowed but not clamped, so values beyond -1..1 pass through.
        return static_cast<float>(value);
    }
    // Sign-extend the n-byte integer and scale it to -1..1.
    const int shift = 64 - 8 * n;
    // Moving the sample to the top of the word lets the signed shift copy its sign bit down. For
    // 16 bits the shift is 48: 0x8000 becomes -32768 and gives -1.0, while 0x7FFF gives 32767 /
    // 32768, just under 1.
    const int64_t value = static_cast<int64_t>(raw << shift) >> shift;
    return static_cast<float>(static_cast<double>(value) / std::ldexp(1.0, 8 * n - 1));
}

// The base class owns the stream and deletes it with the reader. Each readSamples call that has
// frames to read seeks first, so calls may ask for spans in any order.
class CafReader : public juce::AudioFormatReader
{
public:
    CafReader(juce::InputStream* in, const CafLayout& shape) : juce::AudioFormatReader(in, kFormatName), layout(shape)
    {
        sampleRate = layout.sampleRate;
        numChannels = layout.channels;
        bitsPerSample = static_cast<unsigned int>(layout.bits);
        // Set for integer files too, because readSamples writes floats into the int pointers
        // whatever the file holds.
        usesFloatingPointData = true;
        lengthInSamples = layout.frames;
    }

    bool readSamples(int* const* destination, int destinationChannels, int offset, juce::int64 startFrame,
                     int frames) override
    {
        // Zeroes the frames past the end and lowers frames to those available, which is 0 or less
        // when startFrame lies at or beyond the end.
        clearSamplesBeyondAvailableLength(destination, destinationChannels, offset, startFrame, frames,
                                          lengthInSamples);
        if (frames <= 0)
            return true;
        const int frameBytes = layout.BytesPerFrame();
        // Whole frames only, so no sample straddles two reads: at 6 bytes a frame, 65536 / 6 =
        // 10922 frames.
        const int piece = std::max(1, kPieceBytes / frameBytes);
        piece_.malloc(static_cast<size_t>(piece) * static_cast<size_t>(frameBytes));
        int done = 0;
        bool ok = input->setPosition(layout.dataStart + startFrame * frameBytes);
        while (done < frames)
        {
            const int want = std::min(piece, frames - done);
            // A short read counts only complete frames: 100 bytes at 6 a frame give 16. After a
            // failed seek or short read nothing more is read and got stays 0.
            const int got = ok ? std::max(0, input->read(piece_.get(), want * frameBytes)) / frameBytes : 0;
            for (int c = 0; c < destinationChannels; ++c)
            {
                float* out = reinterpret_cast<float*>(destination[c]);
                // A null entry marks a channel the caller does not want.
                if (out == nullptr)
                    continue;
                out += offset + done;
                if (c >= static_cast<int>(layout.channels))
                {
                    std::fill(out, out + want, 0.0f);
                    continue;
                }
                // Channels are interleaved: in 24-bit stereo, channel 1 starts at byte 3 and steps
                // 6 bytes a frame.
                const uint8_t* p = piece_.get() + c * layout.BytesPerSample();
                for (int k = 0; k < got; ++k, p += frameBytes)
                    out[k] = DecodeSample(p, layout);
                std::fill(out + got, out + want, 0.0f);
            }
            if (got < want)
                ok = false; // the file ended early: silence from here
            done += want;
        }
        // True even when the data ran out, since the missing frames were filled with silence.
        return true;
    }

private:
    CafLayout layout;
    juce::HeapBlock<uint8_t> piece_;
};
} // namespace

CafAudioFormat::CafAudioFormat() : juce::AudioFormat(kFormatName, ".caf")
{
}

CafAudioFormat::~CafAudioFormat() = default;

juce::Array<int> CafAudioFormat::getPossibleSampleRates()
{
    // Does not limit reading: ReadDescription takes any finite rate above 0.
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::Array<int> CafAudioFormat::getPossibleBitDepths()
{
    return {8, 16, 24, 32};
}

juce::AudioFormatReader* CafAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                         bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    CafLayout layout;
    // On success the reader owns the stream, whatever deleteStreamIfOpeningFails says. On failure
    // its position has moved, which matters to a caller that keeps it.
    if (ReadLayout(*sourceStream, layout))
        return new CafReader(sourceStream, layout);
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* CafAudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                         const juce::StringPairArray&, int)
{
    return nullptr;
}
