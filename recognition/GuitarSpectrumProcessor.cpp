/*
 * Sizes an STFT to the sample rate and runs it at hop intervals. Create matches the rate to a
 * family, the constructor scales hop, FFT and window by the family's multiplier, and
 * ProcessSamples feeds the history on each call but analyses only once enough samples have
 * gathered. The history and the sample count live on between calls, so one instance serves one
 * continuous stream.
 */
#include "recognition/GuitarSpectrumProcessor.h"

#include <cmath>
#include <cstdlib>

#include "core/STFT.h"

bool FindRateFamily(int sampleRate, RateFamily& family)
{
    static const int kBaseRates[2] = {44100, 48000};
    for (int base : kBaseRates)
    {
        for (int k : {1, 2, 4})
        {
            if (std::abs(sampleRate - base * k) <= 200)
            {
                family.baseRate = base;
                family.k = static_cast<int>(std::floor(static_cast<double>(sampleRate) / base + 0.5));
                return true;
            }
        }
    }
    return false;
}

int RecogniserWindowLength(const RateFamily& family, int windowBase)
{
    if (family.baseRate == 44100)
        return windowBase * family.k;
    // The cast drops the fraction: k = 1 with windowBase 2048 gives 2229.1, so 2229 samples.
    return static_cast<int>(static_cast<double>(family.k) * 1.08843537414966 * static_cast<double>(windowBase));
}

GuitarSpectrumProcessor::GuitarSpectrumProcessor(const RateFamily& familyIn, int windowBase)
    : hopSize(kHopBase * familyIn.k), fftSize(kFftBase * familyIn.k),
      windowLength(RecogniserWindowLength(familyIn, windowBase)), family(familyIn)
{
    stft.reset(new STFT(static_cast<uint32_t>(windowLength), static_cast<uint32_t>(fftSize), kWelchWindow, false));
}

// Defaulted here because unique_ptr needs the complete STFT type to delete it, and the header only
// declares that type.
GuitarSpectrumProcessor::~GuitarSpectrumProcessor() = default;

std::shared_ptr<GuitarSpectrumProcessor> GuitarSpectrumProcessor::Create(int sampleRate, int windowBase)
{
    RateFamily family;
    if (!FindRateFamily(sampleRate, family))
        return nullptr;
    return std::make_shared<GuitarSpectrumProcessor>(family, windowBase);
}

int GuitarSpectrumProcessor::ProcessSamples(const float* samples, int count, float gain, float* magnitudes)
{
    if (count <= 0)
        return 0;

    // The history holds one window: of a longer block only the newest window of
    // samples can matter, and pushing the whole block would be refused.
    if (count > windowLength)
        stft->Push(samples + (count - windowLength), static_cast<uint32_t>(windowLength), gain);
    else
        stft->Push(samples, static_cast<uint32_t>(count), gain);

    samplesSinceAnalysis += count;
    if (samplesSinceAnalysis < hopSize)
        return 0;

    stft->Analyse(magnitudes, kBins);
    // Saved before the reset because it is the return value: at hop size 256, blocks of 100 return
    // 0, 0 and then 300.
    const int reached = samplesSinceAnalysis;
    samplesSinceAnalysis = 0;
    return reached;
}
