#pragma once

#include "core/Modulator.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "instruments/samplers/SamplerVoiceTable.h"

#include <array>
#include <cstdint>

// A sampler's voices following the note frames, block by block, as both
// samplers play them: `Follow` releases the voices the last frame held and
// this one does not, lets the ones it still holds follow it
// (`SamplerVoice::Update`) and hands the ones it brings to the sampler's own
// starter; `Render` plays every voice's regions; `Finish` decays released
// voices by the release factor per frame, removes those gone silent or ended
// by their update, and remembers the frame's ids for the next block.
// Allocates and frees nothing.
//
// Threads: the audio thread, or any one thread while no audio runs.
class SamplerFrameVoices
{
public:
    // start(fv) adds and sets up the voice of a frame voice the table lacks.
    template <typename Start>
    void Follow(const NoteList& notes, const ParameterRecord* records, float rate, float position, Start&& start)
    {
        ReleaseLeftVoices(notes);
        removalCount = 0;
        for (int k = 0; k < notes.LiveCount(); ++k)
        {
            const FrameVoice& fv = notes.voices[k];
            if (SamplerVoice* v = voices.Find(fv.id))
            {
                if (!v->Update(fv, records, rate, position))
                    removals[static_cast<size_t>(removalCount++)] = fv.id;
            }
            else
                start(fv);
        }
    }
    void Render(SignalBlock& block, float rate, float gain);
    void Finish(const NoteList& notes, int frames);

    SamplerVoiceTable& Voices() { return voices; }
    const SamplerVoiceTable& Voices() const { return voices; }

private:
    void ReleaseLeftVoices(const NoteList& notes);

    SamplerVoiceTable voices;
    std::array<int32_t, kMaxFrameVoices> previousIds{};
    int previousCount = 0;
    std::array<int32_t, SamplerVoiceTable::kCapacity + kMaxFrameVoices> removals{};
    int removalCount = 0;
};
