/*
 * Turns a modulator record and its children into numbers. ValueAt gives one value for a song
 * position and answers 0 for records that need a voice; EvaluateForVoice fills a block of samples.
 * Both resolve the levels a to d first, which recurses into the children, and then apply the
 * formula of the record's kind. Evaluation changes no record; the outside state it reads is the
 * transport's song position and the history behind an external record.
 */
#include "core/Modulator.h"

#include "core/OndrelFrame.h"
#include "core/TransportState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kPi = 3.14159265358979323846;

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// A child of kind 255 counts as absent, so the parent's own level applies.
bool Present(const Modulator* child)
{
    return child != nullptr && child->kind != 255;
}

// The effective levels a, b, c, d: the clamped own levels, each replaced by
// its child's (unclamped) value when that child is present.
struct Levels
{
    float a, b, c, d;
};

// Each present child is evaluated, even where the kind uses only one of the levels.
Levels GlobalLevels(const Modulator& m, float position)
{
    return {Present(m.child1) ? m.child1->ValueAt(position) : Clamp(m.x1, -1.0f, 1.0f),
            Present(m.child2) ? m.child2->ValueAt(position) : Clamp(m.x2, 0.0f, 1.0f),
            Present(m.child3) ? m.child3->ValueAt(position) : Clamp(m.x3, 0.0f, 1.0f),
            Present(m.child4) ? m.child4->ValueAt(position) : Clamp(m.x4, 0.0f, 1.0f)};
}

// Children are evaluated for the single sample startSample, so the levels stay constant over the
// caller's whole block. A child that cannot be evaluated gives 0, not the parent's own level.
Levels VoiceLevels(const Modulator& m, const FrameVoice* voice, int32_t startSample, float sampleRate, float position)
{
    auto level = [&](const Modulator* child, float own) {
        return Present(child) ? child->VoiceValue(voice, startSample, sampleRate, position) : own;
    };
    return {level(m.child1, Clamp(m.x1, -1.0f, 1.0f)), level(m.child2, Clamp(m.x2, 0.0f, 1.0f)),
            level(m.child3, Clamp(m.x3, 0.0f, 1.0f)), level(m.child4, Clamp(m.x4, 0.0f, 1.0f))};
}

// Song-position oscillators (28 sine, 29 falling saw, 30 square): 2^round(8a)
// cycles per 16 quarter notes (16 with a = 0.5, one per quarter note),
// between b and c.
float Oscillator(int32_t kind, float a, float b, float c, float position)
{
    const double q = double(position) / 16.0;
    const double f = q - std::trunc(q);
    const float k = std::round(8.0f * a);
    // Rounding can reach zero cycles: a = -0.25 gives 2^-2 = 0.25, so n = 0 and the output rests
    // at b.
    const double n = std::round(std::pow(2.0, double(k)));
    // v runs from 0 (b) to 1 (c). With n = 16, the sine is 0 at position 0 and 1 at position 0.5;
    // at position 0.25 the saw is 0.75 and the square 1, and at 0.75 the square is 0.
    double v;
    if (kind == 28)
        v = (std::sin(n * f * 2.0 * kPi - kPi / 2.0) + 1.0) / 2.0;
    else if (kind == 29)
    {
        const double g = n * (1.0 - f);
        v = g - std::trunc(g);
    }
    else
        v = std::fmod(std::trunc(2.0 * n * (1.0 - f)), 2.0);
    return float(double(b) + (double(c) - double(b)) * v);
}

// Noise table entry at the nearest integer to x, wrapped into the table
// (negative positions wrap from the end instead of reading before it).
double WobbleEntry(const double* table, double x)
{
    // fmod keeps the sign, so -1 stays -1 and becomes the last entry, 262143, below. An infinite
    // or NaN x gives NaN here and falls back to entry 0.
    double i = std::fmod(std::round(x), double(kWobbleTableSize));
    if (!std::isfinite(i))
        i = 0.0;
    if (i < 0.0)
        i += double(kWobbleTableSize);
    return table[std::min(int(i), kWobbleTableSize - 1)];
}

