/*
 * Keeps a sliding history of input samples and turns it into magnitude spectra. Push shifts new
 * samples in at the end; either analysis then writes the history into the shared frame, pads it
 * with zeros and hands the frame to the FFT. The analyses only read the history, so it can be
 * analysed repeatedly between pushes.
 */
#include "core/STFT.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
// Runs before the window and history are built. With W <= N every copy fits the frame and the
// unsigned N - W in the analyses cannot wrap.
uint32_t checkedWindowLength(uint32_t W, uint32_t N)
{
    if (W > N)
        throw std::invalid_argument("STFT window of " + std::to_string(W) + " samples is longer than its " +
                                    std::to_string(N) + "-point FFT");
    return W;
}
} // namespace

STFT::STFT(uint32_t W, uint32_t N, uint32_t type, bool kind)
    : windowType(type), fft(CreateFFT((int)N, kind ? 1 : 0)), window(MakeWindowTable(type, checkedWindowLength(W, N))),
      frame(std::make_unique<AlignedFloatArray>(N)), history(std::make_unique<AlignedFloatArray>(W))
{
}

STFT::~STFT() = default;

float STFT::InputRms()
{
    const uint32_t W = history->count;
    if (W == 0)
        return 0.0f;
    double sum = 0.0;
    for (uint32_t i = 0; i < W; ++i)
    {
        const float x = history->data[i];
        sum += (double)(x * x);
    }
    return (float)std::sqrt(sum / W);
}

void STFT::Push(const float* samples, uint32_t count, float gain)
{
    const uint32_t L = history->count;
    if (count > L)
        return;
    float* h = history->data;
    // With L = 8 and count = 3, samples 3..7 move to 0..4 and the new ones fill 5..7. The ranges
    // overlap, hence memmove.
    std::memmove(h, h + count, sizeof(float) * (L - count));
    for (uint32_t i = 0; i < count; ++i)
        h[L - count + i] = samples[i] * gain;
}

void STFT::Analyse(float* magnitudes, int count)
{
    const uint32_t W = history->count, N = frame->count;
    float* f = frame->data;
    const float* w = window->data;
    const float* h = history->data;
    for (uint32_t i = 0; i < W; ++i)
        f[i] = w[i] * h[i];
    // AnalyseCentred leaves samples at the end of the same frame, so the tail is cleared on every
    // call.
    std::memset(f + W, 0, sizeof(float) * (N - W));
    fft->MagnitudesAndFrequencies(*frame, magnitudes, nullptr, count);
}

void STFT::AnalyseCentred(float* magnitudes, float* offsets, int count)
{
    const uint32_t W = history->count, N = frame->count;
    float* f = frame->data;
    const float* w = window->data;
    const float* h = history->data;
    if (windowType == 0)
    {
        std::memcpy(f, h, sizeof(float) * W);
        std::memset(f + W, 0, sizeof(float) * (N - W));
    }
    else
    {
        // The centre sample (index W/2) goes to frame index 0; for odd W the
        // later half is one sample longer.
        const uint32_t half = W / 2, upper = W - half;
        // W = 5, N = 8: samples 2..4 go to frame 0..2, frame 3..5 is cleared and samples 0..1 go
        // to 6..7.
        for (uint32_t i = 0; i < upper; ++i)
            f[i] = w[half + i] * h[half + i];
        std::memset(f + upper, 0, sizeof(float) * (N - upper - half));
        for (uint32_t i = 0; i < half; ++i)
            f[N - half + i] = w[i] * h[i];
    }
    fft->MagnitudesAndFrequencies(*frame, magnitudes, offsets, count);
}
