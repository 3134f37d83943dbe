#pragma once

#include <cstdint>

// Decoder for single-block XZ streams with one LZMA2 filter (lc = 3, lp = 0,
// pb = 2), as written by `xz` with its default filter. It decodes one memory
// block into one caller-supplied block in a single call; the whole output is
// the dictionary, so there is no sliding window.
//
// Supported subset: the 12-byte stream header and the 12-byte block header are
// skipped unexamined, LZMA2 chunks are decoded up to the end marker, the block
// padding is checked. The check field, further blocks, the index and the
// footer are not read, and no integrity check is verified.
//
// Each decode runs on its own decoder state, so several threads may decode at
// the same time.

// Decodes the first block of an XZ stream.
// With output null (size pass) nothing is decoded and size receives the total
// uncompressed size stated by the LZMA2 chunk headers read so far. With an
// output buffer, size holds its capacity on entry and the number of bytes
// decoded on return, also after a failure. Returns false on any refusal or
// corruption.
bool XzDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& size);

// Whether the integrity check of the last stream failed: this decoder verifies
// none and always answers false.
bool XzChecksumFailed();

// The decoder behind XzDecode, one object per decode (about 14 KB of state).
class XzDecoder
{
public:
    XzDecoder();

    // Same contract as XzDecode.
    bool Decode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& size);

    // After a size pass: the stated size of the chunks before the first one
    // whose bytes do not lie inside the input. A decode cannot get further
    // than that chunk, so this is the most room a decode of this input can use.
    uint32_t GetSizeInsideInput() const { return sizeInsideInput; }

private:
    struct ChunkHeader;

    bool ReadChunkHeader(ChunkHeader& header);
    bool SizePass(uint32_t& size);
    bool DecodePass(uint8_t* output, uint32_t capacity, uint32_t& size);
    bool SkipPadding();
    bool DecodeLzmaChunk(uint8_t* output, uint32_t chunkStart, uint32_t chunkEnd, uint32_t compressedEnd,
                         uint32_t& reached);
    void ResetState();

    const uint8_t* in = nullptr;
    uint32_t inLength = 0;
    uint32_t inPos = 0;
    uint32_t sizeInsideInput = 0;

    // LZMA state carried across chunks until a chunk asks for a reset.
    uint32_t state = 0;
    uint32_t reps[4] = {0, 0, 0, 0};

public:
    // Probability model for lc = 3, lp = 0, pb = 2 (layout private to the .cpp).
    static constexpr int kNumProbs = 0x300 * 8 + 1463;

private:
    uint16_t probs[kNumProbs];
};
