/*
 * Keeps a chain of harmonic followers in step with the notes of each frame and runs the block's
 * left channel through it. Process sets the timing, matches voices to renderers by note, releases
 * those whose note was not marked, drops the finished ones, tunes the rest and only then renders.
 * Renderers move between the active and the spare list without being destroyed, and the order of
 * the active list is the order of the chain.
 */
#include "instruments/RendererBank.h"

#include "core/CanvasColor.h"

#include <algorithm>
#include <cmath>

namespace
{
// ln 101: the pole that brings 1 % of the way in attackMs.
constexpr double kAttackLog = 4.61512051684126;
} // namespace

BaseMOD::RendererBank::RendererBank(BaseMOD& ownerModule) : owner(ownerModule)
{
    renderers.reserve(kSpareRenderers * 2);
    spare.reserve(kSpareRenderers * 2);
    for (int i = 0; i < kSpareRenderers; ++i)
        spare.push_back(std::make_unique<EQVoiceRenderer>(*this, owner));
}

BaseMOD::RendererBank::~RendererBank() = default;

const EQVoiceRenderer* BaseMOD::RendererBank::FindById(int32_t id) const
{
    for (const auto& r : renderers)
        if (r->voice.id == id)
            return r.get();
    return nullptr;
}

EQVoiceRenderer& BaseMOD::RendererBank::AddRenderer()
{
    std::unique_ptr<EQVoiceRenderer> r;
    if (!spare.empty())
    {
        r = std::move(spare.back());
        spare.pop_back();
        r->Reset();
    }
    else
    {
        r = std::make_unique<EQVoiceRenderer>(*this, owner);
    }
    renderers.push_back(std::move(r));
    return *renderers.back();
}

void BaseMOD::RendererBank::RemoveFinished()
{
    // Compacts in place so that the survivors keep their order, which matters because each one
    // filters what the one before it left.
    auto kept = renderers.begin();
    for (auto it = renderers.begin(); it != renderers.end(); ++it)
    {
        if ((*it)->IsFinished())
            spare.push_back(std::move(*it));
        else
            *kept++ = std::move(*it);
    }
    renderers.erase(kept, renderers.end());
}

void BaseMOD::RendererBank::Process(SignalBlock::StereoArea& saved, const OndrelFrame& frame)
{
    qBase = 10.0;
    attackMs = static_cast<int32_t>(owner.RendererTimeMs());
    // At 100 ms and 48 kHz this is exp(-4.6151 / 4800), about 0.99904, and attackStep is about
    // 0.00097.
    attackPole = std::exp(-kAttackLog / (attackMs * sampleRate / 1000.0));
    attackStep = (1.0 - attackPole) * 1.01;
    extractionDecay = DecayInXSteps(0.01, owner.RendererTimeMs() * sampleRate / 1000.0);
    // Filters tuned at rate 0 would not be numbers: nothing runs until the
    // owner is prepared.
    if (saved.count != kBlockFrames || !(sampleRate > 0.0))
        return;

    float input[kBlockFrames];
    std::copy(saved.left, saved.left + kBlockFrames, input);
    bool seen[128] = {};

    const int voices = frame.notes.LiveCount();
    for (int v = 0; v < voices; ++v)
    {
        const FrameVoice& voice = frame.notes.voices[v];
        const bool marks = voice.note >= 0 && voice.note < 128;
        EQVoiceRenderer* same = nullptr;
        for (const auto& r : renderers)
            if (r->voice.note == voice.note)
            {
                same = r.get();
                break;
            }
        if (same != nullptr)
        {
            if (marks)
                seen[voice.note] = true;
            same->voice = voice;
            if (voice.age == 1)
                same->Start();
            continue;
        }
        EQVoiceRenderer* taken = nullptr;
        if (voice.age == 1)
            for (const auto& r : renderers)
                if (r->GetReleaseTime() > 0)
                {
                    taken = r.get();
                    break;
                }
        if (taken != nullptr)
        {
            if (marks)
                seen[voice.note] = true;
            taken->voice = voice;
            // Start clears the release time, so a second new note in the same frame cannot take
            // this renderer again.
            taken->Start();
            continue;
        }
        // A new renderer's note is not marked: it has rendered nothing, so
        // the release below leaves it held.
        AddRenderer().voice = voice;
    }

    for (const auto& r : renderers)
    {
        const int note = r->voice.note;
        // Notes outside 0 to 127 have no mark and are released on every block; Release ignores the
        // repeats.
        if (note < 0 || note >= 128 || !seen[note])
            r->Release();
    }
    // Comes after the matching, because Start clears the finished flag of a renderer that a new
    // note has claimed.
    RemoveFinished();

    for (const auto& r : renderers)
    {
        r->Update(r->voice, &frame);
        // The voice copied from the frame brings its own amplitudes. They are zeroed so that the
        // maximum taken below holds the peak of this block alone.
        for (FramePartial& p : r->voice.partials)
            p.amplitude = 0.0f;
    }

    for (int i = 0; i < kBlockFrames; ++i)
    {
        // x stays the untouched input for every renderer, while c passes from one to the next.
        // With no renderers the block comes out unchanged.
        const double x = input[i];
        float c = input[i];
        for (const auto& r : renderers)
        {
            double out[12] = {};
            double chainedOut = 0.0;
            const int phase = (i == 0 && r->voice.age == 1) ? 1 : 2;
            if (r->GenerateSample(r->voice, phase, x, c, out, chainedOut))
                for (int j = 0; j < EQVoiceRenderer::kHarmonics; ++j)
                    r->voice.partials[j].amplitude =
                        std::max(r->voice.partials[j].amplitude, static_cast<float>(std::fabs(out[j + 1])));
            c = static_cast<float>(chainedOut);
        }
        saved.left[i] = c;
    }
}
