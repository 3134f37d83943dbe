/*
 * Sounds one note as a sum of sine harmonics, four to a group, with separate left and right
 * phases. For each block Render picks a table frame from the note's age, morphs two dynamics rows
 * into harmonic amplitudes and fits them to the loudness of the played partials. It then works in
 * chunks: UpdateOscillatorGroup sets increments and target levels, and SoundGroups adds up the
 * sines while ramping to those targets. Phases, smoother states and last targets live in the
 * groups and must carry over between chunks, or the sound would click.
 */
#include "instruments/DEDAVoice.h"

#include "core/CanvasColor.h"
#include "framework/ModuleAPI.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kDedaTwoPi = 6.283185307179586f;
constexpr float kDedaPi = 3.14159265358979323846f;
constexpr int kLoopEnd = 600;
// This is -80 dB; harmonics above the highest one over it are dropped during release.
constexpr float kSilentHarmonic = 0.0001f;
// ln 100: a level falls to 1 % over the release time.
constexpr double kHarmonicReleaseLog = 4.605170185988091;
constexpr float kPitchWander = 0.039220676f; // ln 1.04 per unit of noise
constexpr float kLevelWander = 0.1823216f;   // ln 1.2 per unit of noise
constexpr float kPitchNoiseSpeed = 0.06f;
// One group update uses the offsets 1 to 64, so the next update starts on fresh numbers.
constexpr uint32_t kNoiseStep = 64;

using Voice = DEDA2Module::DEDAVoice;

// sin(2 pi phase) for phase in [0, 1): an odd polynomial of phase - 0.5.
inline float Sine(float phase)
{
    // Moving the phase by half a turn flips the sine's sign, hence the negative first coefficient.
    // The fit covers x from -0.5 to 0.5 only, so phases must be wrapped first.
    const float x = phase - 0.5f;
    const float x2 = x * x;
    return x * (-6.2831616f + x2 * (41.33688f + x2 * (-81.44869f + x2 * (74.91574f - 33.561005f * x2))));
}

// The same polynomial as Sine for four phases at once; the coefficients of both must stay equal.
inline __m128 SineLanes(__m128 phase)
{
    const __m128 x = _mm_sub_ps(phase, _mm_set1_ps(0.5f));
    const __m128 x2 = _mm_mul_ps(x, x);
    __m128 p = _mm_sub_ps(_mm_set1_ps(74.91574f), _mm_mul_ps(_mm_set1_ps(33.561005f), x2));
    p = _mm_add_ps(_mm_set1_ps(-81.44869f), _mm_mul_ps(x2, p));
    p = _mm_add_ps(_mm_set1_ps(41.33688f), _mm_mul_ps(x2, p));
    p = _mm_add_ps(_mm_set1_ps(-6.2831616f), _mm_mul_ps(x2, p));
    return _mm_mul_ps(x, p);
}

// Phases and increments are below 1: at most one turn to take off.
inline float Wrap(float phase)
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}

inline __m128 WrapLanes(__m128 phase)
{
    // The comparison gives an all-ones mask where a turn is complete, and masking 1.0 with it
    // subtracts either 1 or 0 without a branch.
    const __m128 over = _mm_cmpge_ps(phase, _mm_set1_ps(1.0f));
    return _mm_sub_ps(phase, _mm_and_ps(over, _mm_set1_ps(1.0f)));
}

inline void Smooth(DEDA2Module::DEDAVoice::Smoother& s, int l, float input)
{
    // A one-pole low-pass; SetPole has to be called first for the lane.
    s.state.v[l] = input * s.gain.v[l] + s.pole.v[l] * s.state.v[l];
}

inline void SetPole(DEDA2Module::DEDAVoice::Smoother& s, int l, float pole)
{
    // Gain and pole add up to 1, so a steady input is reached at its own level. A pole of 1
    // freezes the state.
    s.gain.v[l] = 1.0f - pole;
    s.pole.v[l] = pole;
}
} // namespace

uint32_t& DedaNoiseCounter()
{
    // One static counter shared by the voices, so their noise differs; the numbers a group gets
    // depend on the order in which voices are rendered.
    static uint32_t counter = 0;
    return counter;
}

float DedaNoise(uint32_t counter, uint32_t j)
{
    // A hash of the sum rather than a running generator: the same counter and j give the same
    // number, in any order of calls.
    uint32_t x = (counter + j) ^ 0x3622EF09u;
    x ^= x >> 17;
    x *= 0xED5AD4BBu;
    x ^= x >> 11;
    x *= 0xAC4C1B51u;
    x ^= x >> 15;
    x *= 0x31848BABu;
    x ^= x >> 14;
    // Maps the 32 bits onto -1 to 1: 0 gives -1 and 2^31 gives 0.
    return static_cast<float>(static_cast<double>(x) * (1.0 / 2147483648.0) - 1.0);
}

