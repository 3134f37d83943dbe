/*
 * Updates the list of held voices once per frame: it follows or fades the voices already held,
 * drops the finished ones, admits new input voices and reports the level of the last. The order
 * matters, since voices that leave make room before newcomers are counted. What lasts between
 * frames is kept in held.
 */
#include "modules/audio/ChordHold.h"

#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/NoteFilterModule.h"
#include "modules/midi/SustainModule.h"

#include <cmath>

namespace
{
// One more frame of a voice the input still has.
void FollowInputVoice(FrameVoice& voice, const FrameVoice& from, float durationInMs)
{
    voice.PushFrame(from.pitch.Newest(), AtLeastOne(from.amplitude.Newest()), from.brightness.Newest(), durationInMs);
    voice.SetPartials(from.partials);
}

// One more frame of a released voice, its level and partials scaled by
// factor; false once its level is down to 1.0.
bool FadeReleasedVoice(FrameVoice& voice, float factor, float durationInMs)
{
    // Repeating this each frame changes nothing after the first time: 60.4 becomes 60 and stays
    // there.
    const float pitch = std::floor(voice.pitch.Newest() + 0.5f);
    const float level = std::fmax(AtLeastOne(voice.amplitude.Newest()) * factor, 1.0f);
    voice.PushFrame(pitch, level, voice.brightness.Newest() * factor, durationInMs);
    for (FramePartial& partial : voice.partials)
        partial.amplitude *= factor;
    return AtLeastOne(voice.amplitude.Newest()) > 1.0f;
}
} // namespace

float RunChordHold(const OndrelFrame& in, OndrelFrame& held, bool switchOn, bool piano, double release)
{
    const float duration = in.durationInMs;
    // Factor 0 takes a released voice to the 1.0 floor in this same pass, so it leaves at once;
    // factor 1 never lowers it.
    const float factor =
        !switchOn ? 0.0f : (piano ? 1.0f : static_cast<float>(SustainModule::DecayPerFrame(release, duration)));
    held.CopyContext(in);
    held.durationInMs = duration;
    NoteList& notes = held.notes;

    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int k = 0, m = notes.LiveCount(); k < m; ++k)
    {
        FrameVoice& voice = notes.voices[k];
        if (const FrameVoice* from = in.notes.FindVoice(voice.id))
            FollowInputVoice(voice, *from, duration);
        else if (!FadeReleasedVoice(voice, factor, duration))
            continue;
        kept[keptCount++] = voice.id;
    }
    // The ids are collected first and the list is cut afterwards, so no voice moves while the loop
    // above counts through it.
    notes.KeepOnly(kept, keptCount);

    if (!(switchOn && piano))
        for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
        {
            const FrameVoice& voice = in.notes.voices[i];
            // Only a voice's first frame can admit it, so one that was refused or dropped does not
            // come back while its key stays down.
            if (voice.age != 1)
                continue;
            // Written as a negated range so that a NaN velocity is refused too.
            if (!(voice.velocity > 0.0f && voice.velocity <= 10000.0f) || voice.note < 11 || voice.note > 127)
                continue; // never held: it takes no room either
            while (notes.count >= kMaxAddedVoices)
                RemoveQuietestVoice(notes);
            if (!notes.AddVoice(voice.id, voice.note, voice.velocity, voice.flag))
                continue;
            // The voice just added is the last in the list; this gives it its first frame.
            FollowInputVoice(notes.voices[notes.count - 1], voice, duration);
        }

    const int count = notes.LiveCount();
    if (count == 0)
        return 0.0f;
    const float level = notes.voices[count - 1].amplitude.Newest();
    return level > 1.0f ? level / 127.0f : 1.0f / 127.0f;
}
