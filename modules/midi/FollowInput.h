#pragma once

#include "core/OndrelFrame.h"

#include <cstdint>

// How note modules whose output voices keep their input voices' ids follow
// their input from frame to frame. Audio thread; allocate nothing.

// Hands every output voice whose id the input still holds to feed(voice,
// input voice), which pushes its next frame; the other voices are removed
// and the rest keep their order.
template <typename Feed>
void FollowById(NoteList& notes, const NoteList& in, Feed&& feed)
{
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int k = 0, m = notes.LiveCount(); k < m; ++k)
    {
        FrameVoice& voice = notes.voices[k];
        const FrameVoice* from = in.FindVoice(voice.id);
        if (from == nullptr)
            continue;
        feed(voice, *from);
        kept[keptCount++] = voice.id;
    }
    notes.KeepOnly(kept, keptCount);
}

// A re-struck note replaces its old voice: removes every voice whose newest
// pitch rounds (floor(x + 0.5)) to the same semitone as the pitch.
void RemoveVoicesOnSemitone(NoteList& notes, float pitch);