int DedaTableFrame(int32_t age, int n, bool piano)
{
    // Keeps the table speed near one frame per 256 samples for small blocks: with n = 64, four
    // blocks share a frame, so age 8 gives frame 3. From 256 samples up each block takes one
    // frame. The test for n > 0 prevents a division by zero.
    int frame = n <= 255 && n > 0 ? age / (256 / n) + 1 : age;
    if (frame < kLoopEnd)
        return frame;
    if (piano)
        return kLoopEnd - 1;
    // The sustain swings back and forth: 600 gives 599, 1099 gives 100, 1100 gives 100 again and
    // 1599 gives 599. After that the last frame is held.
    if (frame <= 1099)
        return 1199 - frame;
    if (frame < 1600)
        return frame - 1000;
    return kLoopEnd - 1;
}

int NearestDedaNote(const DedaTables& tables, int bank, int note)
{
    int best = -1;
    // Starting at 6 accepts recordings up to 5 semitones away; beyond that the answer is -1. On a
    // tie the lower note wins, since a later one must be strictly nearer.
    int bestDistance = 6;
    for (int candidate = 20; candidate < DedaTables::kNotes; ++candidate)
    {
        if (tables.Harmonic(bank, candidate) == nullptr)
            continue;
        const int distance = std::abs(candidate - note);
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

void MorphSpectrumRows(const uint8_t* a, const uint8_t* b, float x, uint8_t* out)
{
    // The gains follow a quarter sine and cosine, so both are 0.707 at x = 0.5, and at 0 or 1 one
    // row stands alone.
    const float gainA = std::sin((1.0f - x) * kDedaPi / 2.0f);
    const float gainB = std::sin(x * kDedaPi / 2.0f);
    for (int i = 0; i < DedaTables::kColumns; ++i)
    {
        // A byte holds 2.5 steps per dB with 250 at 0 dB, so 200 is -20 dB. The rows are mixed as
        // linear gains: two rows of 200 at x = 0.5 give about -17 dB, stored as 208.
        const float linear =
            gainB * DBToGain((b[i] - 250.0f) / 2.5f, -100.0f) + gainA * DBToGain((a[i] - 250.0f) / 2.5f, -100.0f);
        const float v = GainToDB(linear, -100.0f) * 2.5f + 250.0f;
        // Clamped because the sum can exceed the byte: two rows of 250 at x = 0.5 would give
        // 257.5.
        out[i] = v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<uint8_t>(std::lround(v)));
    }
}

void DedaSpectrumRow(const DedaTables& tables, int note, int frame, float u, uint8_t* out)
{
    auto nearest = [&](int bank) { return NearestDedaNote(tables, bank, note); };
    int bankA, noteA, bankB, noteB;
    float x;
    // The lower half of PRESSURE morphs bank 0 to 1 and the upper half 1 to 2, so u = 0.25 and u =
    // 0.75 both give x = 0.5. At 0.5 both halves yield bank 1 alone. If bank 1 has no near note,
    // the outer bank takes its place.
    if (u < 0.5f)
    {
        bankA = 0;
        noteA = nearest(0);
        bankB = 1;
        noteB = nearest(1);
        if (noteB < 0)
        {
            bankB = 2;
            noteB = nearest(2);
        }
        x = 2.0f * u;
    }
    else
    {
        bankA = 1;
        noteA = nearest(1);
        if (noteA < 0)
        {
            bankA = 0;
            noteA = nearest(0);
        }
        bankB = 2;
        noteB = nearest(2);
        x = 2.0f * u - 1.0f;
    }
    const size_t row = static_cast<size_t>(std::clamp(frame, 0, DedaTables::kFrames - 1)) * DedaTables::kColumns;
    const uint8_t* a = noteA >= 0 ? tables.Harmonic(bankA, noteA) + row : nullptr;
    const uint8_t* b = noteB >= 0 ? tables.Harmonic(bankB, noteB) + row : nullptr;
    // With one row found it is used unmorphed; with none the row is all 0.
    if (a != nullptr && b != nullptr)
        MorphSpectrumRows(a, b, x, out);
    else if (a != nullptr || b != nullptr)
        std::copy(a != nullptr ? a : b, (a != nullptr ? a : b) + DedaTables::kColumns, out);
    else
        std::fill(out, out + DedaTables::kColumns, uint8_t(0));
}

DEDA2Module::DEDAVoice::DEDAVoice(DEDA2Module& module, const FrameVoice& frameVoice) : owner(module), voice(frameVoice)
{
    // Counted once from the starting pitch; afterwards release can only lower it. The minimum is
    // taken before the cast, so a very low pitch cannot overflow the integer.
    const double f0 = NoteToFrequency(frameVoice.pitch.Newest());
    harmonicCount =
        static_cast<int32_t>(std::min(DedaTables::kTopHarmonicHz / f0, static_cast<double>(kHarmonics - 1)));
}

DEDA2Module::DEDAVoice::~DEDAVoice() = default;

double DEDA2Module::DEDAVoice::UpdateParameters(const FrameVoice&, double, int, int, float, float, float, float glide)
{
    return std::pow(1.0594631, 2.0 * glide - 1.0);
}

// Expects harmonic numbers h, frequencies f in cycles per sample, amplitudes a and the squared
// spread d, four of each. It moves the noise on by one step and leaves the increments and the
// chunk's target levels in the group.
void DEDA2Module::DEDAVoice::UpdateOscillatorGroup(Group& group, const float* h, const float* f, const float* a,
                                                   float d)
{
    uint32_t& counter = DedaNoiseCounter();
    const uint32_t c = counter;
    counter += kNoiseStep;
    // At d = 0 the pole is 1 and the noise stands still; at the default spread 0.2, d is 0.04 and
    // the pole about 0.985.
    const float beta = std::exp(-kDedaTwoPi * kPitchNoiseSpeed * d);
    for (int l = 0; l < kLanes; ++l)
    {
        const float gamma = std::exp(-kDedaTwoPi * f[l] * d);
        // As f grows with h, high harmonics follow level changes much faster: at 0.01 cycles per
        // sample harmonic 1 has a pole of 0.97, harmonic 10 one of 0.04. Harmonic 0 has a pole of
        // 1, so its level never moves.
        const float tau = std::exp(-kDedaPi * f[l] * h[l]);
        auto sum = [&](uint32_t first) {
            // Adding four uniform numbers favours values near 0; halved, the input stays within -2
            // to 2. Left and right draw different numbers, which spreads the sound in stereo.
            return DedaNoise(c, first + l) + DedaNoise(c, first + 4 + l) + DedaNoise(c, first + 8 + l) +
                   DedaNoise(c, first + 12 + l);
        };
        SetPole(group.pitchNoiseR, l, beta);
        SetPole(group.pitchNoiseL, l, beta);
        SetPole(group.levelNoiseL, l, gamma);
        SetPole(group.levelNoiseR, l, gamma);
        SetPole(group.levelL, l, tau);
        SetPole(group.levelR, l, tau);
        Smooth(group.pitchNoiseR, l, 0.5f * sum(1));
        Smooth(group.pitchNoiseL, l, 0.5f * sum(17));
        Smooth(group.levelNoiseL, l, 0.5f * sum(33));
        Smooth(group.levelNoiseR, l, 0.5f * sum(49));
        group.incrementL.v[l] = f[l] * std::exp(kPitchWander * group.pitchNoiseL.state.v[l]);
        group.incrementR.v[l] = f[l] * std::exp(kPitchWander * group.pitchNoiseR.state.v[l]);
        Smooth(group.levelL, l, a[l]);
        Smooth(group.levelR, l, a[l]);
        // The level wander grows with the root of the harmonic number: harmonic 4 swings twice as
        // far as 1, measured in dB.
        const float wander = kLevelWander * std::sqrt(h[l]);
        group.targetL.v[l] = group.levelL.state.v[l] * std::exp(wander * group.levelNoiseL.state.v[l]);
        group.targetR.v[l] = group.levelR.state.v[l] * std::exp(wander * group.levelNoiseR.state.v[l]);
    }
}

void DEDA2Module::DEDAVoice::SoundGroupsScalar(Group* groups, int groupCount, float* left, float* right)
{
    std::fill(left, left + kChunk, 0.0f);
    std::fill(right, right + kChunk, 0.0f);
    for (int g = 0; g < groupCount; ++g)
    {
        Group& group = groups[g];
        for (int k = 0; k < kChunk; ++k)
            for (int l = 0; l < kLanes; ++l)
            {
                // The ramp stops one step short of the target, which is the next chunk's starting
                // level.
                const float levelL =
                    group.startL.v[l] + static_cast<float>(k) * (group.targetL.v[l] - group.startL.v[l]) / kChunk;
                const float levelR =
                    group.startR.v[l] + static_cast<float>(k) * (group.targetR.v[l] - group.startR.v[l]) / kChunk;
                left[k] += Sine(group.phaseL.v[l]) * levelL;
                right[k] += Sine(group.phaseR.v[l]) * levelR;
                group.phaseL.v[l] = Wrap(group.phaseL.v[l] + group.incrementL.v[l]);
                group.phaseR.v[l] = Wrap(group.phaseR.v[l] + group.incrementR.v[l]);
            }
    }
}

// Four harmonics per step with the result of SoundGroupsScalar up to rounding. The groups must be
// aligned to 16 bytes for the loads and stores; left and right are overwritten, not added to.
void DEDA2Module::DEDAVoice::SoundGroups(Group* groups, int groupCount, float* left, float* right)
{
    __m128 outL[kChunk];
    __m128 outR[kChunk];
    for (int k = 0; k < kChunk; ++k)
        outL[k] = outR[k] = _mm_setzero_ps();
    const __m128 sixteenth = _mm_set1_ps(1.0f / kChunk);
    for (int g = 0; g < groupCount; ++g)
    {
        Group& group = groups[g];
        const __m128 startL = _mm_load_ps(group.startL.v);
        const __m128 startR = _mm_load_ps(group.startR.v);
        const __m128 stepL = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(group.targetL.v), startL), sixteenth);
        const __m128 stepR = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(group.targetR.v), startR), sixteenth);
        const __m128 incrementL = _mm_load_ps(group.incrementL.v);
        const __m128 incrementR = _mm_load_ps(group.incrementR.v);
        __m128 phaseL = _mm_load_ps(group.phaseL.v);
        __m128 phaseR = _mm_load_ps(group.phaseR.v);
        for (int k = 0; k < kChunk; ++k)
        {
            const __m128 kk = _mm_set1_ps(static_cast<float>(k));
            const __m128 levelL = _mm_add_ps(startL, _mm_mul_ps(kk, stepL));
            const __m128 levelR = _mm_add_ps(startR, _mm_mul_ps(kk, stepR));
            outL[k] = _mm_add_ps(outL[k], _mm_mul_ps(SineLanes(phaseL), levelL));
            outR[k] = _mm_add_ps(outR[k], _mm_mul_ps(SineLanes(phaseR), levelR));
            phaseL = WrapLanes(_mm_add_ps(phaseL, incrementL));
            phaseR = WrapLanes(_mm_add_ps(phaseR, incrementR));
        }
        // Stored back so that the next chunk continues each sine where this one stopped.
        _mm_store_ps(group.phaseL.v, phaseL);
        _mm_store_ps(group.phaseR.v, phaseR);
    }
    for (int k = 0; k < kChunk; ++k)
    {
        alignas(16) float l[kLanes];
        alignas(16) float r[kLanes];
        _mm_store_ps(l, outL[k]);
        _mm_store_ps(r, outR[k]);
        left[k] = (l[0] + l[1]) + (l[2] + l[3]);
        right[k] = (r[0] + r[1]) + (r[2] + r[3]);
    }
}

