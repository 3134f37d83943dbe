/*
 * Turns a file, or a block already in memory, into decoded bytes in one ByteBuffer. LoadFileData
 * reads the file, picks the kind by extension first and content second, and passes the bytes to
 * DecodeFileData, which runs the matching decoder. The zstd, XZ and raw decoders answer with an
 * error text and set the final size only on success; audio reports no error, so an unreadable
 * sound gives an empty buffer with an empty text. A failure before MakeRoom leaves the old bytes
 * in out.
 */
#include "framework/LoadFileData.h"

#include "core/XZDecoder.h"
#include "core/juce/CafAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <zstd.h>

#include <cstring>

namespace
{
// A zstd block yields at most 128 KiB and takes at least 4 bytes (an RLE
// block), so no frame expands more than this.
constexpr uint64_t kZstdMaxRatio = 128 * 1024 / 4;

constexpr int kAudioBlock = 256;

// Makes out hold room for n bytes from its start, size 0.
bool MakeRoom(ByteBuffer& out, int64_t n)
{
    out.Clear();
    // The buffer counts in int32_t, so this bound keeps the cast below from overflowing. It also
    // catches a size_t that turned negative in the conversion to int64_t.
    if (n < 0 || n >= INT32_MAX)
        return false;
    if (out.capacity > n)
        return true;
    return out.Expand((int32_t)n);
}

juce::String DecodeZstd(const void* bytes, size_t size, ByteBuffer& out)
{
    // This is the size of the first frame only, while ZSTD_decompress goes on through frames that
    // follow it. Further content finds no room in a buffer of n bytes and ends in an error.
    const unsigned long long n = ZSTD_getFrameContentSize(bytes, size);
    if (n == ZSTD_CONTENTSIZE_UNKNOWN)
        return "Decompression size unknown.";
    if (n == ZSTD_CONTENTSIZE_ERROR)
        return "Unknown compression format";
    // The content size is the frame's own claim: refuse what no frame of this
    // length can hold, and what is too large to hold at all.
    if (n > (unsigned long long)size * kZstdMaxRatio)
        return "Impossible decompression condition";
    if (n > (unsigned long long)kMaxDecodedFileSize || !MakeRoom(out, (int64_t)n))
        return "Not enough memory!";
    const size_t result = ZSTD_decompress(out.data, (size_t)n, bytes, size);
    if (ZSTD_isError(result) || result != n)
        return "Impossible decompression condition";
    out.size = (int32_t)n;
    return {};
}

juce::String DecodingFailed(uint32_t count)
{
    return "Decoding failed after " + juce::String((juce::uint64)count) + "bytes";
}

juce::String DecodeXz(const void* bytes, size_t size, ByteBuffer& out)
{
    // The decoder takes 32-bit lengths; a longer input would be cut by the casts below.
    if (size > UINT32_MAX)
        return DecodingFailed(0);
    const auto* input = static_cast<const uint8_t*>(bytes);
    XzDecoder decoder;
    uint32_t n = 0;
    // The first pass has no output buffer and only measures: n receives the size that the second
    // pass needs room for.
    if (!decoder.Decode(input, (uint32_t)size, nullptr, n))
        return DecodingFailed(n);
    if (XzChecksumFailed())
        return "Checksum error";
    // Chunks whose bytes are missing fail the decode before they are written,
    // so no room is reserved for them.
    const uint32_t capacity = std::min(n, decoder.GetSizeInsideInput());
    if (capacity > kMaxDecodedFileSize || !MakeRoom(out, capacity))
        return "Not enough memory!";
    // Goes in as the room in out and comes back as the number of bytes decoded, which is also the
    // count in the error text.
    uint32_t decoded = capacity;
    const bool ok = decoder.Decode(input, (uint32_t)size, out.data, decoded);
    if (!ok)
        return DecodingFailed(decoded);
    out.size = (int32_t)decoded;
    return {};
}

void DecodeAudio(const void* bytes, size_t size, ByteBuffer& out)
{
    out.Clear();
    juce::AudioFormatManager formats;
    // CAF first: the MP3 reader would take a CAF whose samples hold a frame sync.
    formats.registerFormat(new CafAudioFormat(), false);
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(bytes, size, false)));
    // A sound shorter than one block has nothing to give. Otherwise the division drops the tail:
    // 1000 samples make 3 blocks, so 768 floats are written and the last 232 samples are left out.
    if (reader == nullptr || reader->lengthInSamples < kAudioBlock)
        return;
    const juce::int64 blocks = reader->lengthInSamples / kAudioBlock;
    if (blocks * kAudioBlock * (juce::int64)sizeof(float) > kMaxDecodedFileSize)
        return;
    juce::AudioBuffer<float> block(2, kAudioBlock);
    for (juce::int64 b = 0; b < blocks; ++b)
    {
        block.clear();
        // A failed read ends the loop but keeps the blocks written so far, so out may hold the
        // start of the sound only.
        if (!reader->read(&block, 0, kAudioBlock, b * kAudioBlock, true, true))
            break;
        const float* samples = block.getReadPointer(0);
        for (int i = 0; i < kAudioBlock; ++i)
            out.WriteFloat(samples[i]);
    }
}

juce::String DecodeRaw(const void* bytes, size_t size, ByteBuffer& out)
{
    if (!MakeRoom(out, (int64_t)size))
        return "Not enough memory to load data";
    // An empty block may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (size > 0)
        std::memcpy(out.data, bytes, size);
    out.size = (int32_t)size;
    return {};
}

bool StartsWithSizedZstdFrame(const void* bytes, size_t size)
{
    // Bytes that are too short or lack the zstd signature give the error value, so an ordinary or
    // empty file stays raw.
    const unsigned long long n = ZSTD_getFrameContentSize(bytes, size);
    return n != ZSTD_CONTENTSIZE_UNKNOWN && n != ZSTD_CONTENTSIZE_ERROR;
}
} // namespace

juce::String DecodeFileData(const void* bytes, size_t size, int kind, ByteBuffer& out)
{
    switch (kind)
    {
        case kFileDataZstd: return DecodeZstd(bytes, size, out);
        case kFileDataXz: return DecodeXz(bytes, size, out);
        case kFileDataAudio: DecodeAudio(bytes, size, out); return {};
        default: return DecodeRaw(bytes, size, out);
    }
}

juce::String LoadFileData(const juce::File& file, ByteBuffer& out, int& kind)
{
    kind = kFileDataRaw;
    if (!file.existsAsFile())
        return "File does not exist: " + file.getFullPathName();

    juce::MemoryBlock bytes;
    if (file.getSize() >= INT32_MAX || !file.loadFileAsData(bytes))
        return "Could not load file: " + file.getFullPathName();

    // Only the last extension counts, in either case: "Kick.WAV" is audio, while "kick.wav.zst" is
    // unpacked as zstd and yields the bytes of the wav file, not its samples.
    const juce::String extension = file.getFileExtension().toLowerCase();
    if (extension == ".zst")
        kind = kFileDataZstd;
    else if (extension == ".xz")
        kind = kFileDataXz;
    else if (extension == ".wav" || extension == ".caf" || extension == ".aif" || extension == ".mp3")
        kind = kFileDataAudio;
    else if (StartsWithSizedZstdFrame(bytes.getData(), bytes.getSize()))
        kind = kFileDataZstd;

    return DecodeFileData(bytes.getData(), bytes.getSize(), kind, out);
}