// Noise of a wobble record at E (samples at 44.1 kHz, halved); b blends
// between three speeds of the table. Without a table the noise is 0.
float Wobble(const Modulator& m, float a, float b, float c, double e)
{
    if (m.wobbleTable == nullptr)
        return c;
    // Position 2 gives e = 44100, so the three speeds read entries 172, 345 and 517.
    const double m1 = WobbleEntry(m.wobbleTable, e / 256.0);
    const double m2 = WobbleEntry(m.wobbleTable, 2.0 * e / 256.0);
    const double m3 = WobbleEntry(m.wobbleTable, 3.0 * e / 256.0);
    double w;
    // b = 0 is the slowest reading alone, 0.5 the middle one, 1 the fastest; 0.75 mixes middle and
    // fastest in equal parts. The result is not clamped.
    if (b > 0.5f)
    {
        const double s = (double(b) - 0.5) * 2.0;
        w = s * m3 + (1.0 - s) * m2;
    }
    else
        w = 2.0 * b * m2 + (1.0 - 2.0 * b) * m1;
    return float(a * w + c);
}

// Current value of an external record: its newest history entry, 0..1.
float TargetValue(const std::atomic<float>* target)
{
    // Relaxed order is enough, since a single entry is read and no other data depends on it.
    return Clamp(target[kModulatorTargetHistory - 1].load(std::memory_order_relaxed), 0.0f, 1.0f);
}

// Linear envelope through a, b, c, d at 0, L1, L2, L3 samples.
float LinearEnvelope(const Levels& l, double s, double l1, double l2, double l3)
{
    // Every division has a positive divisor: the second and third branches are reached only when s
    // lies past the segment's start and not past its end. A segment of no length is skipped. With
    // a = 0, b = 1 and l1 = 100, sample 25 gives 0.25.
    double v;
    if (s <= l1)
        v = l1 > 0.0 ? l.a + (double(l.b) - l.a) * s / l1 : l.a;
    else if (s <= l2)
        v = l.b + (double(l.c) - l.b) * (s - l1) / (l2 - l1);
    else if (s <= l3)
        v = l.c + (double(l.d) - l.c) * (s - l2) / (l3 - l2);
    else
        v = l.d;
    return float(v);
}

// Two-segment exponential envelope: from I at the start to b at O seconds,
// then decaying from b until H seconds, then c.
float ExponentialEnvelope(float x1, float b, float c, double s, double r, double oSamples, double hSamples)
{
    const double i = Clamp(x1, 0.01f, 1.0f);
    const double o = oSamples / r, h = hSamples / r, t = s / r;
    // The rate that takes b to c between O and H: b = 1, c = 0.25 over half a second gives ln 4 /
    // 0.5 = 2.77, so the midpoint is 0.5.
    double k = (std::log(b / i) - std::log(c / i)) / (h - o);
    // A c of 0 makes k infinite, and b and c both 0 make it NaN; the negated comparison catches
    // both.
    if (o == h || !(std::fabs(k) <= 10.0))
        k = 10.0;
    else if (std::fabs(k) < 0.01)
        k = 0.01;
    // Rises as i * (b / i)^(t / o): from 0.25 to 1 the midpoint is 0.5. The start is answered
    // separately because with b = 0 the formula would multiply 0 by an infinite logarithm, and an
    // o of 0 would divide by zero.
    if (s <= oSamples)
        return float((s == 0.0 || o <= 0.0) ? i : i * std::exp(t * std::log(b / i) / o));
    // A c above b makes k negative and the curve grow, hence the cap at 1. Where k was limited,
    // the curve can step to c at H.
    if (s < hSamples)
        return float(std::min(1.0, b * std::exp(-k * (t - o))));
    return c;
}
} // namespace

// Only the record's own level changes: a present child still replaces it, so a stored x1 does not
// show in ValueAt of a kind 0 record with a child1.
void Modulator::SetValue(double value)
{
    // NaN stores 0.
    const float v = static_cast<float>(value > 1.0 ? 1.0 : (value >= 0.0 ? value : 0.0));
    switch (kind)
    {
        case 26: t1 = v; break;
        case 27: x2 = v; break;
        case kExternalValueKind: break;
        default:
            x1 = v;
            x3 = v;
            break;
    }
}

Modulator::Modulator(int32_t k) : kind(k)
{
    if (k == 0 || k == 255)
        x1 = 0.0f;
    else if (k >= 1 && k <= 3)
    {
        // Kinds 1 to 3 scale their source to 0..2, so the range 0 to 0.5 maps full velocity 127 to
        // exactly 1.
        x1 = 0.5f;
        x2 = 0.0f;
        x3 = 0.5f;
    }
    else if (k >= 28 && k <= 30)
    {
        // One cycle per quarter note, over the full range 0 to 1 with the default x3.
        x1 = 0.5f;
        x2 = 0.0f;
    }
}

