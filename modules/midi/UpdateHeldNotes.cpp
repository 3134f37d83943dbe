/*
 * Refreshes the held voices in one pass, noting the ids that still have an input voice, and then
 * removes the others with a single call.
 */
#include "modules/midi/UpdateHeldNotes.h"

#include "core/OndrelFrame.h"
#include "modules/midi/ChromaticConvertFrame.h"

void UpdateHeldNotes(OndrelModule*, OndrelFrame& held, const OndrelFrame& input)
{
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int i = 0, n = held.notes.LiveCount(); i < n; ++i)
    {
        FrameVoice& voice = held.notes.voices[i];
        const FrameVoice* source = input.notes.FindVoice(voice.id);
        if (source == nullptr)
            continue;
        voice.PushFrame(source->pitch.Newest(), AtLeastOne(source->amplitude.Newest()), source->brightness.Newest(),
                        input.durationInMs);
        voice.SetPartials(source->partials);
        kept[keptCount++] = voice.id;
    }
    // Removal waits until the loop is done, so the indices stay valid. An input without voices
    // empties the held list.
    held.notes.KeepOnly(kept, keptCount);
}
