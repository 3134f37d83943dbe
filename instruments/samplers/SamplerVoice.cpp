/*
 * Advances a sounding voice by one block and mixes its regions into the stereo output. Update
 * comes first: it fetches the new values and keeps the old ones, from which RenderRegion ramps
 * volume and tone. RenderRegion returns the play position without storing it, so all regions of a
 * voice can start at the same frame, but it does change the filter states in the voice.
 */
#include "instruments/samplers/SamplerVoice.h"

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
// Play positions are kept below this; one past it counts as finished.
constexpr double kPositionLimit = 2147483000.0;

// Tone filter coefficient of a tone value b in 0..1: from 2^(-70/12) to 1.
double ToneCoefficient(double b)
{
    return NoteToFrequency(65.0 + 70.0 * b) / NoteToFrequency(135.0);
}

struct ToneFilter
{
    double c = 0.0;
    double q = 0.0;

    void Set(double b)
    {
        c = ToneCoefficient(b);
        q = std::exp(-kTwoPi * c);
    }
    // The state z belongs to the caller, so one filter serves both channels. Above c = 0.5 the
    // feedback changes sign and part of the input is added directly, half of it at c = 1.
    double Process(double s, double& z) const
    {
        if (c <= 0.5)
        {
            z = s * (1.0 - q) + z * q;
            return z;
        }
        z = s * (1.0 - q) - z * q;
        return (c - 0.5) * s + z;
    }
};
} // namespace

bool SamplerVoice::Update(const FrameVoice& v, const ParameterRecord* parameters, float outputRate, float songPosition)
{
    const int32_t start = v.age * 128;
    pitch = v.pitch.Newest();
    // Saved before the new values are read; without parameters old and new are then equal and the
    // ramps stay flat.
    prevVolume = volume;
    prevTone = tone;
    prevDetune = detune;
    if (parameters != nullptr)
    {
        volume = parameters[3].VoiceValue(&v, start, outputRate, songPosition);
        tone = std::clamp<double>(parameters[4].VoiceValue(&v, start, outputRate, songPosition), 0.0, 1.0);
        detune = (parameters[5].VoiceValue(&v, start, outputRate, songPosition) - 0.5) * 2.0;
    }
    if (released != 0)
    {
        level *= kSamplerReleaseFactor;
        if (level < 1.0e-6)
            return false;
    }
    return true;
}

float RenderRegion(const SfzRegion& g, SignalBlock& block, SamplerVoice& v, float outputRate, float gain)
{
    SignalBlock::StereoArea* const out = block.Stereo();
    const int n = out == nullptr ? std::clamp(block.frames, 0, SignalBlock::kMaxFrames)
                                 : std::clamp(out->count, 0, SignalBlock::kMaxFrames);
    float pos = v.position;
    const float skipped = pos + static_cast<float>(n);
    if (out == nullptr || g.left == nullptr || g.end <= g.offset)
        return skipped;
    // Interpolation needs two frames: with end = 1000 a position of 999 is finished, 998.5 is not.
    if (g.loopEnd == 0 && static_cast<double>(g.end) <= static_cast<double>(pos) + 1.0)
        return skipped;
    if (g.loopEnd != 0 && g.loopEnd <= g.loopStart)
        return skipped;

    // Pitch 72 on key centre 60 without detune gives 2; a 44100 Hz region at 48000 Hz output then
    // advances 1.8375 frames per frame.
    const double ratio = std::exp2((static_cast<double>(v.pitch) - g.keyCentre + v.detune) / 12.0);
    const float advance = static_cast<float>(ratio * g.sampleRate / outputRate);
    const int64_t limit = std::max(g.end, g.loopEnd);
    const float* const right = g.right != nullptr ? g.right : g.left;
    const double scale = v.level / 127.0 * g.gain;

    double a = v.prevVolume;
    const double aStep = n > 0 ? (v.volume - v.prevVolume) / n : 0.0;
    double b = v.prevTone;
    const double bStep = n > 0 ? (v.tone - v.prevTone) / n : 0.0;
    const double mFactor = v.released != 0 ? kSamplerReleaseFactor : 1.0;
    double m = 1.0;
    ToneFilter filter;
    filter.Set(b);

    for (int k = 0; k < n; ++k)
    {
        // Written as a negated range so that NaN also ends the loop, before the conversion to an
        // integer.
        if (!(pos > -kPositionLimit && pos < kPositionLimit))
            break; // a position no region can reach again
        int64_t i = static_cast<int64_t>(std::floor(pos));
        if (g.loopEnd > 0 && i >= g.loopEnd)
        {
            i = g.loopStart;
            pos = static_cast<float>(i);
        }
        // Frame i + 1 is read too, so it must lie below the limit. Negative positions are silent
        // until they reach 0.
        if (i >= 0 && i + 1 < limit)
        {
            const float f = pos - static_cast<float>(i);
            const double l = g.left[i] + (g.left[i + 1] - g.left[i]) * f;
            const double r = right[i] + (right[i + 1] - right[i]) * f;
            const double s = scale * m;
            out->left[k] += static_cast<float>(filter.Process(l * s, v.filterLeft) * gain * a);
            out->right[k] += static_cast<float>(filter.Process(r * s, v.filterRight) * gain * a);
            a += aStep;
            b += bStep;
            // Set costs two frequency conversions and an exponential, so it is skipped while the
            // tone is steady.
            if (bStep != 0.0)
                filter.Set(b);
        }
        // m restarts at 1 in each block; SamplerFrameVoices::Finish applies the block's fall to
        // v.level.
        m *= mFactor;
        pos += advance;
    }
    return pos;
}
