/*
 * Plays a note's table at four times the output rate: Render reads both channels from one moving
 * position, and RenderChannel puts each through its own ladder and decimator. UpdateParameters has
 * to set the step before Render for the pitch to be right. Position, ladders and decimators carry
 * over from block to block. The order inside Render is amplitude, filter, output gain and, for a
 * new note, a short fade-in.
 */
#include "instruments/StringsPadVoice.h"

#include "core/OndrelFrame.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr double kPadSemitone = 1.0594631;
constexpr double kHighestCutoff = 20000.0;
constexpr double kBrightnessToCutoff = 10000.0;
constexpr double kLongPeriod = 1028.0;
constexpr int kLongFade = 256;
constexpr int kMaxOversampled = SignalBlock::kMaxFrames * StringsModule::kOversampling;
} // namespace

// A note outside the tables borrows the nearest one and the step makes up the pitch: note 100
// reads table 91 at 2^(9/12), about 1.68 times the speed.
StringsModule::PadVoice::PadVoice(const StringsModule& module, const FrameVoice& voice)
    : owner(module), tableNote(std::clamp(voice.note, kLowestNote, kHighestNote))
{
    for (VALadderFilter* ladder : {&ladderL, &ladderR})
    {
        ladder->filterType = VALadderFilter::kLowPass4;
        ladder->cutoff = kLadderCutoff;
        ladder->SetResonance(kLadderResonance);
        ladder->saturationOffset = 1.0;
        ladder->saturation = 1.0;
        ladder->Reset();
    }
    SetLadderRate(owner.PlayingRate());
}

void StringsModule::PadVoice::SetLadderRate(double rate)
{
    ladderRate = rate;
    for (VALadderFilter* ladder : {&ladderL, &ladderR})
    {
        ladder->SetSampleRate(kOversampling * rate);
        // No cutoff set by this voice is negative, so -1 matches none of them when the
        // coefficients are worked out for the new rate.
        ladder->lastCutoff = -1.0;
        ladder->UpdateCoefficients();
    }
}

int StringsModule::PadVoice::FadeLength(double rate, double f0)
{
    if (!(f0 > 0.0))
        return 0;
    // 440 Hz at 48 kHz gives a period of 109 samples and a fade of 27. The longest period below
    // the limit, 1027, gives 256, so the two cases meet without a jump.
    const double period = std::floor(rate / f0 + 0.5);
    if (period >= kLongPeriod)
        return kLongFade;
    return std::max(1, static_cast<int>(period) / 4);
}

double StringsModule::PadVoice::UpdateParameters(const FrameVoice& voice, double, int, int, float, float, float,
                                                 float glide)
{
    // The tables hold their notes at the tables' rate: played at another
    // rate the step makes up the difference.
    const double rateRatio = owner.TableRate() / owner.PlayingRate();
    // GLIDE at 0.5 leaves the pitch alone, 0 lowers it and 1 raises it by a semitone. Tables made
    // at 44.1 kHz and played at 48 kHz give a rateRatio of 0.91875.
    step = NoteToFrequency(voice.pitch.Newest()) / NoteToFrequency(tableNote) *
           std::pow(kPadSemitone, 2.0 * static_cast<double>(glide) - 1.0) * rateRatio;
    return 0.0;
}

void StringsModule::PadVoice::RenderSample(float out[2], double, double)
{
    out[0] = 0.0f;
    out[1] = 0.0f;
}

void StringsModule::PadVoice::RenderChannel(VALadderFilter& ladder, PadDownsampler& decimator, const float* input,
                                            float* output, double f0, const float* brightness, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // The cutoff moves once per output sample. For a 440 Hz note, brightness 0.5 gives 5000 Hz
        // and brightness 0 stops at half the fundamental, 220 Hz. Without a positive f0 the last
        // cutoff stays and brightness is not read.
        if (f0 > 0.0 && i % kOversampling == 0)
        {
            ladder.cutoff =
                std::min(kHighestCutoff, std::max(0.5 * f0, kBrightnessToCutoff * brightness[i / kOversampling]));
            ladder.UpdateCoefficients();
        }
        const float z = decimator.Process(static_cast<float>(ladder.ProcessSample(input[i])));
        // Render passes a count that is a multiple of four, so at a ratio of 0.25 the decimator
        // wraps on just these inputs in every block.
        if (i % kOversampling == kOversampling - 1)
            output[i / kOversampling] = z;
    }
}

int StringsModule::PadVoice::Render(const FrameVoice* voice, SignalBlock::StereoArea& block, const float* amplitude,
                                    const float* brightness, int n)
{
    // Keeps the oversampled count within the fixed stack buffers below.
    n = std::clamp(n, 0, SignalBlock::kMaxFrames);
    const double rate = owner.PlayingRate();
    if (rate != ladderRate)
        SetLadderRate(rate);

    // With n = 0 one silent sample is still read, which moves position by one step, but the
    // ladders and decimators are left alone.
    const int count = std::max(1, kOversampling * n);
    float left[kMaxOversampled];
    float right[kMaxOversampled];
    const double* table = owner.Table(tableNote);
    for (int i = 0; i < count; ++i)
    {
        if (table == nullptr)
        {
            left[i] = right[i] = 0.0f;
            continue;
        }
        const int e = static_cast<int>(position);
        const float t = static_cast<float>(position - e);
        const double a = n > 0 ? amplitude[std::min(i / kOversampling, n - 1)] : 0.0;
        // The amplitude acts squared, so 0.5 gives a gain of 0.25; each value serves four
        // oversampled samples.
        const double gain = a * a;
        // The index wraps, so interpolation at the last entry and the right channel's offset carry
        // on at the table's start.
        const auto at = [&](int k) { return table[static_cast<unsigned>(k) % kTableSize]; };
        left[i] = static_cast<float>(((1.0f - t) * at(e) + t * at(e + 1)) * gain);
        right[i] = static_cast<float>(((1.0f - t) * at(e + kRightOffset) + t * at(e + kRightOffset + 1)) * gain);
        position += step;
        // Whole table lengths leave the read point where it was.
        if (position >= kTableSize)
            position = std::fmod(position, static_cast<double>(kTableSize));
    }

    const double f0 = voice != nullptr ? NoteToFrequency(voice->pitch.Newest()) : 0.0;
    if (n == 0)
        return 0;
    RenderChannel(ladderL, decimatorL, left, block.left, f0, brightness, count);
    RenderChannel(ladderR, decimatorR, right, block.right, f0, brightness, count);
    for (int j = 0; j < n; ++j)
    {
        block.left[j] *= kOutputGain;
        block.right[j] *= kOutputGain;
    }
    if (voice != nullptr && voice->age == 1)
    {
        const int length = FadeLength(rate, f0);
        for (int j = 0; j < std::min(length, n); ++j)
        {
            // Starts at 0 on the first sample; with a length of 27 the last faded sample gets 26 /
            // 27.
            const float ramp = static_cast<float>(j) / static_cast<float>(length);
            block.left[j] *= ramp;
            block.right[j] *= ramp;
        }
    }
    return 0;
}
