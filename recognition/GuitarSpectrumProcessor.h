#pragma once

#include <cstdint>
#include <memory>

class STFT;

// The two rate families of the recognisers: a sample rate within 200 Hz of
// 44100, 88200 or 176400 Hz (tested first), or of 48000, 96000 or 192000 Hz.
struct RateFamily
{
    int32_t baseRate = 0; // 44100 or 48000
    int32_t k = 0;        // rate multiplier 1, 2 or 4
};

// False (and family untouched) for a rate outside both families.
bool FindRateFamily(int sampleRate, RateFamily& family);

// Window length of a recogniser's STFT: windowBase x k samples in the 44.1 kHz
// family, int(k x 48000/44100 x windowBase) in the 48 kHz family, so the window
// lasts as long in both.
int RecogniserWindowLength(const RateFamily& family, int windowBase);

// The recognisers' STFT front end: counts samples and runs the STFT once per
// hop of 256 k samples, with an FFT of 8192 k points and a Welch window.
class GuitarSpectrumProcessor
{
public:
    static constexpr int kBins = 1024; // bins analysed per hop
    static constexpr int kHopBase = 256;
    static constexpr int kFftBase = 8192;
    static constexpr int kWelchWindow = 8;

    GuitarSpectrumProcessor(const RateFamily& family, int windowBase);
    virtual ~GuitarSpectrumProcessor();

    // Null for a rate outside both families.
    static std::shared_ptr<GuitarSpectrumProcessor> Create(int sampleRate, int windowBase);

    // Pushes count samples times gain into the history. While fewer than a hop
    // have arrived since the last analysis it returns 0 and leaves magnitudes
    // alone; otherwise it writes the 1024 hop magnitudes, restarts the count at
    // 0 (a surplus starts no extra hop) and returns the count it had reached.
    // A block longer than the window keeps only its newest window of samples.
    int ProcessSamples(const float* samples, int count, float gain, float* magnitudes);

    STFT& GetSTFT() { return *stft; }
    const RateFamily& GetFamily() const { return family; }
    int GetHopSize() const { return hopSize; }
    int GetFftSize() const { return fftSize; }
    int GetWindowLength() const { return windowLength; }
    int GetSamplesSinceAnalysis() const { return samplesSinceAnalysis; }

private:
    std::unique_ptr<STFT> stft;
    int32_t samplesSinceAnalysis = 0;
    int32_t hopSize;
    int32_t fftSize;
    int32_t windowLength;
    RateFamily family;
};
