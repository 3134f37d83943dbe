/*
 * Turns the LZMA2 chunks of an XZ block into plain bytes, or merely adds up the sizes their
 * headers state when there is no output buffer. Both passes start behind the fixed headers, read
 * chunks through one shared input position and finish by checking the zero padding. In a decode,
 * stored chunks are copied and compressed ones run through a range decoder whose adaptive
 * probabilities, state number and last four distances carry over to the next chunk unless its
 * header asks for a reset. Matches copy from earlier output, so the output buffer must stay in
 * place and unchanged for the whole decode.
 */
#include "core/XZDecoder.h"

#include <cstring>

#if defined(__GNUC__)
#define XZ_INLINE inline __attribute__((always_inline))
#else
#define XZ_INLINE inline
#endif

namespace
{
// Stream layout: 12-byte stream header, 12-byte block header, LZMA2 data.
constexpr uint32_t kStreamHeaderSize = 12;
constexpr uint32_t kLzma2Start = 24;

// The only LZMA properties accepted: lc = 3, lp = 0, pb = 2.
constexpr uint8_t kPropertiesByte = 0x5D;
// The properties byte packs these as (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 93 = 0x5D.
// The table sizes and masks below rely on these values.
constexpr uint32_t kLc = 3;
constexpr uint32_t kPosMask = 3;

// Range is refilled when it drops below this, so at least 13 bits remain after the shift by 11 in
// the bit decoder.
constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kNumBitModelTotalBits = 11;
constexpr uint32_t kBitModelTotal = 1u << kNumBitModelTotalBits;
constexpr uint32_t kNumMoveBits = 5;

constexpr uint32_t kNumStates = 12;
constexpr uint32_t kNumLitStates = 7;
// Distance slots below this have modelled low bits; from here on the middle bits are coded at even
// odds and the last four share one tree.
constexpr uint32_t kEndPosModelIndex = 14;
constexpr uint32_t kNumFullDistances = 1u << (kEndPosModelIndex >> 1);
constexpr uint32_t kMatchMinLen = 2;

// Length coder: choice, choice 2, low[4][8], mid[4][8], high[256].
constexpr int kLenChoice = 0;
constexpr int kLenChoice2 = 1;
constexpr int kLenLow = 2;
constexpr int kLenMid = kLenLow + 4 * 8;
constexpr int kLenHigh = kLenMid + 4 * 8;
constexpr int kLenCoderSize = kLenHigh + 256;

// Offsets of the probability groups in XzDecoder::probs.
constexpr int kIsMatch = 0;
constexpr int kIsRep = kIsMatch + (kNumStates << 4);
constexpr int kIsRepG0 = kIsRep + kNumStates;
constexpr int kIsRepG1 = kIsRepG0 + kNumStates;
constexpr int kIsRepG2 = kIsRepG1 + kNumStates;
constexpr int kIsRep0Long = kIsRepG2 + kNumStates;
constexpr int kPosSlot = kIsRep0Long + (kNumStates << 4);
constexpr int kSpecPos = kPosSlot + 4 * 64;
// Slots 4 to 13 overlap in one array of 115 entries. The highest index used is 96 - 13 + 31 = 114,
// for slot 13.
constexpr int kAlign = kSpecPos + 1 + kNumFullDistances - kEndPosModelIndex;
constexpr int kLenCoder = kAlign + 16;
constexpr int kRepLenCoder = kLenCoder + kLenCoderSize;
constexpr int kLiteral = kRepLenCoder + kLenCoderSize;
constexpr int kLiteralSize = 0x300 << kLc;

static_assert(kLiteral + kLiteralSize == XzDecoder::kNumProbs, "probability layout");

// Range decoder over the compressed bytes of one LZMA chunk. Reads past the
// limit yield zeros and are detected by the position passing the limit.
struct RangeDecoder
{
    // Between symbols code stays below range for intact data. Both pos and limit are offsets from
    // the start of the whole input, not of the chunk.
    const uint8_t* in;
    uint32_t pos;
    uint32_t limit;
    uint32_t range;
    uint32_t code;

    XZ_INLINE void Normalize()
    {
        // One byte is enough after a modelled bit: probabilities stay within 31 to 2017, so
        // neither part of a split falls below 2^16.
        if (range < kTopValue)
        {
            range <<= 8;
            code = (code << 8) | (pos < limit ? in[pos] : 0u);
            ++pos;
        }
    }

