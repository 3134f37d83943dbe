#include "modules/midi/ChromaticConvertFrame.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int32_t kNoNote = -1000000;

// Takes the voice out of the list; the later voices move up, order kept.
void RemoveVoice(NoteList& list, const FrameVoice& voice)
{
    const int n = list.LiveCount();
    for (int i = static_cast<int>(&voice - list.voices); i + 1 < n; ++i)
        list.voices[i] = list.voices[i + 1];
    list.count = n - 1;
}
} // namespace

int32_t RoundedNote(float pitch)
{
    if (!(std::fabs(pitch) < 100000.0f))
        return kNoNote;
    return static_cast<int32_t>(std::lround(pitch));
}

float AtLeastOne(float amplitude)
{
    return std::fmax(amplitude, 1.0f);
}

void ChromaticConvertFrame(const OndrelFrame& in, OndrelFrame& out, int maxBend, VoiceIdMap& map, bool preserveStrike)
{
    out.CopyContext(in);
    out.durationInMs = in.durationInMs;
    if (maxBend < 0)
        maxBend = 0;
    NoteList& outputs = out.notes;
    const int inputCount = in.notes.LiveCount();
    int32_t inputIds[kMaxFrameVoices];
    for (int i = 0; i < inputCount; ++i)
        inputIds[i] = in.notes.voices[i].id;

    // New input voices start a note on their nearest semitone.
    for (int i = 0; i < inputCount; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        if (voice.age != 1)
            continue;
        const int32_t note = RoundedNote(voice.pitch.Newest());
        const int32_t id = TakeVoiceId();
        const bool room = !map.full() || map.Contains(voice.id);
        if (room && outputs.AddVoice(id, note, voice.velocity, voice.flag))
            map.Set(voice.id, id);
        else
            map.Erase(voice.id);
    }

    // Mapped voices follow their input, or re-trigger beyond the bend range.
    for (int i = 0; i < inputCount; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        int32_t outputId = 0;
        if (!map.Find(voice.id, outputId))
            continue;
        FrameVoice* target = outputs.FindVoice(outputId);
        if (target == nullptr)
            continue;
        const float pitch = voice.pitch.Newest();
        const float amplitude = AtLeastOne(voice.amplitude.Newest());
        const int32_t rounded = RoundedNote(pitch);
        if (std::llabs(static_cast<long long>(rounded) - target->note) > maxBend)
        {
            const int32_t id = TakeVoiceId();
            const float velocity = preserveStrike ? voice.velocity : amplitude;
            // The old note ends in this frame: it leaves the list before its
            // successor starts, so a chord whose notes all move at once keeps
            // every note (the old ones do not count against the 8 voices).
            RemoveVoice(outputs, *target);
            if (!outputs.AddVoice(id, rounded, velocity, voice.flag))
            {
                map.Erase(voice.id); // the old note ends below; no new one
                continue;
            }
            map.Set(voice.id, id);
            target = &outputs.voices[outputs.count - 1];
        }
        target->PushFrame(maxBend > 0 ? pitch : static_cast<float>(rounded), amplitude, voice.brightness.Newest(),
                          in.durationInMs);
        target->SetPartials(voice.partials);
    }

    // Output voices no current input voice maps to end.
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int i = 0, n = outputs.LiveCount(); i < n; ++i)
        if (map.MapsTo(outputs.voices[i].id, inputIds, inputCount))
            kept[keptCount++] = outputs.voices[i].id;
    outputs.KeepOnly(kept, keptCount);

    map.KeepOnly(inputIds, inputCount);
}
