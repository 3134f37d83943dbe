#include "modules/midi/HoldReleasedNotes.h"

#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/HeldVoice.h"

void HoldReleasedNotes(const OndrelFrame& source, OndrelFrame& target, VoiceIdMap& holdMap, int heldFrames)
{
    target.CopyContext(source);
    target.durationInMs = source.durationInMs;
    NoteList& held = target.notes;

    // New source notes start here; a stale voice of the same id gives way.
    bool started = false;
    for (int i = 0, n = source.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& voice = source.notes.voices[i];
        if (voice.age != 1)
            continue;
        started = true;
        RemoveVoiceById(held, voice.id);
        held.AddVoice(voice.id, RoundedNote(voice.pitch.Newest()), voice.velocity, voice.flag);
    }

    // A new note cuts every note that is only held on.
    if (started)
    {
        int32_t ids[kMaxFrameVoices];
        int idCount = 0;
        for (int i = 0, n = source.notes.LiveCount(); i < n; ++i)
            ids[idCount++] = source.notes.voices[i].id;
        held.KeepOnly(ids, idCount);
    }

    // Notes still in the source follow it.
    int32_t sounding[kMaxFrameVoices];
    int soundingCount = 0;
    for (int i = 0, n = held.LiveCount(); i < n; ++i)
    {
        FrameVoice& voice = held.voices[i];
        const FrameVoice* from = source.notes.FindVoice(voice.id);
        if (from == nullptr)
            continue;
        voice.PushFrame(from->pitch.Newest(), AtLeastOne(from->amplitude.Newest()), from->brightness.Newest(),
                        source.durationInMs);
        sounding[soundingCount++] = voice.id;
    }
    const auto isSounding = [&](int32_t id) {
        for (int k = 0; k < soundingCount; ++k)
            if (sounding[k] == id)
                return true;
        return false;
    };

    // Sounding notes may be held heldFrames; released ones count down.
    VoiceIdMap counts;
    for (int i = 0, n = held.LiveCount(); i < n; ++i)
    {
        const int32_t id = held.voices[i].id;
        int32_t previous = 0;
        if (isSounding(id))
            counts.Set(id, heldFrames);
        else if (!started && holdMap.Find(id, previous) && previous >= 2)
            counts.Set(id, previous - 1);
    }
    holdMap = counts;

    // Released notes with frames left ring on; the rest end.
    for (int i = 0, n = held.LiveCount(); i < n; ++i)
    {
        FrameVoice& voice = held.voices[i];
        if (isSounding(voice.id) || !holdMap.Contains(voice.id))
            continue;
        RingOnAtAveragePitch(voice, source.durationInMs);
        sounding[soundingCount++] = voice.id;
    }
    held.KeepOnly(sounding, soundingCount);
}
