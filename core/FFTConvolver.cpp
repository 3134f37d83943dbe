/*
 * Convolves a running sample stream with a fixed response that Init cuts into equal blocks and
 * stores as spectra. For each piece of input, Process transforms the block being filled,
 * multiplies it with the first partition, adds the older blocks times the later partitions and
 * transforms back. The two-stage class runs three such convolvers over consecutive stretches of
 * the response and hides the delay of the later two by computing their output ahead. Until an Init
 * succeeds with an audible response, Process writes zeros.
 */
#include "core/FFTConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
// Without SSE the macro stays undefined, which #if reads as 0, so the scalar loops do all the
// work.
#define TONVIK_CONVOLVER_SSE 1
#endif

namespace fftconvolver
{
namespace
{
// The transform core takes no FFT shorter than 32 points.
constexpr size_t kSmallestBlock = 16;
// Nor longer than 2^22 points.
constexpr size_t kLargestBlock = size_t(1) << 21;

// Only the end is trimmed: quiet samples before the last audible one stay, so partition offsets do
// not move. A null or wholly silent response gives 0, which both Init methods treat as success
// with zero output.
size_t TrimmedLength(const float* impulse, size_t length)
{
    if (impulse == nullptr)
        return 0;
    while (length > 0 && std::fabs(impulse[length - 1]) < kImpulseFloor)
        --length;
    return length;
}

// out[k] += a[k] for k < n.
void Add(float* out, const float* a, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        out[k] += a[k];
}

// out[k] = a[k] + b[k] for k < n.
void Sum(float* out, const float* a, const float* b, size_t n)
{
    size_t k = 0;
#if TONVIK_CONVOLVER_SSE
    // Unaligned loads and stores, because the pointers start at any offset within a block. With n
    // = 10, two passes cover 0 to 7 and the scalar loop does 8 and 9.
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)));
#endif
    for (; k < n; ++k)
        out[k] = a[k] + b[k];
}
} // namespace