// The record keeps only the pointer, so the table must outlive it and its copies. With the default
// x2 of 0.5 a wobble reads the middle speed alone and gives 0.5 * w + 0.5.
Modulator Modulator::CreateWobble(int32_t k, const double* noiseTable)
{
    Modulator m(k);
    if (k == 21)
    {
        m.x1 = 0.5f;
        m.x3 = 0.5f;
        m.wobbleTable = noiseTable;
    }
    return m;
}

void Modulator::SetPairTable(int32_t count, const float* pairs)
{
    // The count fills only four of the pointer's eight bytes; clearing first gives the rest a
    // defined value. From here on target must not be followed as a pointer.
    target = nullptr;
    std::memcpy(&target, &count, sizeof count);
    // The eight-byte pointer spreads over targetNumber and targetMode, which relies on the layout
    // asserted in the header. The pairs are not copied: the array needs 2 * count floats and must
    // outlive the record.
    std::memcpy(&targetNumber, &pairs, sizeof pairs);
}

int32_t Modulator::PairCount() const
{
    int32_t count;
    std::memcpy(&count, &target, sizeof count);
    return count;
}

const float* Modulator::Pairs() const
{
    const float* pairs;
    std::memcpy(&pairs, &targetNumber, sizeof pairs);
    return pairs;
}

// A cable answers for its source, so it is tested before the ranges of kinds. Kind 0 asks child1
// alone because it uses no other level.
bool Modulator::IsPerVoice() const
{
    auto perVoice = [](const Modulator* child) { return child != nullptr && child->IsPerVoice(); };
    if (kind == kCableKind)
        return perVoice(link);
    if (kind == kExternalValueKind || kind == 255)
        return false;
    if ((kind >= 32 && kind <= 109) || kind > kCableKind)
        return true;
    if (kind == 0)
        return perVoice(child1);
    if ((kind >= 1 && kind <= 20) || (kind >= 23 && kind <= 27))
        return true;
    if (kind == 21)
        return perVoice(child1) || perVoice(child2) || perVoice(child3);
    if (kind == 22 || (kind >= 28 && kind <= 30))
        return perVoice(child2) || perVoice(child3);
    if (kind == 31)
        return perVoice(child2);
    return false;
}

float Modulator::ValueAt(float position) const
{
    // Testing first means one per-voice child found by IsPerVoice turns the whole record to 0, not
    // just that level.
    if (IsPerVoice())
        return 0.0f;
    switch (kind)
    {
        case 0: return GlobalLevels(*this, position).a;
        case 21:
        {
            const Levels l = GlobalLevels(*this, position);
            return Wobble(*this, l.a, l.b, l.c, double(position) * 44100.0 * 0.5);
        }
        case 22:
        {
            const Levels l = GlobalLevels(*this, position);
            return (l.a + l.b) * 0.5f;
        }
        case 28:
        case 29:
        case 30:
        {
            const Levels l = GlobalLevels(*this, position);
            return Oscillator(kind, l.a, l.b, l.c, position);
        }
        case 31: return 1.0f - GlobalLevels(*this, position).b;
        case kExternalValueKind:
        {
            if (target == nullptr)
                return 0.0f;
            const float v = TargetValue(target);
            if (targetMode == 1)
                return 1.0f - v;
            return (targetMode == 0 || targetMode == 2 || targetMode == 3) ? v : 0.0f;
        }
        case kCableKind: return link != nullptr ? link->ValueAt(position) : 0.0f;
        default: return 0.0f;
    }
}

double Modulator::Value() const
{
    return double(ValueAt(float(globalTransport.Read().songPosition)));
}