    XZ_INLINE uint32_t Bit(uint16_t* p)
    {
        const uint32_t prob = *p;
        // Splits range in proportion to the probability of a 0 bit. A fresh model of 1024 splits
        // it in about half; decoding a 0 then raises it to 1056, decoding a 1 lowers it to 992.
        const uint32_t bound = (range >> kNumBitModelTotalBits) * prob;
        uint32_t bit;
        if (code < bound)
        {
            range = bound;
            *p = (uint16_t)(prob + ((kBitModelTotal - prob) >> kNumMoveBits));
            bit = 0;
        }
        else
        {
            range -= bound;
            code -= bound;
            *p = (uint16_t)(prob - (prob >> kNumMoveBits));
            bit = 1;
        }
        Normalize();
        return bit;
    }

    // The same decode without a branch on the bit, for the hard-to-predict
    // bits of literals.
    XZ_INLINE uint32_t BitBranchless(uint16_t* p)
    {
        const uint32_t prob = *p;
        const uint32_t bound = (range >> kNumBitModelTotalBits) * prob;
        const uint32_t bit = code >= bound ? 1u : 0u;
        // All ones for a 1 bit and zero otherwise, so bound is subtracted from code only when the
        // bit is 1.
        const uint32_t mask = 0u - bit;
        range = bit ? range - bound : bound;
        code -= bound & mask;
        *p = (uint16_t)(bit ? prob - (prob >> kNumMoveBits) : prob + ((kBitModelTotal - prob) >> kNumMoveBits));
        Normalize();
        return bit;
    }

    XZ_INLINE uint32_t BitTree(uint16_t* probs, uint32_t numBits)
    {
        // m is the tree node, with a leading one that marks the depth; entry 0 is unused. Bits 1,
        // 0, 1 lead through 1, 3, 6 to 13, and taking off 8 gives 5.
        uint32_t m = 1;
        for (uint32_t i = 0; i < numBits; ++i)
            m = (m << 1) + Bit(probs + m);
        return m - (1u << numBits);
    }

    XZ_INLINE uint32_t ReverseBitTree(uint16_t* probs, uint32_t numBits)
    {
        // Walks the same kind of tree but the first bit is the lowest of the result: bits 1, 0, 0
        // give 1, where BitTree would give 4.
        uint32_t m = 1;
        uint32_t symbol = 0;
        for (uint32_t i = 0; i < numBits; ++i)
        {
            const uint32_t bit = Bit(probs + m);
            m = (m << 1) + bit;
            symbol |= bit << i;
        }
        return symbol;
    }

    // Decodes bits at even odds without a model, highest first. numBits must be at least 1, as the
    // loop tests at its end; the one caller passes 2 or more.
    XZ_INLINE uint32_t DirectBits(uint32_t numBits)
    {
        uint32_t result = 0;
        do
        {
            range >>= 1;
            code -= range;
            // If the subtraction went below zero, the top bit is set and t becomes all ones: range
            // is added back and t + 1 gives bit 0. Otherwise t is 0 and the bit is 1. This works
            // because range is below 2^31 after halving.
            const uint32_t t = 0u - (code >> 31);
            code += range & t;
            Normalize();
            result = (result << 1) + (t + 1);
        } while (--numBits != 0);
        return result;
    }

    XZ_INLINE uint32_t Length(uint16_t* coder, uint32_t posState)
    {
        // The results are 0 to 7, 8 to 15 and 16 to 271, before the caller adds the minimum length
        // of 2. The short groups have separate trees for each posState, the long one is shared.
        if (Bit(coder + kLenChoice) == 0)
            return BitTree(coder + kLenLow + posState * 8, 3);
        if (Bit(coder + kLenChoice2) == 0)
            return 8 + BitTree(coder + kLenMid + posState * 8, 3);
        return 16 + BitTree(coder + kLenHigh, 8);
    }
};

uint32_t ReadBigEndian16(const uint8_t* p)
{
    return ((uint32_t)p[0] << 8) | p[1];
}
} // namespace

// One parsed chunk header. A stored chunk has both end and lzma false, and its unpackedSize is
// also its size in the input.
struct XzDecoder::ChunkHeader
{
    bool end = false;
    bool lzma = false;
    bool resetState = false;
    uint32_t unpackedSize = 0;
    uint32_t packedSize = 0; // LZMA chunks only
};

