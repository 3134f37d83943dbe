#pragma once

#include "core/OndrelFrame.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/VoiceIdMap.h"

#include <cstdint>

// Output voices that re-make input voices one for one under new ids, each on
// an output note and at a pitch that a Remake gives for its input voice (the
// retuning modules). The caller owns the output frame and the map from output
// id to input id, and runs one pass per block on the audio thread: nothing
// here allocates.
//
// A Remake answers, for an input voice:
//   bool Keeps(const FrameVoice&) const     false ends its output voice for good
//   int32_t NoteOf(const FrameVoice&) const the output note
//   float PitchOf(const FrameVoice&) const  the pitch pushed this block

// Pushes the input voice's newest values into an output voice at the
// remade pitch (amplitude at least 1.0) and copies its partials.
template <typename Remake>
void PushRemade(FrameVoice& voice, const FrameVoice& from, const Remake& remake, float durationInMs)
{
    voice.PushFrame(remake.PitchOf(from), AtLeastOne(from.amplitude.Newest()), from.brightness.Newest(), durationInMs);
    voice.SetPartials(from.partials);
}

// Follows the output voices in list order: one goes on while its input voice
// sounds, is kept and stays on its output note; otherwise it ends, and when
// only its note moved its input id goes into restarts. Ended voices leave the
// list and the map. Returns the number of restarts.
template <typename Remake>
int FollowRemadeVoices(const OndrelFrame& in, OndrelFrame& out, VoiceIdMap& sources, const Remake& remake,
                       int32_t (&restarts)[kMaxFrameVoices])
{
    NoteList& notes = out.notes;
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    int restartCount = 0;
    for (int k = 0, m = notes.LiveCount(); k < m; ++k)
    {
        FrameVoice& voice = notes.voices[k];
        int32_t sourceId = 0;
        const FrameVoice* from = sources.Find(voice.id, sourceId) ? in.notes.FindVoice(sourceId) : nullptr;
        if (from == nullptr || !remake.Keeps(*from))
        {
            sources.Erase(voice.id);
            continue;
        }
        if (remake.NoteOf(*from) != voice.note)
        {
            sources.Erase(voice.id);
            restarts[restartCount++] = sourceId;
            continue;
        }
        PushRemade(voice, *from, remake, in.durationInMs);
        kept[keptCount++] = voice.id;
    }
    notes.KeepOnly(kept, keptCount);
    return restartCount;
}

// Starts an output voice for the input voice when the list takes its note and
// velocity (a new id from NextVoiceId), pushed once so that it leaves at age 1.
template <typename Remake>
void StartRemadeVoice(const FrameVoice& from, float velocity, OndrelFrame& out, VoiceIdMap& sources,
                      const Remake& remake, float durationInMs)
{
    NoteList& notes = out.notes;
    const int32_t note = remake.NoteOf(from);
    if (!notes.Accepts(note, velocity) || sources.full())
        return;
    const int32_t id = TakeVoiceId();
    notes.AddVoice(id, note, velocity, from.flag);
    sources.Set(id, from.id);
    PushRemade(notes.voices[notes.count - 1], from, remake, durationInMs);
}

// Starts again, in order, the input voices whose output note moved (a
// restart strikes at the current level).
template <typename Remake>
void RestartRemadeVoices(const OndrelFrame& in, OndrelFrame& out, VoiceIdMap& sources, const Remake& remake,
                         const int32_t* restarts, int restartCount)
{
    for (int k = 0; k < restartCount; ++k)
        if (const FrameVoice* from = in.notes.FindVoice(restarts[k]))
            StartRemadeVoice(*from, AtLeastOne(from->amplitude.Newest()), out, sources, remake, in.durationInMs);
}
