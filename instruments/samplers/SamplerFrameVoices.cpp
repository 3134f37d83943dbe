/*
 * Carries the voices through a block: those whose ids left the note list are marked released, all
 * are rendered, then released ones decay and silent ones are removed. Releases are found by
 * comparing with the ids Finish saved, so Finish must end each block, after Follow and Render.
 */
#include "instruments/samplers/SamplerFrameVoices.h"

#include <cmath>

namespace
{
// A voice below this level is gone.
constexpr double kSamplerSilentLevel = 1.0e-6;
} // namespace

void SamplerFrameVoices::ReleaseLeftVoices(const NoteList& notes)
{
    for (int k = 0; k < previousCount; ++k)
        if (notes.FindVoice(previousIds[static_cast<size_t>(k)]) == nullptr)
            if (SamplerVoice* v = voices.Find(previousIds[static_cast<size_t>(k)]))
                v->released = 1;
}

void SamplerFrameVoices::Render(SignalBlock& block, float rate, float gain)
{
    for (int k = 0; k < voices.Count(); ++k)
    {
        SamplerVoice& v = voices.At(k);
        float played = v.position;
        // Each region starts from the unchanged v.position; storing it inside the loop would make
        // the second region start a block late.
        for (const SfzRegion& region : v.regions)
            played = RenderRegion(region, block, v, rate, gain);
        v.position = played;
    }
}

void SamplerFrameVoices::Finish(const NoteList& notes, int frames)
{
    const double decay = std::pow(kSamplerReleaseFactor, frames);
    for (int k = 0; k < voices.Count(); ++k)
    {
        SamplerVoice& v = voices.At(k);
        if (v.released != 0)
            v.level *= decay;
        // Ids are collected first because Remove shifts the order being walked.
        if (v.level < kSamplerSilentLevel && removalCount < static_cast<int>(removals.size()))
            removals[static_cast<size_t>(removalCount++)] = v.id;
    }
    for (int k = 0; k < removalCount; ++k)
        voices.Remove(removals[static_cast<size_t>(k)]);
    removalCount = 0;

    previousCount = notes.LiveCount();
    for (int k = 0; k < previousCount; ++k)
        previousIds[static_cast<size_t>(k)] = notes.voices[k].id;
}
