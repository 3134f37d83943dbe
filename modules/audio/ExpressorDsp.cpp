/*
 * Shapes the level and tone of a sound in two paths: ProcessVoice mixes a note's eight harmonics
 * into one sample, and ProcessTransient splits the residual into two bands, gates, drives and
 * filters them. Prepare sets the sample rate and resets the state before either path runs. Both
 * paths first take changed parameters through TakeChanges, which renews the derived values. All of
 * them work on the single static dspState, so every user of these functions shares it.
 */
#include "modules/audio/ExpressorFilters.h"
#include "modules/audio/ExpressorShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Expressor
{
namespace
{
constexpr int kNotes = 128;
constexpr int kWeights = EffectEntryPoints::kHarmonics;
constexpr int kMeterWindow = 4410;
constexpr int32_t kPreparedAttackMs = 30;
constexpr int32_t kPreparedReleaseMs = 50;
constexpr int32_t kRecomputedAttackMs = 10;
constexpr uint8_t kBassInstrument = 20;
constexpr double kCrossoverHz = 80.0;
constexpr double kBassCrossoverHz = 40.0;
constexpr uint32_t kMakeupBaseBits = 1071225241; // upper bits of about 0.4

struct NoteData
{
    // 1 from the start of a note, then falling in equal steps to 0 once it is released.
    double gate = 0.0;
    // The highest sum of harmonic levels since the note started.
    double peakReference = 0.0;
    // 1.1 / peakReference, or 0 when that is not finite.
    double normalisation = 0.0;
    LevelFollower level;
    LevelFollower harmonics[kWeights];
    ButterworthLowPass lowPass;
};

// Everything the audio entries keep between calls; audio thread only.
struct DspState
{
    Derived derived;
    // The parameter generation that derived was computed from.
    uint32_t applied = 0;
    int32_t releaseMs = kPreparedReleaseMs;
    NoteData notes[kNotes];
    BandSplit split;
    LevelFollower lowLevel;  // L1 / S1
    LevelFollower lowLevel2; // L2 / S2
    LevelFollower lowGate;   // g1
    LevelFollower highLevel; // L3 / S3
    LevelFollower highGate;  // g2
    ButterworthLowPass plucktoneA;
    ButterworthLowPass plucktoneB;
    double meterPeaks[kMeters] = {};
    int meterCount = 0;
};

// Constant-initialised (every member has a constant default), so the audio
// thread never meets a first-use guard.
DspState dspState;

DspState& Dsp()
{
    return dspState;
}

double MakeupBase()
{
    // The lower 32 bits stay zero; memcpy then reinterprets the pattern as a double without
    // breaking the aliasing rules.
    const uint64_t bits = static_cast<uint64_t>(kMakeupBaseBits) << 32;
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

void Recompute(DspState& s)
{
    SharedParameters& shared = Shared();
    // Read before the parameters: if the generation rises during the reads below, it differs from
    // applied and the next call recomputes.
    s.applied = shared.generation.load(std::memory_order_acquire);
    Derived& d = s.derived;
    const double rate = d.sampleRate;
    const double sustain = Parameter(kSustain);
    const double attack = Parameter(kAttack);
    const double dynamics = Parameter(kDynamics);
    d.edge = Parameter(kEdge);
    const double plucktone = Parameter(kPlucktone);
    const double subs = Parameter(kSubs);
    const double gate = Parameter(kNoisegate);
    for (int i = 0; i < kWeights; ++i)
        d.weights[i] = Parameter(kFirstWeight + i);

    // The gate's fall per sample: 50 ms at 44100 Hz gives 1/2205, so a released note closes in
    // 2205 samples.
    d.releaseStep = 1.0 / (double(s.releaseMs) * 0.001 * rate);
    // A sustain of 0, 0.5 or 1 gives the exponent 1, 0 or -1: the gain follows the note's level,
    // ignores it or works against it. dynamicsExponent does the same for the peak level.
    d.sustainExponent = 1.0 - 2.0 * sustain;
    d.dynamicsExponent = 1.0 - 2.0 * dynamics;
    const double b = FastPower(MakeupBase(), d.dynamicsExponent);
    // Offsets the dynamics gain at a level of about 0.4: dynamics 0 gives about 2.5, 0.5 gives 1
    // and 1 gives about 0.4. The bound of 0.1 matches the limit of 10 on that gain in the audio
    // entries.
    d.makeup = b > 10.0 ? 0.1 : 1.0 / b;
    // 0, 0.5 and 1 give 50, 800 and 12800 Hz.
    d.plucktoneHz = 50.0 * std::pow(2.0, 8.0 * plucktone);
    s.plucktoneA.SetCutoff(d.plucktoneHz, rate);
    s.plucktoneB.SetCutoff(d.plucktoneHz, rate);
    // Decibels to a linear level: gate 0 is -100 dB (0.00001) and gate 1 is 0 dB (1.0).
    d.gateThreshold = std::pow(10.0, ((1.0 - gate) * -100.0) / 20.0);
    // Runs from -90 dB at 0 to +10 dB at 1, with unity gain at 0.9.
    d.subLevel = std::pow(10.0, (subs * 100.0 - 90.0) / 20.0);
    // The two weights add up to 2, so attack moves level between the harmonics and the residual's
    // high band; 0.5 gives both 1.
    d.tonalWeight = 2.0 * attack;
    d.transientWeight = 2.0 - 2.0 * attack;
}

void TakeChanges(DspState& s)
{
    // Before Prepare there is no sample rate to compute with. Relaxed loads are enough for this
    // test, because Recompute reads the generation again with acquire.
    if (Shared().prepared.load(std::memory_order_relaxed) &&
        Shared().generation.load(std::memory_order_relaxed) != s.applied)
        Recompute(s);
}

void Meter(DspState& s, int i, double value)
{
    s.meterPeaks[i] = std::max(s.meterPeaks[i], std::fabs(value));
}
} // namespace

void Prepare(uint8_t instrument, int32_t sampleRate, int32_t, int32_t* attackMs, int32_t* releaseMs, double*)
{
    DspState& s = Dsp();
    const double rate = sampleRate > 0 ? double(sampleRate) : 44100.0;
    s.derived.sampleRate = rate;
    // The effect's times change only here, while the effect that asked is
    // certainly alive: 30 ms attack (10 ms once recomputed below), 50 ms release.
    if (attackMs != nullptr)
        *attackMs = kPreparedAttackMs;
    if (releaseMs != nullptr)
        *releaseMs = kPreparedReleaseMs;
    // Kept here because Recompute needs the time later, when the caller's pointer is no longer at
    // hand.
    s.releaseMs = kPreparedReleaseMs;

    for (int n = 0; n < kNotes; ++n)
    {
        NoteData& note = s.notes[n];
        // The equal-tempered pitch in Hz: note 69 is 72 semitones, or six octaves, above 6.875,
        // which makes 440.
        const double f = 6.875 * std::exp((n + 3) / 12.0 * 0.69314718055995);
        // Clears the old note first; the coefficients set below would be lost if this came later.
        note = NoteData();
        note.lowPass.SetCutoff(12.0 * f, rate);
        // The follower speeds scale with the pitch, and below with the harmonic number too: note
        // 69 uses 220 and 1760 Hz here.
        note.level.decay = OnePole(f / 2.0, rate);
        note.level.smoothing = OnePole(4.0 * f, rate);
        for (int h = 1; h <= kWeights; ++h)
        {
            note.harmonics[h - 1].decay = OnePole(h * f / 2.0, rate);
            note.harmonics[h - 1].smoothing = OnePole(4.0 * h * f, rate);
        }
    }

    s.lowLevel = LevelFollower{OnePole(7.5, rate), OnePole(75.0, rate)};
    s.lowLevel2 = LevelFollower{OnePole(100.0, rate), OnePole(100.0, rate)};
    s.lowGate = LevelFollower{OnePole(7.5, rate), OnePole(40.0, rate)};
    s.highLevel = LevelFollower{OnePole(100.0, rate), OnePole(100.0, rate)};
    s.highGate = LevelFollower{OnePole(10.0, rate), OnePole(80.0, rate)};
    s.split.Set(instrument == kBassInstrument ? kBassCrossoverHz : kCrossoverHz, rate);
    s.split.Clear();
    s.plucktoneA.Clear();
    s.plucktoneB.Clear();
    std::fill(std::begin(s.meterPeaks), std::end(s.meterPeaks), 0.0);
    s.meterCount = 0;
    for (std::atomic<float>& m : Shared().meters)
        m.store(0.0f, std::memory_order_relaxed);

    Shared().prepared.store(true, std::memory_order_release);
    // Called directly, not through TakeChanges, because a new sample rate needs new values even
    // when no parameter has changed.
    Recompute(s);
    if (attackMs != nullptr)
        *attackMs = kRecomputedAttackMs;
}

void ProcessVoice(uint8_t noteNumber, int32_t phase, double* harmonics, const double* envelopes)
{
    if (noteNumber >= kNotes || harmonics == nullptr || envelopes == nullptr)
        return;
    DspState& s = Dsp();
    TakeChanges(s);
    const Derived& d = s.derived;
    // The state belongs to the note number, so two voices on the same note share it.
    NoteData& note = s.notes[noteNumber];

    double levels[kWeights];
    if (phase == 1)
    {
        note.gate = 1.0;
        for (int h = 0; h < kWeights; ++h)
        {
            // A new voice starts its followers at the current envelope, so nothing is left of the
            // previous note's level.
            note.harmonics[h].peak = note.harmonics[h].smoothed = envelopes[h];
            levels[h] = envelopes[h];
        }
    }
    else
        for (int h = 0; h < kWeights; ++h)
            levels[h] = note.harmonics[h].Take(envelopes[h]);
    if (phase == 3)
        note.gate = std::max(0.0, note.gate - d.releaseStep);

    double sum = 0.0;
    for (int h = 0; h < kWeights; ++h)
    {
        sum += levels[h];
        Meter(s, h, levels[h]);
    }
    const double noteLevel = note.level.Take(sum);
    // The reference starts again with each new voice and afterwards only rises, so a decaying note
    // is measured against its own peak.
    if (phase == 1 || sum > note.peakReference)
    {
        note.peakReference = sum;
        // A voice that starts with no harmonic level at all has no scale to
        // normalise by: it gets factor 0 (not 1.1 / 0) until it sounds.
        const double factor = 1.1 / sum;
        note.normalisation = std::isfinite(factor) ? factor : 0.0;
    }

    // The level relative to the peak, raised to the sustain exponent. With exponent -1 a product
    // of 0.11 gives a gain of about 9, while 0.01 would give 100 and is held at 20, which limits
    // the boost of a fading note.
    const double t = std::min(FastPower(note.gate * noteLevel * note.normalisation, d.sustainExponent), 20.0);
    const double m = std::min(FastPower(note.peakReference, d.dynamicsExponent), 10.0);
    double b = 0.0;
    for (int h = 0; h < kWeights; ++h)
    {
        b += m * d.weights[h] * t * harmonics[h];
        // Each slot is emptied because the whole mix goes back through slot 0 alone.
        harmonics[h] = 0.0;
    }
    double result = 0.0;
    if (d.edge > 0.0)
    {
        // Makeup goes in before the clipping here and at the end in the other branch, so it counts
        // once either way.
        b *= d.makeup;
        const double limit = 1.1 * note.peakReference;
        // The drive grows from 1 towards 8 as edge goes to 1, and the limit keeps the result
        // within 1.1 times the note's peak.
        const double driven = std::clamp(b * (7.0 * d.edge + 1.0), -limit, limit);
        result = d.tonalWeight * note.gate * 0.5 * note.lowPass.Process(driven);
    }
    else
        result = d.tonalWeight * note.gate * d.makeup * 0.5 * b;
    harmonics[0] = result;
}

double ProcessTransient(double x, double, double)
{
    DspState& s = Dsp();
    TakeChanges(s);
    const Derived& d = s.derived;
    double low = 0.0, high = 0.0;
    s.split.Process(x, low, high);

    const double s1 = s.lowLevel.Take(std::fabs(low));
    const double s2 = s.lowLevel2.Take(s1);
    // The yes-or-no comparison is smoothed by a follower, so the gate fades instead of switching
    // with a click.
    const double g1 = s.lowGate.Take(s2 > d.gateThreshold ? 1.0 : 0.0);
    // The limit follows the band's own current level, so the drive changes the waveform more than
    // the loudness.
    if (d.edge != 0.0)
        low = std::clamp(low * (7.0 * d.edge + 1.0), -1.1 * s1, 1.1 * s1);
    // The low band gets neither makeup nor the transient weight; its subs level is applied at the
    // return, after the meter has read it.
    const double lowOut = s.plucktoneB.Process(std::min(FastPower(s1, d.dynamicsExponent), 10.0) * g1 * low);

    const double s3 = s.highLevel.Take(std::fabs(high));
    const double g2 = s.highGate.Take(d.gateThreshold < s3 ? 1.0 : 0.0);
    if (d.edge != 0.0)
        high = std::clamp(high * (7.0 * d.edge + 1.0), -1.1 * s3, 1.1 * s3);
    const double highOut = s.plucktoneA.Process(std::min(FastPower(s3, d.dynamicsExponent), 10.0) * d.makeup * 0.5 *
                                                g2 * d.transientWeight * high);

    Meter(s, kWeights, lowOut);
    Meter(s, kWeights + 1, highOut);
    // Only this method publishes the meters, including the harmonic peaks from ProcessVoice. The
    // count is in calls: 4410 are 0.1 s at 44100 Hz.
    if (++s.meterCount >= kMeterWindow)
    {
        for (int i = 0; i < kMeters; ++i)
        {
            Shared().meters[i].store(static_cast<float>(s.meterPeaks[i]), std::memory_order_relaxed);
            s.meterPeaks[i] = 0.0;
        }
        s.meterCount = 0;
    }
    return highOut + lowOut * 0.5 * d.subLevel;
}

const Derived& CurrentDerived()
{
    return Dsp().derived;
}

bool RecomputeIfChanged()
{
    DspState& s = Dsp();
    // True only if TakeChanges took up a different generation; before Prepare it stays false. This
    // changes the audio state, so it must not run beside the audio entries.
    const uint32_t before = s.applied;
    TakeChanges(s);
    return s.applied != before;
}

bool IsPrepared()
{
    return Shared().prepared.load(std::memory_order_acquire);
}

NoteView NoteState(int n)
{
    const NoteData& note = Dsp().notes[std::clamp(n, 0, kNotes - 1)];
    return NoteView{note.gate, note.peakReference, note.normalisation};
}

void NoteLowPass(int n, double out[5])
{
    const ButterworthLowPass& f = Dsp().notes[std::clamp(n, 0, kNotes - 1)].lowPass;
    // The order is b0, b1, b2, a1, a2, and out must have room for all five.
    const double values[5] = {f.b0, f.b1, f.b2, f.a1, f.a2};
    std::copy(values, values + 5, out);
}

void PlucktoneLowPass(double out[5])
{
    // One filter stands for both, since Recompute gives them the same cutoff.
    const ButterworthLowPass& f = Dsp().plucktoneA;
    const double values[5] = {f.b0, f.b1, f.b2, f.a1, f.a2};
    std::copy(values, values + 5, out);
}

void Gates(double& low, double& high)
{
    low = Dsp().lowGate.smoothed;
    high = Dsp().highGate.smoothed;
}
} // namespace Expressor