// Doubles from 1 until value is reached: 5 goes 1, 2, 4, 8 and gives 8, while 8 stays 8.
uint64_t NextPowerOf2(uint64_t value)
{
    uint64_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// Adds to result, so the caller clears or preloads it first. The bin count comes from result
// alone; a and b must hold at least as many.
void ComplexMultiplyAccumulate(SplitComplex& result, const SplitComplex& a, const SplitComplex& b)
{
    const size_t n = result.size;
    float* rr = result.re.data();
    float* ri = result.im.data();
    const float* ar = a.re.data();
    const float* ai = a.im.data();
    const float* br = b.re.data();
    const float* bi = b.im.data();
    size_t k = 0;
#if TONVIK_CONVOLVER_SSE
    // All parts are 16-byte aligned and start at bin 0.
    for (; k + 4 <= n; k += 4)
    {
        const __m128 are = _mm_load_ps(ar + k);
        const __m128 aim = _mm_load_ps(ai + k);
        const __m128 bre = _mm_load_ps(br + k);
        const __m128 bim = _mm_load_ps(bi + k);
        _mm_store_ps(rr + k, _mm_add_ps(_mm_load_ps(rr + k), _mm_sub_ps(_mm_mul_ps(are, bre), _mm_mul_ps(aim, bim))));
        _mm_store_ps(ri + k, _mm_add_ps(_mm_load_ps(ri + k), _mm_add_ps(_mm_mul_ps(are, bim), _mm_mul_ps(aim, bre))));
    }
#endif
    // Spectra here have block + 1 bins, a multiple of four plus one, so with SSE this loop handles
    // just the last bin: of 17 bins, bin 16.
    for (; k < n; ++k)
    {
        rr[k] += ar[k] * br[k] - ai[k] * bi[k];
        ri[k] += ar[k] * bi[k] + ai[k] * br[k];
    }
}

// ---------------------------------------------------------------------------

FFTConvolver::~FFTConvolver()
{
    Reset();
}

// A segmentCount of 0 is what makes Process write zeros, so an Init that fails after this call
// leaves a silent convolver.
void FFTConvolver::Reset()
{
    inputSegments.clear();
    impulseSegments.clear();
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    complexSize = 0;
    fftBuffer.clear();
    fft.reset();
    preMultiplied.clear();
    product.clear();
    overlap.clear();
    current = 0;
    inputBuffer.clear();
    inputFill = 0;
}

bool FFTConvolver::Init(size_t requestedBlockSize, const float* impulse, size_t impulseLength)
{
    Reset();
    if (requestedBlockSize == 0)
        return false;

    const size_t length = TrimmedLength(impulse, impulseLength);
    if (length == 0)
        return true;

    const size_t block = std::max<size_t>(kSmallestBlock, NextPowerOf2(requestedBlockSize));
    if (block > kLargestBlock)
        return false;

    blockSize = block;
    // Two blocks of B samples convolve to 2B - 1 samples, which fit in 2B, so the circular product
    // of the transforms does not wrap around.
    segmentSize = 2 * block;
    // Whole-number ceiling: exact for every length (a float division can miss a
    // partition once lengths pass 2^24 samples).
    segmentCount = (length + block - 1) / block;
    complexSize = block + 1;

    fft = std::make_unique<audiofft::PFFFT>();
    fft->init(segmentSize);
    fftBuffer.resize(segmentSize);

    inputSegments.reserve(segmentCount);
    impulseSegments.reserve(segmentCount);
    for (size_t i = 0; i < segmentCount; ++i)
        inputSegments.push_back(std::make_unique<SplitComplex>(complexSize));

    for (size_t i = 0; i < segmentCount; ++i)
    {
        const size_t start = i * block;
        // The last partition may be short: 100 samples in blocks of 16 give (100 + 15) / 16 = 7
        // partitions, the last from sample 96 with 4 samples. Clearing the buffer first pads it
        // with zeros.
        const size_t count = std::min(block, length - start);
        fftBuffer.setZero();
        std::memcpy(fftBuffer.data(), impulse + start, count * sizeof(float));
        auto segment = std::make_unique<SplitComplex>(complexSize);
        fft->fft(fftBuffer.data(), segment->re.data(), segment->im.data());
        impulseSegments.push_back(std::move(segment));
    }

    preMultiplied.resize(complexSize);
    product.resize(complexSize);
    overlap.resize(block);
    inputBuffer.resize(block);
    inputFill = 0;
    current = 0;
    return true;
}

void FFTConvolver::Process(const float* input, float* output, size_t length)
{
    if (segmentCount == 0)
    {
        if (length > 0)
            std::memset(output, 0, length * sizeof(float));
        return;
    }

    size_t processed = 0;
    while (processed < length)
    {
        const bool wasEmpty = inputFill == 0;
        const size_t position = inputFill;
        // A chunk never crosses a block end, so the history advances by exactly one block at a
        // time.
        const size_t chunk = std::min(length - processed, blockSize - inputFill);

        std::memcpy(inputBuffer.data() + position, input + processed, chunk * sizeof(float));

        // The newest block, zero-padded to the segment size, replaces its spectrum.
        float* work = fftBuffer.data();
        // The whole block is copied, not just the new chunk; samples past the fill level are still
        // zero from the last clearing.
        std::memcpy(work, inputBuffer.data(), blockSize * sizeof(float));
        // The previous inverse transform left its result in this half, so it must be cleared again
        // on every pass.
        std::memset(work + blockSize, 0, blockSize * sizeof(float));
        SplitComplex& newest = *inputSegments[current];
        fft->fft(work, newest.re.data(), newest.im.data());

        // The older partitions change only once per block.
        if (wasEmpty)
        {
            preMultiplied.setZero();
            for (size_t i = 1; i < segmentCount; ++i)
            {
                // current steps backwards, so current + i is the block i blocks older than the
                // newest. With 3 segments the first block goes to slot 0 and the second to slot 2,
                // where (2 + 1) % 3 = 0 finds the first again.
                const size_t index = (current + i) % segmentCount;
                ComplexMultiplyAccumulate(preMultiplied, *impulseSegments[i], *inputSegments[index]);
            }
        }
        product.copyFrom(preMultiplied);
        ComplexMultiplyAccumulate(product, newest, *impulseSegments[0]);

        fft->ifft(work, product.re.data(), product.im.data());
        // Only the samples from position on are new. Earlier ones were already returned and cannot
        // change, since later input has no effect on earlier output.
        Sum(output + processed, work + position, overlap.data() + position, chunk);

        inputFill += chunk;
        if (inputFill == blockSize)
        {
            inputBuffer.setZero();
            inputFill = 0;
            // Taken only when the block is full, since earlier passes lack part of its input. Sum
            // must have read the old overlap before this replaces it.
            std::memcpy(overlap.data(), work + blockSize, blockSize * sizeof(float));
            current = current > 0 ? current - 1 : segmentCount - 1;
        }
        processed += chunk;
    }
}

// The impulse spectra stay this object's own. fftBuffer and product are left out because each pass
// of Process rewrites them before use.
bool FFTConvolver::CopyStateFrom(const FFTConvolver& other)
{
    if (other.blockSize != blockSize || other.segmentCount != segmentCount)
        return false;
    for (size_t i = 0; i < segmentCount; ++i)
        inputSegments[i]->copyFrom(*other.inputSegments[i]);
    // Rebuilt only at the start of a block, so a copy taken mid-block needs it for the older
    // partitions' share of the rest.
    preMultiplied.copyFrom(other.preMultiplied);
    overlap.copyFrom(other.overlap);
    current = other.current;
    inputBuffer.copyFrom(other.inputBuffer);
    inputFill = other.inputFill;
    return true;
}

// ---------------------------------------------------------------------------

TwoStageFFTConvolver::~TwoStageFFTConvolver()
{
    // Virtual calls from a destructor reach this class's version, so a subclass with jobs on
    // another thread has to finish them in its own destructor.
    Reset();
}

void TwoStageFFTConvolver::Reset()
{
    // A job still running on another thread uses the tail convolver and buffers.
    WaitForBackgroundProcessing();

    headBlockSize = 0;
    tailBlockSize = 0;
    headConvolver.Reset();
    firstTailConvolver.Reset();
    tailConvolver.Reset();
    firstTailOutput.clear();
    firstTailPrecalculated.clear();
    tailOutput.clear();
    tailPrecalculated.clear();
    tailInput.clear();
    tailInputFill = 0;
    precalculatedPosition = 0;
    backgroundInput.clear();
}

bool TwoStageFFTConvolver::Init(size_t headSize, size_t tailSize, const float* impulse, size_t impulseLength)
{
    Reset();
    if (headSize == 0 || tailSize == 0)
        return false;

    const size_t length = TrimmedLength(impulse, impulseLength);
    if (length == 0)
        return true;

    // Both sizes are powers of two and head is not above tail, so head divides tail and head-sized
    // pieces end exactly on tail block boundaries.
    const size_t head = NextPowerOf2(std::min(headSize, tailSize));
    const size_t tail = NextPowerOf2(std::max(headSize, tailSize));

    if (!headConvolver.Init(head, impulse, std::min(length, tail)))
    {
        Reset();
        return false;
    }
    headBlockSize = head;
    tailBlockSize = tail;

    // With tail 1024 and 5000 samples, the head stage takes 0 to 1023, this stage 1024 to 2047 and
    // the tail stage the remaining 2952 in 3 partitions.
    if (length > tail)
    {
        if (!firstTailConvolver.Init(head, impulse + tail, std::min(length - tail, tail)))
        {
            Reset();
            return false;
        }
        firstTailOutput.resize(tail);
        firstTailPrecalculated.resize(tail);
    }

    if (length > 2 * tail)
    {
        if (!tailConvolver.Init(tail, impulse + 2 * tail, length - 2 * tail))
        {
            Reset();
            return false;
        }
        tailOutput.resize(tail);
        tailPrecalculated.resize(tail);
        backgroundInput.resize(tail);
    }

    if (firstTailPrecalculated.size() > 0 || tailPrecalculated.size() > 0)
        tailInput.resize(tail);

    tailInputFill = 0;
    precalculatedPosition = 0;
    return true;
}

void TwoStageFFTConvolver::Process(const float* input, float* output, size_t length)
{
    // Must come first: it overwrites output, while the later stages add to it.
    headConvolver.Process(input, output, length);

    // An empty tailInput means the head stage covers the whole response.
    if (tailInput.size() == 0 || length == 0)
        return;

    size_t processed = 0;
    while (processed < length)
    {
        const size_t remaining = length - processed;
        // Stops at the next head boundary: with head 64 and fill 100, 100 % 64 = 36 leaves at most
        // 28 samples.
        const size_t chunk = std::min(remaining, headBlockSize - (tailInputFill % headBlockSize));

        if (firstTailPrecalculated.size() > 0)
            Add(output + processed, firstTailPrecalculated.data() + precalculatedPosition, chunk);
        if (tailPrecalculated.size() > 0)
            Add(output + processed, tailPrecalculated.data() + precalculatedPosition, chunk);
        // Moves in step with tailInputFill and is reset with it, so reading and collecting stay at
        // the same place in the tail block.
        precalculatedPosition += chunk;

        std::memcpy(tailInput.data() + tailInputFill, input + processed, chunk * sizeof(float));
        tailInputFill += chunk;

        // Second tail block of the response: in head-size pieces, one tail block late.
        if (firstTailPrecalculated.size() > 0 && tailInputFill % headBlockSize == 0)
        {
            const size_t offset = tailInputFill - headBlockSize;
            firstTailConvolver.Process(tailInput.data() + offset, firstTailOutput.data() + offset, headBlockSize);
            // The finished block is played during the next tail block, which supplies the delay of
            // its offset in the response; the spent buffer is refilled meanwhile.
            if (tailInputFill == tailBlockSize)
                SampleBuffer::Swap(firstTailPrecalculated, firstTailOutput);
        }

        // The rest: one tail block per job, two tail blocks late.
        if (tailPrecalculated.size() > 0 && tailInputFill == tailBlockSize && backgroundInput.size() == tailBlockSize &&
            tailOutput.size() == tailBlockSize)
        {
            // The order matters: the last job must be done before its output is swapped in, and
            // the input must be copied before the next job starts, because tailInput is refilled
            // from its start right afterwards.
            WaitForBackgroundProcessing();
            SampleBuffer::Swap(tailPrecalculated, tailOutput);
            backgroundInput.copyFrom(tailInput);
            StartBackgroundProcessing();
        }

        if (tailInputFill == tailBlockSize)
        {
            tailInputFill = 0;
            precalculatedPosition = 0;
        }
        processed += chunk;
    }
}

bool TwoStageFFTConvolver::CopyStateFrom(TwoStageFFTConvolver& other)
{
    if (&other == this)
        return true;
    // Equal sizes and segment counts mean the three inner copies below cannot refuse, so their
    // results need no check.
    const bool alike = other.headBlockSize == headBlockSize && other.tailBlockSize == tailBlockSize &&
                       other.headConvolver.SegmentCount() == headConvolver.SegmentCount() &&
                       other.firstTailConvolver.SegmentCount() == firstTailConvolver.SegmentCount() &&
                       other.tailConvolver.SegmentCount() == tailConvolver.SegmentCount() &&
                       other.tailInput.size() == tailInput.size();
    if (!alike)
        return false;

    // Jobs on both sides must end first, as they write the tail convolver and tailOutput copied
    // below.
    WaitForBackgroundProcessing();
    other.WaitForBackgroundProcessing();

    headConvolver.CopyStateFrom(other.headConvolver);
    firstTailConvolver.CopyStateFrom(other.firstTailConvolver);
    tailConvolver.CopyStateFrom(other.tailConvolver);
    firstTailOutput.copyFrom(other.firstTailOutput);
    firstTailPrecalculated.copyFrom(other.firstTailPrecalculated);
    tailOutput.copyFrom(other.tailOutput);
    tailPrecalculated.copyFrom(other.tailPrecalculated);
    tailInput.copyFrom(other.tailInput);
    tailInputFill = other.tailInputFill;
    precalculatedPosition = other.precalculatedPosition;
    backgroundInput.copyFrom(other.backgroundInput);
    return true;
}

// Touches only tailConvolver, backgroundInput and tailOutput; Process leaves these alone between
// starting a job and waiting for it.
void TwoStageFFTConvolver::DoBackgroundProcessing()
{
    tailConvolver.Process(backgroundInput.data(), tailOutput.data(), tailBlockSize);
}

void TwoStageFFTConvolver::StartBackgroundProcessing()
{
    DoBackgroundProcessing();
}

// Nothing is ever pending here because the job ran inside StartBackgroundProcessing. A subclass
// that defers the job must override both, and return from here only once it is done.
void TwoStageFFTConvolver::WaitForBackgroundProcessing()
{
}
} // namespace fftconvolver
