#pragma once

#include "core/AudioFFT.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Zero-latency partitioned FFT convolution of a sample stream with a long
// impulse response: uniformly partitioned convolution with a frequency-domain
// delay line and overlap-add (FFTConvolver), and a two-stage arrangement of
// short head partitions and long tail partitions whose last part is computed
// one tail block in advance (TwoStageFFTConvolver). Process never allocates.
namespace fftconvolver
{
// A 16-byte aligned array of T and its length.
template <typename T>
class Buffer
{
public:
    explicit Buffer(size_t initialSize = 0) { resize(initialSize); }
    virtual ~Buffer() { clear(); }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Reallocates when the length changes (nothing for 0); zero-fills in every case.
    void resize(size_t size)
    {
        if (size != count)
        {
            clear();
            if (size > 0)
                values = static_cast<T*>(::operator new(size * sizeof(T), std::align_val_t(16)));
            count = size;
        }
        setZero();
    }

    // Frees the array.
    void clear()
    {
        if (values != nullptr)
            ::operator delete(values, std::align_val_t(16));
        values = nullptr;
        count = 0;
    }

    void setZero()
    {
        for (size_t i = 0; i < count; ++i)
            values[i] = T();
    }

    // Copies the smaller of the two lengths.
    void copyFrom(const Buffer& other)
    {
        const size_t n = count < other.count ? count : other.count;
        for (size_t i = 0; i < n; ++i)
            values[i] = other.values[i];
    }

    // Exchanges arrays and lengths without copying.
    static void Swap(Buffer& a, Buffer& b) noexcept
    {
        std::swap(a.values, b.values);
        std::swap(a.count, b.count);
    }

    size_t size() const { return count; }
    T* data() { return values; }
    const T* data() const { return values; }
    T& operator[](size_t i) { return values[i]; }
    const T& operator[](size_t i) const { return values[i]; }

private:
    T* values = nullptr;
    size_t count = 0;
};

using SampleBuffer = Buffer<float>;

// A spectrum in split form: `size` bins of real and imaginary parts.
class SplitComplex
{
public:
    explicit SplitComplex(size_t initialSize = 0) { resize(initialSize); }

    void resize(size_t newSize)
    {
        re.resize(newSize);
        im.resize(newSize);
        size = newSize;
    }
    void clear()
    {
        re.clear();
        im.clear();
        size = 0;
    }
    void setZero()
    {
        re.setZero();
        im.setZero();
    }
    void copyFrom(const SplitComplex& other)
    {
        re.copyFrom(other.re);
        im.copyFrom(other.im);
    }

    size_t size = 0;
    SampleBuffer re;
    SampleBuffer im;
};

// r += a x b bin by bin, four bins at a time.
void ComplexMultiplyAccumulate(SplitComplex& result, const SplitComplex& a, const SplitComplex& b);

// The smallest power of two not below value (1 for 0 and 1).
uint64_t NextPowerOf2(uint64_t value);

// Impulse samples smaller than this in magnitude at the end of a response are
// dropped before partitioning.
constexpr float kImpulseFloor = 0.000001f;

// Uniformly partitioned convolver: every partition of the impulse response is
// one block long; the newest input block is re-transformed on every call, so
// output is final when returned (no latency).
class FFTConvolver
{
public:
    FFTConvolver() = default;
    virtual ~FFTConvolver();

    FFTConvolver(const FFTConvolver&) = delete;
    FFTConvolver& operator=(const FFTConvolver&) = delete;

    // Partitions the impulse response into blocks of blockSize (rounded up to a
    // power of two; at least 16, the smallest transform the FFT takes). False
    // only for block size 0 (or one too large to transform); an empty or
    // all-but-silent response gives true and a convolver that writes zeros.
    // The response is not kept: only its spectra are.
    bool Init(size_t blockSize, const float* impulse, size_t impulseLength);

    // Any length, including 0; input and output must not overlap.
    void Process(const float* input, float* output, size_t length);

    // Frees everything; the convolver writes zeros until the next Init.
    void Reset();

    // Takes over the stream state (input history, partial block, overlap) of
    // another convolver initialised with the same block size and the same
    // number of partitions, as if this one had been fed the other's input.
    // False, and nothing changed, when the two are not alike. No allocation.
    bool CopyStateFrom(const FFTConvolver& other);

    size_t BlockSize() const { return blockSize; }
    size_t SegmentCount() const { return segmentCount; }

private:
    size_t blockSize = 0;
    size_t segmentSize = 0;
    size_t segmentCount = 0;
    size_t complexSize = 0;
    std::vector<std::unique_ptr<SplitComplex>> inputSegments;
    std::vector<std::unique_ptr<SplitComplex>> impulseSegments;
    SampleBuffer fftBuffer;
    std::unique_ptr<audiofft::PFFFT> fft; // made anew by every Init
    SplitComplex preMultiplied;
    SplitComplex product;
    SampleBuffer overlap;
    size_t current = 0;
    SampleBuffer inputBuffer;
    size_t inputFill = 0;
};

// Head stage in short partitions over the first tail block of the response,
// first-tail stage in short partitions over the second, tail stage in long
// partitions over the rest. The tail stage's work for one tail block is handed
// to StartBackgroundProcessing and collected a tail block later, so a subclass
// can run it on another thread; here it runs at once.
class TwoStageFFTConvolver
{
public:
    TwoStageFFTConvolver() = default;
    virtual ~TwoStageFFTConvolver();

    TwoStageFFTConvolver(const TwoStageFFTConvolver&) = delete;
    TwoStageFFTConvolver& operator=(const TwoStageFFTConvolver&) = delete;

    // The two block sizes may come in either order; false when either is 0.
    bool Init(size_t headBlockSize, size_t tailBlockSize, const float* impulse, size_t impulseLength);

    // Any length, including 0; input and output must not overlap.
    void Process(const float* input, float* output, size_t length);

    // Waits for a pending background job, then frees everything.
    void Reset();

    // Takes over the whole stream state of another two-stage convolver made
    // with the same block sizes from a response of the same partitioning (both
    // background jobs finished first), as if this one had been fed the other's
    // input. False, and nothing changed, when the two are not alike. No allocation.
    bool CopyStateFrom(TwoStageFFTConvolver& other);

    // Runs the tail convolver over the background input into the tail output.
    void DoBackgroundProcessing();

    size_t HeadBlockSize() const { return headBlockSize; }
    size_t TailBlockSize() const { return tailBlockSize; }
    bool HasFirstTailStage() const { return firstTailPrecalculated.size() > 0; }
    bool HasTailStage() const { return tailPrecalculated.size() > 0; }

protected:
    virtual void StartBackgroundProcessing();
    virtual void WaitForBackgroundProcessing();

private:
    size_t headBlockSize = 0;
    size_t tailBlockSize = 0;
    FFTConvolver headConvolver;
    FFTConvolver firstTailConvolver;
    SampleBuffer firstTailOutput;
    SampleBuffer firstTailPrecalculated;
    FFTConvolver tailConvolver;
    SampleBuffer tailOutput;
    SampleBuffer tailPrecalculated;
    SampleBuffer tailInput;
    size_t tailInputFill = 0;
    size_t precalculatedPosition = 0;
    SampleBuffer backgroundInput;
};
} // namespace fftconvolver
