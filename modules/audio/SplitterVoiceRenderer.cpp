/*
 * Renders one voice twice over: its tonal part, and the residual left when its harmonics are
 * removed. Update runs once per block, tunes both filter banks, sets a level target for each
 * partial and decides when a sine replaces a filtered harmonic. ProcessSample uses those results
 * for each sample and leaves the last filtered value of each harmonic in lastTonal, from which
 * Update starts the sine. A replaced harmonic stays a sine until Start or Reset.
 */
#include "modules/audio/SplitterVoiceRenderer.h"

#include "core/CanvasColor.h"
#include "modules/audio/SplitterBank.h"
#include "modules/audio/SustainProfileTable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kHalfTurn = 3.141592653589793;
constexpr double kFullTurn = 6.283185307179586;
// ln(1e-4): the release falls by 80 dB over the context's release time.
constexpr double kEightyDb = 9.210440366976517;
constexpr double kSilentGain = 1e-9;
constexpr double kQualityScale = 1.99526231497;
constexpr float kStartAmplitude = 1e-5f;
constexpr double kHighestPartialHz = 10000.0;
constexpr int kRingLength = 20;

// Every section's coefficients until the first Update.
constexpr SplitterVoiceRenderer::Section kFreshSection{
    0.0, 0.0, 0.0713586808669493, 0.04176560280224924, 0.9919922421649457, 0.07078725783113785, 0.005051285341018623};

// One step of the section, which moves its states s1 and s2 on. The factor k gives the band unit
// gain at its centre, so the result can be subtracted from the signal.
double RunSection(SplitterVoiceRenderer::Section& s, double x)
{
    const double w = x - s.s2;
    const double bp = s.a1 * s.s1 + s.a2 * w;
    const double lp = s.s2 + s.a2 * s.s1 + s.a3 * w;
    s.s1 = 2.0 * bp - s.s1;
    s.s2 = 2.0 * lp - s.s2;
    return s.k * bp;
}
} // namespace

SplitterVoiceRenderer::SplitterVoiceRenderer()
{
    Reset(nullptr);
}

SplitterVoiceRenderer::~SplitterVoiceRenderer() = default;

void SplitterVoiceRenderer::Reset(SplitterBank* owner)
{
    voice = FrameVoice{};
    bank = owner;
    sampleCounter = 0;
    releaseTime = 0;
    finished = false;
    for (Section& s : sections)
        s = kFreshSection;
    voiceGain = 0.0;
    releaseCoefficient = 0.0;
    for (int n = 0; n < kAmplitudes; ++n)
    {
        // A small value above 0, because Update divides by the amplitude when a sine takes over.
        amplitude[n] = n == 0 ? 0.0f : kStartAmplitude;
        amplitudeStep[n] = 0.0f;
    }
    for (int n = 0; n <= kPartials; ++n)
    {
        phase[n] = 0.0f;
        resynthesised[n] = n > kHarmonics ? 1 : 0;
    }
    for (int j = 0; j <= kHarmonics; ++j)
    {
        harmonicGain[j] = 0.0;
        lastTonal[j] = 0.0;
    }
    frameCounter = 5;
    filteredPlusOne = kHarmonics + 1;
}

void SplitterVoiceRenderer::Start()
{
    // Gain, amplitudes and filter states are kept, so a renderer taken over while still sounding
    // goes on from its present level.
    for (float& p : phase)
        p = 0.0f;
    sampleCounter = 0;
    releaseTime = 0;
    finished = false;
    for (double& v : lastTonal)
        v = 0.0;
    for (int n = 1; n <= kPartials; ++n)
        resynthesised[n] = n > kHarmonics ? 1 : 0;
    frameCounter = 5;
}

void SplitterVoiceRenderer::Release()
{
    if (releaseTime == 0)
        releaseTime = sampleCounter;
}