bool Modulator::EvaluateForVoice(const FrameVoice* voice, float* out, int32_t n, int32_t startSample, float sampleRate,
                                 float position) const
{
    const float r = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const int32_t count = std::max<int32_t>(n, 0);
    // Returns true so that a case can write "condition && fill(...)" and leave out untouched when
    // the condition fails.
    auto fill = [&](float v) {
        std::fill(out, out + count, v);
        return true;
    };

    switch (kind)
    {
        case 0:
            // A scalar over a per-voice child follows that child; otherwise it
            // is the global value at the engine's song position.
            if (Present(child1) && child1->IsPerVoice())
                return fill(VoiceLevels(*this, voice, startSample, r, position).a);
            return fill(ValueAt(float(globalTransport.Read().songPosition)));
        case 1:
        case 2:
        case 3:
        {
            // Kind 3 divides by the number of entries averaged, which is 0 at age 0.
            if (voice == nullptr || (kind == 3 && voice->age <= 0))
                return false;
            const Levels l = VoiceLevels(*this, voice, startSample, r, position);
            float amount;
            if (kind == 1)
                amount = voice->velocity / 127.0f * 2.0f;
            else if (kind == 2)
            {
                const float newest = voice->amplitude.Newest();
                // Levels of 1 or less are held at 2 / 127, the value the formula gives at exactly
                // 1, so there is no jump.
                amount = newest > 1.0f ? newest / 127.0f * 2.0f : 2.0f / 127.0f;
            }
            else
            {
                // Averages at most 19 entries, fewer for a young voice: age 5 averages 5.
                const int m = std::min(voice->age, 19);
                double sum = 0.0;
                for (int k = 0; k < m; ++k)
                    sum += voice->brightness.Back(k);
                amount = float(sum / m) * 2.0f;
            }
            // An amount of up to 2 can pass c: b = 0, c = 1 and velocity 127 give 2, cut to 1.
            return fill(Clamp(l.b + (l.c - l.b) * amount, 0.0f, 1.0f));
        }
        case 4: return voice != nullptr && fill(0.5f);
        case 10: return voice != nullptr && fill(voice->flag == 0 ? 1.0f : 0.0f);
        case 20:
        {
            const Levels l = VoiceLevels(*this, voice, startSample, r, position);
            // Segment ends fall on whole samples: 0.25 s at 44100 is 11025. No voice is needed,
            // only startSample.
            const double l1 = std::round(double(t1) * r), l2 = std::round(double(t2) * r),
                         l3 = std::round(double(t3) * r);
            for (int32_t j = 0; j < count; ++j)
                out[j] = LinearEnvelope(l, double(startSample) + j, l1, l2, l3);
            return true;
        }
        case 21:
        {
            const Levels l = VoiceLevels(*this, voice, startSample, r, position);
            // Each sample moves e by 0.5, so the slowest reading advances one table entry every
            // 512 samples. Sample 0 reads the same point as ValueAt.
            for (int32_t j = 0; j < count; ++j)
                out[j] = Wobble(*this, l.a, l.b, l.c, (double(position) * 44100.0 + j) * 0.5);
            return true;
        }
        case 22:
        {
            const Levels l = VoiceLevels(*this, voice, startSample, r, position);
            return fill((l.a + l.b) * 0.5f);
        }
        case 25:
        case 26:
        {
            const Levels l = VoiceLevels(*this, voice, startSample, r, position);
            const double o = std::round(double(t1) * r), h = std::round(double(t2) * r);
            // Starts from the record's own x1, not level a, so child1 does not move the start.
            for (int32_t j = 0; j < count; ++j)
                out[j] = ExponentialEnvelope(x1, l.b, l.c, double(startSample) + j, r, o, h);
            return true;
        }
        case 28:
        case 29:
        case 30:
        {
            const Levels l = VoiceLevels(*this, voice, startSample, r, position);
            // One value for the whole block: the oscillator moves only from call to call, as
            // position does.
            return fill(Oscillator(kind, l.a, l.b, l.c, position));
        }
        case 31: return fill(1.0f - VoiceLevels(*this, voice, startSample, r, position).b);
        case 100:
        case 101:
        {
            const int32_t pairCount = PairCount();
            const float* pairs = Pairs();
            if (n != 1 || voice == nullptr || pairCount <= 0 || pairs == nullptr)
                return false;
            // The second remainder brings negative ages into range: with 4 pairs, age -1 gives
            // index 3 and age 5 gives 1, where kind 100 reads pairs[2] and kind 101 pairs[3].
            const int32_t index = ((voice->age % pairCount) + pairCount) % pairCount;
            return fill(pairs[2 * index + (kind == 101 ? 1 : 0)]);
        }
        case kExternalValueKind:
        {
            if (target == nullptr)
                return false;
            // Read once, so the whole block holds one value even if the history moves on
            // meanwhile.
            const float v = TargetValue(target);
            return fill(targetMode == 1 ? 1.0f - v : v);
        }
        case kCableKind:
            // The source writes straight into out and applies its own sample-rate fallback. A loop
            // of links would recurse without end.
            return link != nullptr && link->EvaluateForVoice(voice, out, n, startSample, sampleRate, position);
        default: return false;
    }
}

// Failure and a true 0 look alike to the caller, which is how a failed child becomes a level of 0
// in VoiceLevels.
float Modulator::VoiceValue(const FrameVoice* voice, int32_t startSample, float sampleRate, float position) const
{
    float v = 0.0f;
    return EvaluateForVoice(voice, &v, 1, startSample, sampleRate, position) ? v : 0.0f;
}
