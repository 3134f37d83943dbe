/*
 * Turns the MIDI messages that the input threads queue into one block's voices and controller
 * values. PushMessage filters and queues; ProcessNoteFrame drains the queue, ages the voices,
 * moves the histories on and may push a learned assignment. noteVoices and the live part of
 * frame.notes must agree: a note's entry holds the id of its live voice or -1, so NoteOn and
 * NoteOff change both together.
 */
#include "io/MIDIDeviceModuleProcessor.h"

#include <algorithm>
#include <cmath>
#include <thread>

MIDIDeviceModule::Processor::Processor(const ParameterRecord* drawnParameters) : parameters(drawnParameters)
{
    noteVoices.fill(-1);
}

bool MIDIDeviceModule::Processor::PushMessage(const juce::MidiMessage& m)
{
    if (!m.isController() && !m.isNoteOn() && !m.isNoteOff())
        return false;
    // The FIFO gives up a push when another input (or the block draining it)
    // holds it for long. An input thread may wait: try again rather than
    // lose the message.
    for (int attempt = 0; attempt < kPushAttempts; ++attempt)
    {
        if (PushMidiMessage(midi, m))
            return true;
        std::this_thread::yield();
    }
    return false;
}

// Closes the gap by shifting the later voices down one place, which keeps their order: ids 5, 6, 7
// without 6 become 5, 7 and count falls from 3 to 2. An unknown id changes nothing.
void MIDIDeviceModule::Processor::RemoveVoice(int32_t id)
{
    NoteList& notes = frame.notes;
    const int n = notes.LiveCount();
    for (int i = 0; i < n; ++i)
        if (notes.voices[i].id == id)
        {
            for (int k = i + 1; k < n; ++k)
                notes.voices[k - 1] = notes.voices[k];
            notes.count = n - 1;
            return;
        }
}

void MIDIDeviceModule::Processor::NoteOn(int note, float velocity)
{
    // A second note-on without a note-off replaces the voice; otherwise the table would lose the
    // first id and nothing could end that voice.
    if (noteVoices[static_cast<size_t>(note)] >= 0)
    {
        RemoveVoice(noteVoices[static_cast<size_t>(note)]);
        noteVoices[static_cast<size_t>(note)] = -1;
    }
    // Every note-on takes an id, also one that starts no voice.
    const int32_t id = TakeVoiceId();
    // Starts at age 0: the advance below brings it to 1 in this block.
    if (frame.notes.AddVoice(id, note, velocity, 0))
        noteVoices[static_cast<size_t>(note)] = id;
}

void MIDIDeviceModule::Processor::NoteOff(int note)
{
    if (noteVoices[static_cast<size_t>(note)] < 0)
        return;
    RemoveVoice(noteVoices[static_cast<size_t>(note)]);
    noteVoices[static_cast<size_t>(note)] = -1;
}

void MIDIDeviceModule::Processor::Learn(int controller)
{
    if (parameters == nullptr)
        return;
    // The first parameter without a controller takes the assignment; when all ten hold one,
    // nothing is queued.
    for (int p = 0; p < kControllerParameters; ++p)
    {
        if (IsControllerRecord(parameters[p]))
            continue;
        ParameterUpdate update;
        update.parameterIndex = p;
        update.record = MakeControllerRecord(controller, 0, ValueHistory(controller));
        updates.PushDropOldest(update);
        return;
    }
}

OndrelFrame* MIDIDeviceModule::Processor::ProcessNoteFrame(OndrelFrame*)
{
    float current[kControllers];
    // Starts from the previous values because Advance gets a value for every controller; one that
    // did not move repeats its last.
    histories.NewestValues(current);
    int last = 0;

    while (PopMidiMessage(midi, &message, 1) == 1)
    {
        if (message.isController())
        {
            const int n = message.getControllerNumber();
            if (n < 1 || n > 127)
                continue;
            // A later message for the same controller overwrites this one within the block; 64
            // becomes about 0.504.
            current[n] = std::clamp(static_cast<float>(message.getControllerValue()) / 127.0f, 0.0f, 1.0f);
            last = n;
        }
        else if (message.isNoteOn()) // velocity above 0
        {
            NoteOn(message.getNoteNumber(), static_cast<float>(message.getVelocity()));
        }
        else if (message.isNoteOff()) // a note-on of velocity 0 included
        {
            NoteOff(message.getNoteNumber());
        }
    }

    for (int i = 0, n = frame.notes.LiveCount(); i < n; ++i)
    {
        FrameVoice& v = frame.notes.voices[i];
        v.PushFrame(v.pitch.Newest(), std::max(v.amplitude.Newest(), 1.0f), v.brightness.Newest(), frame.durationInMs);
    }
    histories.Advance(current);
    if (last >= 1 && last <= 127)
        Learn(last);
    return &frame;
}
