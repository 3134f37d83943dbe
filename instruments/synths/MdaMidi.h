#pragma once

// The sampled piano engines' MIDI: every event of a block applied before its
// first sample. Audio thread; allocates nothing.

#include <juce_audio_basics/juce_audio_basics.h>

// Note-on goes to NOTE_ON(note, velocity) (velocity 0 included), note-off to
// RELEASE(note), a controller to CONTROLLER(number, value); other and short
// messages are skipped.
template <typename NoteOn, typename Release, typename Controller>
void MdaApplyMidi(const juce::MidiBuffer& midi, NoteOn&& noteOn, Release&& release, Controller&& controller)
{
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;
        const int status = event.data[0] & 0xF0;
        const int d1 = event.data[1] & 0x7F;
        const int d2 = event.data[2] & 0x7F;
        if (status == 0x90)
            noteOn(d1, d2);
        else if (status == 0x80)
            release(d1);
        else if (status == 0xB0)
            controller(d1, d2);
    }
}
