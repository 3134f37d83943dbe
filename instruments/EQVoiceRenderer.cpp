/*
 * Separates one note's harmonics from a signal with two sets of eleven band-pass sections, one
 * measuring the dry input and one taking bands out of the chained signal. The bank calls Update
 * once a block for the tuning and then GenerateSample for every sample. Release only records a
 * time, which switches GenerateSample from its held branch to its released one; the finished flag
 * raised there is read by the bank at its next block. Sections and gains are indexed 0 to 10, the
 * level arrays 1 to 11.
 */
#include "instruments/EQVoiceRenderer.h"

#include "instruments/RendererBank.h"

#include <algorithm>
#include <cmath>

namespace
{
// Quality 10 dB above the bank's base: k = 1 / (qBase x 10^(6/20)).
constexpr double kQualityFactor = 1.99526231497;
} // namespace

// Solves the section implicitly: y1 is the band-pass and y2 the low-pass output, both found from
// the stored states with no delay in the feedback. The trapezoidal rule then moves the states, and
// the factor k brings the band's peak to 1.
double EQVoiceRenderer::Section::Step(double u)
{
    const double y3 = u - ic2;
    const double y1 = a1 * ic1 + a2 * y3;
    const double y2 = ic2 + a2 * ic1 + a3 * y3;
    ic1 = 2.0 * y1 - ic1;
    ic2 = 2.0 * y2 - ic2;
    return k * y1;
}

EQVoiceRenderer::EQVoiceRenderer(BaseMOD::RendererBank& rendererBank, BaseMOD& ownerModule)
    : bank(&rendererBank), owner(&ownerModule)
{
    Reset();
}

EQVoiceRenderer::~EQVoiceRenderer() = default;

void EQVoiceRenderer::Reset()
{
    voice = FrameVoice();
    samplesRendered = 0;
    releaseTime = 0;
    finished = false;
    // Until the first Update: a tuning of 100 Hz harmonics at 48 kHz.
    for (int h = 0; h < kHarmonics; ++h)
    {
        Section s;
        s.g = std::tan((h + 1) * 100.0 * kPi / 48000.0);
        s.k = 1.0 / (10.0 * kQualityFactor);
        s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
        s.a2 = s.g * s.a1;
        s.a3 = s.g * s.a2;
        inputBands[h] = s;
        chainBands[h] = s;
        gains[h] = 0.0f;
    }
    std::fill(holdLevel, holdLevel + 12, 1.0);
    std::fill(extraction, extraction + 12, 0.0);
    std::fill(crossfadeAt, crossfadeAt + 12, 0.0);
    std::fill(crossfadeIn, crossfadeIn + 12, 0.0);
    std::fill(crossfadeOut, crossfadeOut + 12, 1.0);
}

void EQVoiceRenderer::Start()
{
    // Filter states, tuning and crossfade values are left alone, so a renderer taken over by
    // another note keeps its filters running. Clearing releaseTime is what puts a released
    // renderer back into the held branch.
    std::fill(holdLevel, holdLevel + 12, 1.0);
    std::fill(extraction, extraction + 12, 0.0);
    samplesRendered = 0;
    releaseTime = 0;
    finished = false;
}

double EQVoiceRenderer::GetLevel()
{
    return 0.0;
}

void EQVoiceRenderer::Update(const FrameVoice& v, const OndrelFrame* context)
{
    if (context == nullptr)
        return;
    const double f0 = NoteToFrequency(static_cast<double>(v.pitch.Newest()));
    const double k = 1.0 / (bank->qBase * kQualityFactor);
    for (int h = 1; h <= kHarmonics; ++h)
    {
        // A harmonic at or above half the rate has no band: past there the
        // tangent turns negative and the section would ring up without end.
        const double ratio = h * f0 / bank->sampleRate;
        const bool audible = ratio > 0.0 && ratio < 0.5;
        const double g = audible ? std::tan(ratio * kPi) : 0.0;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        for (Section* s : {&inputBands[h - 1], &chainBands[h - 1]})
        {
            s->g = g;
            s->k = k;
            s->a1 = a1;
            s->a2 = a2;
            s->a3 = a3;
            // With g = 0 a step leaves both states as they are, so an old ic1 would come out as a
            // constant; clearing them makes the band silent.
            if (!audible)
                s->ic1 = s->ic2 = 0.0;
        }
    }
    for (int j = 0; j < kHarmonics; ++j)
        gains[j] = context->settings.harmonicGains[j];
}

bool EQVoiceRenderer::GenerateSample(const FrameVoice&, int, double x, double c, double* out, double& chainedOut)
{
    const double d = bank->extractionDecay;
    const bool released = releaseTime > 0;
    if (released)
    {
        for (int j = 0; j < 12; ++j)
        {
            holdLevel[j] = std::min(1.0, holdLevel[j] + bank->attackPole * holdLevel[j] + bank->attackStep);
            extraction[j] = extraction[j] * d;
        }
    }
    else
    {
        for (int j = 1; j < 12; ++j)
        {
            holdLevel[j] = holdLevel[j] < 0.01 ? 0.01 : holdLevel[j] * d;
            // Growth by 1 / d needs a start above zero, so the first held sample after Start lifts
            // the extraction from 0 to 0.01 / d.
            extraction[j] = std::min(1.0, std::max(0.01, extraction[j]) / d);
        }
    }
    // The crossfade's sine and cosine change only while the extraction
    // moves; once it has settled at 1 they are kept.
    for (int h = 1; h <= kHarmonics; ++h)
        if (extraction[h] != crossfadeAt[h])
        {
            crossfadeAt[h] = extraction[h];
            crossfadeIn[h] = std::sin(extraction[h] * kPi / 2.0);
            crossfadeOut[h] = std::cos(extraction[h] * kPi / 2.0);
        }
    double band[12] = {};
    for (int h = 1; h <= kHarmonics; ++h)
    {
        band[h] = inputBands[h - 1].Step(x);
        const double bp = chainBands[h - 1].Step(c);
        // Each harmonic works on what the ones before it left. At extraction 0.5 the cosine is
        // 0.707 and that share of the band stays in the chain; at 1 it is about 0 and the band is
        // gone.
        c = (c - bp) + crossfadeOut[h] * bp;
    }
    for (int h = 1; h <= kHarmonics; ++h)
        out[h] = static_cast<double>(gains[h - 1]) * crossfadeIn[h] * band[h];
    chainedOut = c;
    if (released)
    {
        double lowest = 1.0;
        for (int j = 1; j < 12; ++j)
            lowest = std::min(lowest, holdLevel[j]);
        if (lowest >= 0.999)
            finished = true;
    }
    ++samplesRendered;
    return true;
}

bool EQVoiceRenderer::ProcessSample(const FrameVoice&, int, double, double, double&, double&)
{
    return false;
}

void EQVoiceRenderer::Release()
{
    // A renderer that has made no sample yet stores 0, which still means held. Later calls keep
    // the first release time.
    if (releaseTime == 0)
        releaseTime = samplesRendered;
}

bool EQVoiceRenderer::IsFinished()
{
    return finished;
}

int32_t EQVoiceRenderer::GetReleaseTime()
{
    return releaseTime;
}
