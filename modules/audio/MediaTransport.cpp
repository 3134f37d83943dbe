#include "modules/audio/MediaTransport.h"

#include <algorithm>
#include <cmath>

MediaTransport::MediaTransport(std::unique_ptr<juce::AudioFormatReader> fileReader, double rate)
    : reader(std::move(fileReader)), engineRate(rate)
{
    if (reader == nullptr || reader->sampleRate <= 0.0 || engineRate <= 0.0)
    {
        reader.reset();
        return;
    }
    totalLength = reader->lengthInSamples;
    length = static_cast<double>(totalLength) / reader->sampleRate;
    ratio = reader->sampleRate / engineRate;
    if (ratio != 1.0)
        decoded.setSize(2, static_cast<int>(std::ceil(kMaxBlock * ratio)) + 8);
}

void MediaTransport::SetPosition(double seconds)
{
    if (reader == nullptr)
        return;
    // Engine samples first (rounded, as the player counts the samples it
    // played), then file samples: the position lands on the engine's grid.
    const auto engineSample = static_cast<int64_t>(std::llround(seconds * engineRate));
    filePosition = static_cast<int64_t>(static_cast<double>(engineSample) * ratio);
    decodedCount = 0;
    for (juce::LagrangeInterpolator& interpolator : interpolators)
        interpolator.reset();
}

void MediaTransport::Start()
{
    playing = reader != nullptr;
}

void MediaTransport::Decode(int64_t needed)
{
    const int want = static_cast<int>(std::min<int64_t>(needed, decoded.getNumSamples())) - decodedCount;
    if (want <= 0)
        return;
    reader->read(&decoded, decodedCount, want, filePosition, true, true);
    filePosition += want;
    decodedCount += want;
}

bool MediaTransport::Read(float* left, float* right, int n)
{
    if (!playing || reader == nullptr)
        return false;
    n = std::clamp(n, 0, kMaxBlock);
    if (ratio == 1.0)
    {
        float* channels[2] = {left, right};
        juce::AudioBuffer<float> out(channels, 2, n);
        reader->read(&out, 0, n, filePosition, true, true);
        filePosition += n;
    }
    else
    {
        // The interpolator takes about n x ratio samples; two more cover the
        // fraction it carries from the last block.
        Decode(static_cast<int64_t>(std::ceil(n * ratio)) + 2);
        float* out[2] = {left, right};
        int used = 0;
        for (int c = 0; c < 2; ++c)
            used = interpolators[c].process(ratio, decoded.getReadPointer(c), out[c], n);
        used = std::min(used, decodedCount);
        for (int c = 0; c < 2; ++c)
        {
            float* samples = decoded.getWritePointer(c);
            std::copy(samples + used, samples + decodedCount, samples);
        }
        decodedCount -= used;
    }
    // The stream is finished once reading has gone past its last sample.
    if (filePosition - decodedCount > totalLength + 1)
        playing = false;
    return true;
}