int DEDA2Module::DEDAVoice::Render(const FrameVoice* c, SignalBlock::StereoArea& block, const float* amp, const float*,
                                   int n)
{
    // The last frame voice is kept, so that a released note goes on with its final pitch and
    // partials. Its age is then counted here, which keeps the table frame moving.
    if (c != nullptr)
        voice = *c;
    else
    {
        ++releaseBlocks;
        ++voice.age;
    }
    const ParameterRecord* records = owner.renderModulations;
    const float sr = static_cast<float>(owner.SampleRate());
    if (!(sr > 0.0f))
        return 0;
    const float t = static_cast<float>(owner.api.GetPosition().songPosition);
    const int32_t offset = (voice.age - 1) * block.count;
    const float u = records[kPressure].VoiceValue(&voice, offset, sr, t);
    const float b = records[kBrightness].VoiceValue(&voice, offset, sr, t);
    const float s = records[kSpread].VoiceValue(&voice, offset, sr, t);
    const float r = records[kRelease].VoiceValue(&voice, offset, sr, t);

    const float f0 = static_cast<float>(NoteToFrequency(voice.pitch.Newest()));
    const float w = f0 / sr;
    const int frame = DedaTableFrame(voice.age, n, owner.isPiano);

    // DedaSpectrumRow writes kColumns bytes, so kHarmonics must not be smaller.
    uint8_t row[kHarmonics];
    DedaSpectrumRow(owner.tables, voice.note, frame, u, row);
    float* a = amplitudes;
    for (int h = 0; h < kHarmonics; ++h)
    {
        a[h] = DBToGain((row[h] - 250.0f) / 2.5f, -100.0f);
        // Tilts the spectrum around BRIGHTNESS 0.5: harmonic 4 is doubled at 1 and halved at 0.
        // Harmonic 0 is left out, as a negative power of 0 is infinite.
        if (h >= 1)
            a[h] *= std::pow(static_cast<float>(h), b - 0.5f);
    }
    // Measured after the tilt, so BRIGHTNESS changes the colour while the level still follows the
    // playing.
    double sum = 0.0;
    for (int h = 1; h <= 100; ++h)
        sum += static_cast<double>(a[h]) * a[h];
    tableLevel = std::sqrt(sum / 100.0);

    double played = 0.0;
    for (int k = 0; k < kFramePartialCount; ++k)
        played += static_cast<double>(voice.partials[k].amplitude) * voice.partials[k].amplitude;
    const double p = std::sqrt(played / kFramePartialCount);
    // The followed loudness drops at once but rises by a quarter of the gap per block: from 0.2
    // towards 0.6 it goes to 0.3.
    if (voice.age == 1)
        level = std::min(p, 1.0);
    else if (level > p)
        level = p;
    else
        level = 0.25 * p + 0.75 * level;

    // The table is only ever turned down, as the factor stops at 1; the 0.001 avoids dividing by a
    // silent table. Gain 1, level 0.05 and table level 0.2 give 0.25.
    const float g = static_cast<float>(std::min(1.0, owner.gain * level / std::max(0.001, tableLevel)));
    for (int h = 0; h < kHarmonics; ++h)
    {
        a[h] *= g;
        // A harmonic may not exceed h times the partial measured for it: with 0.01 measured,
        // harmonic 3 stops at 0.03.
        if (h >= 1 && h <= kFramePartialCount)
            a[h] = std::min(a[h], static_cast<float>(h) * voice.partials[h - 1].amplitude);
    }

    if (releaseBlocks > 0)
    {
        // Time since release in periods of the note. The amplitudes are rebuilt from the table in
        // each block, so the whole elapsed decay is applied, not one step.
        const float periods =
            static_cast<float>(releaseBlocks * n) / (sr / static_cast<float>(NoteToFrequency(voice.note)));
        const double q = std::exp(-kHarmonicReleaseLog / (10.0 * r * sr / n + 1.0));
        int highest = 0;
        for (int h = 1; h < kHarmonics; ++h)
        {
            // Higher harmonics die sooner, as the exponent grows with h. With r = 0.1, 48000 Hz, n
            // = 480 and a 440 Hz note, the first block leaves 0.82 of harmonic 1 and 0.13 of
            // harmonic 10.
            a[h] *= static_cast<float>(std::pow(q, h * static_cast<double>(periods)));
            if (a[h] > kSilentHarmonic)
                highest = h;
        }
        // Never rises again, so the work shrinks as the note fades.
        harmonicCount = std::min(harmonicCount, highest);
    }

    if (n >= kChunk)
    {
        const float d = s * s;
        for (int i = 0; i + kChunk <= n; i += kChunk)
        {
            for (Group& group : groups)
            {
                // Each ramp begins at the last target, which avoids a level step between chunks.
                group.startL = group.targetL;
                group.startR = group.targetR;
                group.targetL = Lanes{};
                group.targetR = Lanes{};
            }
            // Harmonics 0 to harmonicCount need one lane more than the count, rounded up to whole
            // groups: 3 needs one group, 4 needs two.
            const int groupCount = std::min((harmonicCount + 4) / 4, kGroups);
            for (int gi = 0; gi < groupCount; ++gi)
            {
                float hs[kLanes], fs[kLanes], as[kLanes];
                for (int l = 0; l < kLanes; ++l)
                {
                    const int h = gi * kLanes + l;
                    hs[l] = static_cast<float>(h);
                    // Kept below a full turn per sample, because the wrap takes off one turn at
                    // most.
                    fs[l] = std::min(0.99f, static_cast<float>(h) * w);
                    as[l] = a[h];
                }
                UpdateOscillatorGroup(groups[gi], hs, fs, as, d);
            }
            SoundGroups(groups, std::max(groupCount, 1), block.left + i, block.right + i);
        }
    }
    const int count = std::clamp<int>(block.count, 0, SignalBlock::kMaxFrames);
    // The slot's envelope is applied here, and this also fades a released note. SoundGroups has
    // replaced the base's samples, so its output gain of 0.2 does not act on these.
    for (int i = 0; i < count; ++i)
    {
        block.left[i] *= amp[i];
        block.right[i] *= amp[i];
    }
    return 0;
}
