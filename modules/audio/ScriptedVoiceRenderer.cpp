/*
 * Splits one voice's harmonics out of a running residual, sample by sample, and passes them to a
 * callback from the effect's entry table before summing them. Reset ties the renderer to an effect
 * and takes the release coefficient from it. Update writes the section and envelope coefficients
 * that ProcessSample reads; until it runs, the sections keep their start tuning. ProcessSample
 * moves the gain, runs the sections in series and counts samples, and Release stores that count as
 * the release time.
 */
#include "modules/audio/ScriptedVoiceRenderer.h"

#include "modules/audio/ScriptedNHXEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
// The sections' state before the first Update.
constexpr ScriptedVoiceRenderer::Section kStartSection{
    0.0, 0.0, 0.0713586808669493, 0.04176560280224924, 0.9919922421649457, 0.07078725783113785, 0.005051285341018623};
constexpr double kRendererLn1e4 = 9.210440366976517; // 80 dB
constexpr double kRendererLn100 = 4.605170185988091; // 40 dB
constexpr double kRendererGoneGain = 1e-9;
constexpr double kEnvelopeMsRate = 300.0;       // harmonic envelopes: 300 ms to 1 %
constexpr double kUnpreparedEnvelope = 1.323e7; // 44100 x 300
constexpr int kPitchesAveraged = 7;
// Band-pass centres stay below this fraction of the sample rate: a centre
// at or above half the rate would turn the section unstable.
constexpr double kHighestCentre = 0.45;
} // namespace

// Pooled: the effect owns the memory.
ScriptedVoiceRenderer::~ScriptedVoiceRenderer() = default;

void ScriptedVoiceRenderer::Reset(ScriptedNHXEffect* owner)
{
    effect = owner;
    voice = FrameVoice{};
    sampleCounter = 0;
    releaseTime = 0;
    finished = false;
    for (Section& s : sections)
        s = kStartSection;
    for (Envelope& e : envelopes)
        e = Envelope{0.0, 0.0, 0.0};
    voiceGain = 0.0;
    // The gain is multiplied by the coefficient once per released sample: 100 ms at 44100 Hz is
    // 4410 steps of about 0.99791, which make 1e-4. A release time of 0 gives coefficient 0 and
    // silence on the first released sample.
    const double samples = double(owner->releaseMs) * owner->sampleRate / 1000.0;
    releaseCoefficient = samples > 0.0 ? std::exp(-kRendererLn1e4 / samples) : 0.0;
}

void ScriptedVoiceRenderer::Start()
{
    // Gain, filter states and envelopes stay as they are, so a restarted voice rises from its
    // present gain.
    finished = false;
    sampleCounter = 0;
    releaseTime = 0;
}

void ScriptedVoiceRenderer::Release()
{
    // Once: a renderer released before its first sample (counter 0) stays held.
    if (releaseTime == 0)
        releaseTime = sampleCounter;
}

void ScriptedVoiceRenderer::Update(const FrameVoice& v, const OndrelFrame*)
{
    double pitch = 0.0;
    for (int k = 0; k < kPitchesAveraged; ++k)
        pitch += v.pitch.Back(k);
    const double f0 = NoteToFrequency(pitch / kPitchesAveraged);
    const double rate = effect->sampleRate;
    const double k = 1.0 / (effect->quality * 1.99526231497);
    for (int c = 1; c <= kHarmonics; ++c)
    {
        Section& s = sections[c - 1];
        const double centre = std::min(c * f0, kHighestCentre * rate);
        s.g = std::tan(centre * M_PI / rate);
        s.k = k;
        s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
        s.a2 = s.a1 * s.g;
        s.a3 = s.a2 * s.g;
    }
    const double t = rate > 0.0 ? rate * kEnvelopeMsRate : kUnpreparedEnvelope;
    const double release = std::exp(-kRendererLn100 / (t * 0.001));
    for (Envelope& e : envelopes)
    {
        // With attack 0 a louder sample sets the level at once. Only the fall is smoothed, at
        // 44100 Hz by about 0.99965 per sample.
        e.attack = 0.0;
        e.release = release;
    }
}

bool ScriptedVoiceRenderer::ProcessSample(const FrameVoice& v, int phase, double, double chain, double& tonalOut,
                                          double& chainOut)
{
    double y = static_cast<float>(chain);
    double& d = voiceGain;
    const bool released = releaseTime > 0;
    if (!released)
    {
        if (d < 1.0)
        {
            const double rate = effect->sampleRate;
            // The cap at rate limits the attack to one second.
            const double count = std::min(double(effect->attackMs) * rate / 1000.0, rate);
            d += count < 1.0 ? 1.0 : 1.0 / count;
        }
    }
    else
    {
        d *= releaseCoefficient;
        // The finish test below needs an exact 0. From gain 1 this cut comes after 2.25 release
        // times, 180 dB against 80.
        if (d < kRendererGoneGain)
            d = 0.0;
        phase = 3;
    }

    double harmonics[kHarmonics];
    double levels[kHarmonics];
    for (int j = 0; j < kHarmonics; ++j)
    {
        Section& s = sections[j];
        const double w = y - s.s2;
        const double bp = s.a1 * s.s1 + s.a2 * w;
        const double lp = s.s2 + s.a2 * s.s1 + s.a3 * w;
        s.s1 = 2.0 * bp - s.s1;
        s.s2 = 2.0 * lp - s.s2;
        // Multiplying by k brings the band-pass to unit gain at its centre, so h can be subtracted
        // directly.
        const double h = s.k * bp;
        harmonics[j] = h;
        Envelope& e = envelopes[j];
        const double m = static_cast<float>(std::fabs(h));
        e.state = (e.state - m) * (m > e.state ? e.attack : e.release) + m;
        levels[j] = static_cast<float>(e.state);
        y -= d * h;
    }

    if (effect->entries.processVoice != nullptr)
        effect->entries.processVoice(static_cast<uint8_t>(v.note), phase, harmonics, levels);

    // Summed after the callback, so tonalOut takes the harmonics as the callback leaves them,
    // while the residual y is already settled.
    double sum = 0.0;
    for (double h : harmonics)
        sum += h;
    tonalOut = d * sum;
    chainOut = y;
    if (released && d == 0.0)
        finished = true;
    ++sampleCounter;
    return true;
}
