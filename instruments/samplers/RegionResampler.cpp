/*
 * Converts loaded regions to a new rate or key centre by resampling their channels and scaling
 * their play points by the same step. ConvertRegionsToSampleRate picks the regions whose rate
 * differs, gets a converted copy from ResampleRegion and frees the arrays it replaces. RegionStep
 * gives the ratio, ResampleChannel makes each new array, and LowPassRegionSamples then filters it
 * when the rate rises enough.
 */
#include "instruments/samplers/RegionResampler.h"

#include "core/OndrelFrame.h"
#include "instruments/samplers/RegionSamples.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Play positions are floats: beyond 2^24 they no longer hold whole frames.
constexpr int64_t kMaxConvertedFrames = int64_t{1} << 24;

// Rounds to the nearest frame: 44100 at step 0.91875 (44.1 kHz to 48 kHz) becomes 48000. The clamp
// keeps the cast to int64_t defined for extreme quotients.
int64_t Scaled(int32_t value, double step)
{
    const double scaled = std::floor(value / step + 0.5);
    return static_cast<int64_t>(std::clamp(scaled, -1.0e12, 1.0e12));
}

int32_t ClampedPoint(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Frames 0 .. frames - 1 of the channel at the new rate, then the zero tail;
// the source holds `available` readable frames, beyond them it reads zeros.
float* ResampleChannel(const float* source, int64_t available, double step, int64_t latency, int64_t frames)
{
    // Makes latency extra frames, because the first latency outputs are dropped below and frames
    // must still remain.
    std::vector<float> outputs(static_cast<size_t>(frames + latency + 1));
    juce::LagrangeInterpolator interpolator;
    interpolator.process(step, source, outputs.data(), static_cast<int>(outputs.size()),
                         static_cast<int>(std::min<int64_t>(available, std::numeric_limits<int>::max())), 0);
    float* channel = new float[static_cast<size_t>(frames + kRegionTailFrames)];
    std::copy(outputs.begin() + latency, outputs.begin() + latency + frames, channel);
    std::fill(channel + frames, channel + frames + kRegionTailFrames, 0.0f);
    return channel;
}
} // namespace

// At equal keys this is the rate ratio: 96000 to 48000 gives 2. A target key one octave up doubles
// it.
float RegionStep(int32_t sourceKey, float sourceRate, int32_t targetKey, float targetRate)
{
    return static_cast<float>(NoteToFrequency(targetKey) * (static_cast<double>(sourceRate) / targetRate) /
                              NoteToFrequency(sourceKey));
}

void LowPassRegionSamples(float* samples, int64_t count, double fc)
{
    // The negated test also catches NaN. The lower bound keeps the tangent away from 0 and so w
    // finite.
    if (!(fc > 0.001))
        fc = 0.001;
    const double sqrt2 = std::sqrt(2.0);
    // At fc = 0.25 the tangent is 1, so w = 1, c is about 0.293, a1 is 0 and a2 about 0.172; a
    // constant input then passes at gain 1.
    const double w = 1.0 / std::tan(juce::MathConstants<double>::pi * fc);
    const double c = 1.0 / (1.0 + sqrt2 * w + w * w);
    const double a1 = 2.0 * c * (1.0 - w * w);
    const double a2 = c * (1.0 - sqrt2 * w + w * w);
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (int64_t k = 0; k < count; ++k)
    {
        const double x = samples[k];
        double y = c * x + 2.0 * c * x1 + c * x2 - a1 * y1 - a2 * y2;
        // Without this, a decaying tail would feed ever smaller values back into the recursion,
        // down to slow denormals.
        if (y > -1.0e-8 && y < 1.0e-8)
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[k] = static_cast<float>(y);
    }
}

SfzRegion ResampleRegion(const SfzRegion& source, int32_t targetKey, float targetRate)
{
    SfzRegion result = source;
    if (!(targetRate >= 10000.0f) || !std::isfinite(targetRate))
        return result;
    if (source.left == nullptr)
    {
        result.right = nullptr;
        return result;
    }
    const double step = RegionStep(source.keyCentre, source.sampleRate, targetKey, targetRate);
    result.keyCentre = targetKey;
    result.sampleRate = targetRate;
    // Cleared before the early returns below, so that a result without data does not share the
    // source's arrays. ConvertRegionsToSampleRate relies on this when it compares the left
    // pointers.
    result.left = result.right = nullptr;
    if (!std::isfinite(step) || !(step > 0.0))
    {
        result.sampleRate = 0.0f;
        return result;
    }
    const int64_t end = Scaled(source.end, step);
    const int64_t loopEnd = Scaled(source.loopEnd, step);
    result.offset = ClampedPoint(Scaled(source.offset, step));
    result.end = ClampedPoint(end);
    result.loopStart = ClampedPoint(Scaled(source.loopStart, step));
    result.loopEnd = ClampedPoint(loopEnd);
    // Rendering reads up to max(end, loopEnd): the loaded form, converted.
    const int64_t frames = std::max<int64_t>({end, loopEnd, 0});
    if (frames > kMaxConvertedFrames)
    {
        result.sampleRate = 0.0f;
        return result;
    }
    // The interpolator's two source frames of delay, in output frames: 4 at step 0.5, and 1 at
    // step 2.
    const int64_t latency = static_cast<int64_t>(std::floor(2.0 / step + 0.5));
    // The loaded arrays carry a zero tail, so reading that far past the last point stays inside
    // them.
    const int64_t available = std::max<int64_t>({source.end, source.loopEnd, 0}) + kRegionTailFrames;
    result.left = ResampleChannel(source.left, available, step, latency, frames);
    if (source.right != nullptr)
        result.right = ResampleChannel(source.right, available, step, latency, frames);
    // A step below 1 raises the rate. From 22050 to 48000 Hz the step is about 0.459, so the
    // cutoff is 0.23 of the new rate, or 11025 Hz: the top of the source's band.
    if (step < 0.9)
        for (float* channel : {result.left, result.right})
            if (channel != nullptr)
                LowPassRegionSamples(channel, frames, step / 2.0);
    return result;
}

void ConvertRegionsToSampleRate(std::vector<SfzRegion>& regions, float outputRate)
{
    const double target = std::floor(outputRate + 0.5);
    for (SfzRegion& region : regions)
    {
        // Both rates are rounded, so 44100.2 and 44100 count as equal and the region keeps its
        // arrays.
        if (region.left == nullptr || std::floor(region.sampleRate + 0.5) == target)
            continue;
        SfzRegion converted = ResampleRegion(region, region.keyCentre, outputRate);
        // Equal pointers mean the unchanged copy made for a rate below 10,000 Hz; freeing then
        // would leave the region with dead arrays. Otherwise the old arrays go now, since the
        // assignment below overwrites their pointers.
        if (converted.left != region.left)
        {
            delete[] region.left;
            delete[] region.right;
        }
        region = converted;
    }
}