XzDecoder::XzDecoder()
{
    ResetState();
}

// Puts each probability at one half and each remembered distance at 0, which means one byte back.
void XzDecoder::ResetState()
{
    state = 0;
    for (auto& r : reps)
        r = 0;
    for (auto& p : probs)
        p = (uint16_t)(kBitModelTotal >> 1);
}

// Reads the control byte and header of the chunk at inPos and moves past them.
// False when the input ends inside the header or the properties are not ours.
bool XzDecoder::ReadChunkHeader(ChunkHeader& header)
{
    if (inPos >= inLength)
        return false;
    const uint32_t control = in[inPos++];
    header = ChunkHeader();
    if (control == 0)
    {
        header.end = true;
        return true;
    }
    if (control >= 0x80)
    {
        // Counts the bytes after the control byte: two sizes of two bytes, plus the properties
        // byte from 0xC0 on.
        const uint32_t headerBytes = control >= 0xC0 ? 5 : 4;
        if (inLength - inPos < headerBytes)
            return false;
        header.lzma = true;
        // The low five control bits extend the size to 21 bits, and sizes are stored less one.
        // Control 0xFF with bytes 0xFF 0xFF gives 2097152, the largest chunk.
        header.unpackedSize = ((control & 0x1F) << 16) + ReadBigEndian16(in + inPos) + 1;
        header.packedSize = ReadBigEndian16(in + inPos + 2) + 1;
        inPos += 4;
        // The properties byte is read and stepped over only when the control value says it is
        // there, so the order of the two tests matters.
        if (control >= 0xC0 && in[inPos++] != kPropertiesByte)
            return false;
        header.resetState = control >= 0xA0;
        return true;
    }
    // Uncompressed chunk (1 and 2; the undefined 3 to 0x7F are taken alike).
    if (inLength - inPos < 2)
        return false;
    header.unpackedSize = ReadBigEndian16(in + inPos) + 1;
    inPos += 2;
    return true;
}

bool XzDecoder::SkipPadding()
{
    // Counts from the start of the input, which works because the data starts at 24, a multiple of
    // four. Ending at 30, for example, bytes 30 and 31 must be zero.
    while ((inPos & 3) != 0)
    {
        if (inPos >= inLength || in[inPos] != 0)
            return false;
        ++inPos;
    }
    return true;
}

bool XzDecoder::SizePass(uint32_t& size)
{
    uint64_t total = 0;
    bool insideSoFar = true;
    size = 0;
    for (;;)
    {
        ChunkHeader header;
        if (!ReadChunkHeader(header))
            return false;
        if (header.end)
            break;
        // The 64-bit sum makes this test possible before narrowing. On this and later failures
        // size keeps the total of the chunks accepted so far.
        if (total + header.unpackedSize > UINT32_MAX)
            return false; // no output of this size can be addressed
        total += header.unpackedSize;
        size = (uint32_t)total;
        const uint32_t skip = header.lzma ? header.packedSize : header.unpackedSize;
        if (skip <= inLength - inPos)
        {
            inPos += skip;
            // Stops growing at the first chunk that does not fit, even if later headers describe
            // chunks that would.
            if (insideSoFar)
                sizeInsideInput = size;
        }
        else
        {
            // The chunk's bytes are not all there: reading goes on at the next
            // byte, but no decode can get past this chunk.
            insideSoFar = false;
        }
    }
    return SkipPadding();
}

bool XzDecoder::DecodePass(uint8_t* output, uint32_t capacity, uint32_t& size)
{
    uint32_t written = 0;
    size = 0;
    for (;;)
    {
        ChunkHeader header;
        if (!ReadChunkHeader(header))
            return false;
        if (header.end)
            break;
        // written never exceeds capacity, so the subtraction cannot wrap. A chunk that would not
        // fit whole is refused before any of its bytes are written.
        if (header.unpackedSize > capacity - written)
            return false;
        const uint32_t chunkEnd = written + header.unpackedSize;
        if (header.lzma)
        {
            if (header.packedSize > inLength - inPos)
                return false;
            if (header.resetState)
                ResetState();
            const uint32_t compressedEnd = inPos + header.packedSize;
            uint32_t reached = written;
            const bool ok = DecodeLzmaChunk(output, written, chunkEnd, compressedEnd, reached);
            if (!ok)
            {
                // Reports the part of the broken chunk that was produced; the other failures leave
                // size at the end of the last complete chunk.
                size = reached;
                return false;
            }
            inPos = compressedEnd;
        }
        else
        {
            if (header.unpackedSize > inLength - inPos)
                return false;
            // Stored bytes leave the LZMA state alone but become history that later matches can
            // reach.
            std::memcpy(output + written, in + inPos, header.unpackedSize);
            inPos += header.unpackedSize;
        }
        written = chunkEnd;
        size = written;
    }
    return SkipPadding();
}

