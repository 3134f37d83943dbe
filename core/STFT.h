#pragma once

#include "core/AlignedFloatArray.h"
#include "core/AudioFFT.h"
#include "core/FFT.h"
#include "core/WindowTables.h"

#include <cstdint>
#include <memory>

// Short-time spectrum front end: keeps the newest W samples, windows them,
// zero-pads to N and returns the magnitudes of the first bins. Belongs to one
// thread; Push and the analyses never allocate.
class STFT
{
public:
    // W <= N and N an accepted FFT size, else std::invalid_argument. kind is
    // passed on to CreateFFT.
    STFT(uint32_t W, uint32_t N, uint32_t type, bool kind);
    virtual ~STFT();

    STFT(const STFT&) = delete;
    STFT& operator=(const STFT&) = delete;

    // Root mean square of the history.
    virtual float InputRms();

    // Appends count samples times gain; more samples than the history holds
    // leave it unchanged.
    virtual void Push(const float* samples, uint32_t count, float gain);

    // Zero-phase analysis: the window centre lands on frame index 0 and the
    // first half of the window wraps to the end of the frame (type 0: the raw
    // history, not centred). Writes count magnitudes and their peak offsets.
    virtual void AnalyseCentred(float* magnitudes, float* offsets, int count);

    // Windowed history at the start of the zero-padded frame; count magnitudes.
    virtual void Analyse(float* magnitudes, int count);

    const AlignedFloatArray& History() const { return *history; }
    const AlignedFloatArray& Window() const { return *window; }

private:
    uint32_t windowType;
    std::unique_ptr<FFT> fft;
    std::unique_ptr<AlignedFloatArray> window;
    std::unique_ptr<AlignedFloatArray> frame;
    std::unique_ptr<AlignedFloatArray> history;
};
