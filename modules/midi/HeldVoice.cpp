/*
 * Edits note voices in place, either adding a frame to a released one or closing the gap a removed
 * one leaves.
 */
#include "modules/midi/HeldVoice.h"

#include "modules/midi/ChromaticConvertFrame.h"

void RingOnAtAveragePitch(FrameVoice& voice, float durationInMs)
{
    // Age 3 averages the 3 newest entries; age 0 still reads one, so n is never 0.
    const int n = voice.age < 1 ? 1 : (voice.age > kFrameRingLength ? kFrameRingLength : voice.age);
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += static_cast<double>(voice.pitch.Back(k));
    const float average = static_cast<float>(sum / n);
    voice.PushFrame(average, AtLeastOne(voice.amplitude.Newest()), voice.brightness.Newest(), durationInMs);
    // With equal entries the next call's mean stays the same.
    for (float& entry : voice.pitch.entries)
        entry = average;
}

bool RemoveVoiceById(NoteList& list, int32_t id)
{
    const int n = list.LiveCount();
    for (int i = 0; i < n; ++i)
    {
        if (list.voices[i].id != id)
            continue;
        for (int k = i + 1; k < n; ++k)
            list.voices[k - 1] = list.voices[k];
        list.count = n - 1;
        return true;
    }
    return false;
}