// Decodes LZMA symbols into output[chunkStart, chunkEnd) from the compressed
// bytes in[inPos, compressedEnd); reached receives the output position
// reached, also on failure.
bool XzDecoder::DecodeLzmaChunk(uint8_t* output, uint32_t chunkStart, uint32_t chunkEnd, uint32_t compressedEnd,
                                uint32_t& reached)
{
    // The range coder starts with five bytes: the first is skipped and the other four form the
    // initial code, highest byte first.
    if (compressedEnd - inPos < 5)
        return false;

    RangeDecoder rc;
    rc.in = in;
    rc.limit = compressedEnd;
    rc.range = 0xFFFFFFFFu;
    rc.code = ((uint32_t)in[inPos + 1] << 24) | ((uint32_t)in[inPos + 2] << 16) | ((uint32_t)in[inPos + 3] << 8) |
              in[inPos + 4];
    rc.pos = inPos + 5;

    uint16_t* const p = probs;
    // The loop works on local copies, as byte writes to output could alias the members and force
    // reloads. They are stored back after the loop.
    uint32_t st = state;
    uint32_t rep0 = reps[0], rep1 = reps[1], rep2 = reps[2], rep3 = reps[3];
    uint32_t pos = chunkStart;
    bool ok = true;

    while (pos < chunkEnd)
    {
        // Taken from the position in the whole output, not in the chunk, so it runs on across
        // chunk borders.
        const uint32_t posState = pos & kPosMask;
        if (rc.Bit(p + kIsMatch + (st << 4) + posState) == 0)
        {
            const uint32_t prevByte = pos > 0 ? output[pos - 1] : 0u;
            // The top three bits of the previous byte choose one of eight literal models. After
            // 0x65 that is model 3, at offset 0x900.
            uint16_t* lit = p + kLiteral + 0x300 * (prevByte >> (8 - kLc));
            uint32_t symbol = 1;
            if (st >= kNumLitStates)
            {
                // A state of 7 or more follows a match, so the byte at the last distance serves as
                // a guess. That distance was checked against pos when it was used and pos only
                // grows, so the index stays inside the output.
                uint32_t matchByte = output[pos - rep0 - 1];
                do
                {
                    const uint32_t matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    // While the decoded bits agree with the guess, one of two extra trees is used,
                    // chosen by the guessed bit. After the first mismatch the plain tree decodes
                    // the rest.
                    const uint32_t bit = rc.Bit(lit + ((1 + matchBit) << 8) + symbol);
                    symbol = (symbol << 1) | bit;
                    if (matchBit != bit)
                        break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100)
                symbol = (symbol << 1) | rc.BitBranchless(lit + symbol);
            output[pos++] = (uint8_t)symbol;
            // Leads back to a literal state: 0 to 3 become 0, 7 becomes 4, 9 becomes 6 and 11
            // becomes 5.
            st = st < 4 ? 0 : (st < 10 ? st - 3 : st - 6);
        }
        else
        {
            uint32_t len;
            if (rc.Bit(p + kIsRep + st) != 0)
            {
                if (rc.Bit(p + kIsRepG0 + st) == 0)
                {
                    if (rc.Bit(p + kIsRep0Long + (st << 4) + posState) == 0)
                    {
                        // Short rep: one byte at distance rep0.
                        if (rep0 >= pos)
                        {
                            ok = false;
                            break;
                        }
                        st = st < kNumLitStates ? 9 : 11;
                        output[pos] = output[pos - rep0 - 1];
                        ++pos;
                        // Repeats the check at the loop's end, which the continue below skips.
                        if (rc.pos > rc.limit)
                        {
                            ok = false;
                            break;
                        }
                        continue;
                    }
                }
                else
                {
                    // Moves the chosen older distance to the front and shifts those before it
                    // back. Picking the third of (a, b, c, d) gives (c, a, b, d).
                    uint32_t dist;
                    if (rc.Bit(p + kIsRepG1 + st) == 0)
                        dist = rep1;
                    else
                    {
                        if (rc.Bit(p + kIsRepG2 + st) == 0)
                            dist = rep2;
                        else
                        {
                            dist = rep3;
                            rep3 = rep2;
                        }
                        rep2 = rep1;
                    }
                    rep1 = rep0;
                    rep0 = dist;
                }
                len = rc.Length(p + kRepLenCoder, posState);
                st = st < kNumLitStates ? 8 : 11;
            }
            else
            {
                // The history must shift before rep0 is overwritten with the new distance below.
                rep3 = rep2;
                rep2 = rep1;
                rep1 = rep0;
                len = rc.Length(p + kLenCoder, posState);
                st = st < kNumLitStates ? 7 : 10;

                // len is still without the minimum of 2, so lengths 2, 3, 4 and 5 or more have
                // separate slot trees.
                const uint32_t lenState = len < 3 ? len : 3;
                const uint32_t posSlot = rc.BitTree(p + kPosSlot + (lenState << 6), 6);
                if (posSlot < 4)
                    rep0 = posSlot;
                else
                {
                    // A slot gives the top two bits of the distance and how many follow. Slot 10
                    // starts at 2 << 4 = 32 and adds four bits, giving 32 to 47; slot 20 starts at
                    // 1024 and adds five direct bits and four from the align tree.
                    const uint32_t numDirectBits = (posSlot >> 1) - 1;
                    uint32_t dist = (2 | (posSlot & 1)) << numDirectBits;
                    if (posSlot < kEndPosModelIndex)
                        dist += rc.ReverseBitTree(p + kSpecPos + dist - posSlot, numDirectBits);
                    else
                    {
                        dist += rc.DirectBits(numDirectBits - 4) << 4;
                        dist += rc.ReverseBitTree(p + kAlign, 4);
                    }
                    rep0 = dist;
                }
            }
            // A distance reaching before the output start (this includes the
            // LZMA end marker, which LZMA2 never uses) or a length running
            // past the chunk end is corruption.
            len += kMatchMinLen;
            if (rep0 >= pos || len > chunkEnd - pos)
            {
                ok = false;
                break;
            }
            uint8_t* dst = output + pos;
            const uint8_t* src = dst - rep0 - 1;
            // Stored distances are one less than the real ones. When source and target overlap,
            // the copy must run forward byte by byte: rep0 = 0 with len = 5 repeats the last byte
            // five times, which memcpy does not guarantee.
            if (rep0 + 1 >= len)
                std::memcpy(dst, src, len);
            else
                for (uint32_t i = 0; i < len; ++i)
                    dst[i] = src[i];
            pos += len;
        }
        // Checked after each symbol, so input that runs out stops the loop instead of decoding the
        // substituted zeros up to the chunk's end.
        if (rc.pos > rc.limit)
        {
            ok = false;
            break;
        }
    }

    reached = pos;
    state = st;
    reps[0] = rep0;
    reps[1] = rep1;
    reps[2] = rep2;
    reps[3] = rep3;
    // The chunk must end exactly: every compressed byte used, the range coder
    // flushed, every stated byte produced.
    return ok && pos == chunkEnd && rc.code == 0 && rc.pos == rc.limit;
}

bool XzDecoder::Decode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& size)
{
    // size is both input and output, so the capacity must be saved before it is cleared.
    const uint32_t capacity = size;
    size = 0;
    sizeInsideInput = 0;
    in = input;
    inLength = inputLength;
    inPos = kLzma2Start;

    if (input == nullptr || inputLength < kStreamHeaderSize)
        return false;
    // A zero where the block header's size byte belongs marks the index, which means there is no
    // block. Success is returned with size 0.
    if (inputLength < kLzma2Start || input[kStreamHeaderSize] == 0)
        return true; // no block: an empty stream

    if (output == nullptr)
        return SizePass(size);
    // A valid stream resets the model in its first LZMA chunk anyway; a damaged
    // one must not find a state (and distances) left from an earlier decode.
    ResetState();
    return DecodePass(output, capacity, size);
}

bool XzDecode(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& size)
{
    // The decoder is local, so sizeInsideInput is lost on return; a caller that needs it has to
    // use XzDecoder directly.
    XzDecoder decoder;
    return decoder.Decode(input, inputLength, output, size);
}

bool XzChecksumFailed()
{
    return false;
}