void SplitterVoiceRenderer::Update(const FrameVoice& v, const OndrelFrame* context)
{
    if (context == nullptr || bank == nullptr)
        return;
    const FrameSettings& tone = context->settings;
    const double rate = bank->sampleRate;
    // Worked out on each Update, so a changed release time also acts on a release already under
    // way.
    releaseCoefficient = std::exp(-kEightyDb / (double(tone.releaseMs) * rate / 1000.0));

    ++frameCounter;
    // Walks the profile rows forwards and back: counters 499, 500 and 501 give positions 499, 500
    // and 499, and 999 gives 1. The counter starts at 5 and is raised first, so a new voice begins
    // at row 6.
    int position = frameCounter % 1000;
    if (position >= 500)
        position = 1000 - position;
    const uint8_t* row = nullptr;
    if (tone.sustainProfile != nullptr)
        if (const uint8_t* matrix = static_cast<const SustainProfileTable*>(tone.sustainProfile)->Nearest(v.note))
            row = matrix + size_t(position) * SustainProfileTable::kRowBytes;

    const double f0 = NoteToFrequency(v.pitch.Newest());
    for (int c = 1; c <= kHarmonics; ++c)
    {
        const double g = std::tan(c * f0 * kHalfTurn / rate);
        const double k = 1.0 / (bank->quality * kQualityScale);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = a1 * g;
        const double a3 = a2 * g;
        // Bank A sits at 1 to 11 and bank B at 13 to 23. They share coefficients but need separate
        // states, since they filter different signals.
        for (Section* s : {&sections[c], &sections[kHarmonics + 1 + c]})
        {
            s->g = g;
            s->k = k;
            s->a1 = a1;
            s->a2 = a2;
            s->a3 = a3;
        }
    }

    const double level = std::max(1.0, double(v.amplitude.Newest()));
    const double fadeIn = std::min(1.0, double(v.age) * bank->blockDurationMs / double(tone.fadeInMs));
    for (int n = 1; n <= kPartials; ++n)
    {
        // Harmonic gain n of the context is its entry n - 1.
        const double e = n <= 8 ? double(tone.harmonicGains[n - 1]) : 1.0;
        if (n <= kHarmonics)
            harmonicGain[n] = tone.harmonicGains[n - 1];
        double target = 0.0;
        if (row != nullptr)
        {
            // Profile bytes are steps of 0.4 dB with 250 as 0 dB, so 200 means -20 dB, a gain of
            // 0.1. With full fade-in and a profile level of 128, level 128 then gives target 12.8
            // and level 64 gives 3.2, because the level enters twice.
            const double d = DBToGain(float((int(row[n]) - 250) / 2.5), -100.0f);
            target = fadeIn * level * (level * d * double(tone.profileLevel) / 128.0) / 128.0;
        }
        if (n <= kHarmonics && resynthesised[n] == 0)
        {
            const double measured = v.partials[n - 1].rawAmplitude;
            // While the measured level is above the target the harmonic stays filtered, and
            // amplitude follows the measurement so that it is ready for the change.
            if (target < measured)
                target = measured;
            else
            {
                const double last = lastTonal[n];
                if (last != 0.0)
                {
                    // The sine should start at the last filtered value. With last 3 and amplitude
                    // 6, h is 0.5 and the phase 1/12 of a cycle.
                    double h = last / double(amplitude[n]);
                    // An amplitude of 0 gives an infinite h; the sign of last then picks a peak of
                    // the sine.
                    if (!std::isnormal(h))
                        h = last > 0.0 ? 1.0 : -1.0;
                    h = std::clamp(h, -1.0, 1.0);
                    phase[n] = float(std::asin(h) / kFullTurn);
                    // Makes up for the clamp: with last 8, amplitude 4 and gains of 1, h becomes
                    // 1, the phase 0.25 and the amplitude 8.
                    amplitude[n] = float(last / (e * std::sin(kFullTurn * phase[n]) * voiceGain));
                }
                else
                    phase[n] = 0.0f;
                resynthesised[n] = 1;
            }
        }
        // Spreads the change over 256 samples: going from 2 to 10 adds 0.03125 per sample.
        amplitudeStep[n] = float((e * target * voiceGain - double(amplitude[n])) / 256.0);
    }
}

double SplitterVoiceRenderer::Frequency(const FrameVoice& v) const
{
    if (releaseTime == 0)
        return NoteToFrequency(v.pitch.Newest());
    // After the release the pitch is the mean of up to 19 recent values, rounded to a whole note,
    // so a stray last pitch has little effect. A mean of 60.3 plays as 60.
    const int count = std::min(std::max(v.age, 1), kRingLength - 1);
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += v.pitch.Back(k);
    return NoteToFrequency(std::floor(sum / count + 0.5));
}

bool SplitterVoiceRenderer::ProcessSample(const FrameVoice& v, int, double x, double y, double& tonalOut,
                                          double& chainOut)
{
    const double rate = bank != nullptr ? bank->sampleRate : 0.0;
    if (releaseTime == 0)
    {
        if (voiceGain < 1.0)
        {
            const double samples = std::min(double(bank != nullptr ? bank->attackMs : 0) * rate / 1000.0, rate);
            voiceGain += samples < 1.0 ? 1.0 : 1.0 / samples;
        }
    }
    else
    {
        voiceGain *= releaseCoefficient;
        if (voiceGain < kSilentGain)
            voiceGain = 0.0;
    }
    const double d = voiceGain;

    double tonal = 0.0;
    for (int j = 1; j <= kHarmonics; ++j)
    {
        // Bank A sections each filter the same input, while bank B works in series on what the
        // section before left. Both run on after a sine takes over, so the residual stays free of
        // the harmonic and bank A's states stay current for a restart.
        const double band = RunSection(sections[j], x);
        const double residual = RunSection(sections[kHarmonics + 1 + j], y);
        y -= d * residual;
        if (resynthesised[j] == 0)
        {
            const double term = harmonicGain[j] * band * d;
            lastTonal[j] = term;
            tonal += term;
        }
    }

    const double f = Frequency(v);
    // At 440 Hz the last partial is 22, at 9680 Hz. Partials above the limit are silent and their
    // phases stand still.
    for (int n = 1; n <= kPartials && n * f <= kHighestPartialHz; ++n)
    {
        if (resynthesised[n] == 0)
            continue;
        // A partial at amplitude 0 adds nothing; its phase runs on.
        if (amplitude[n] != 0.0f)
            tonal += std::sin(kFullTurn * phase[n]) * double(amplitude[n]) * d;
        // Phases count cycles, so taking off the whole part keeps them within one turn, also after
        // a negative start phase.
        const double next = double(phase[n]) + n * f / rate;
        phase[n] = float(next - std::floor(next));
    }

    if (releaseTime != 0 && d == 0.0)
        finished = true;
    for (int n = 1; n < kAmplitudes; ++n)
        amplitude[n] = std::max(amplitude[n] + amplitudeStep[n], 0.0f);
    ++sampleCounter;
    tonalOut = tonal;
    chainOut = y;
    return true;
}
