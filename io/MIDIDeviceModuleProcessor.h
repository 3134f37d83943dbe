#pragma once

#include "core/Modulator.h"
#include "core/OndrelFrame.h"
#include "engine/MidiOutFifo.h"
#include "framework/OndrelProcessor.h"
#include "io/ControllerHistories.h"
#include "io/MIDIDeviceModule.h"
#include "io/ParameterUpdate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// The MIDI device module's audio-thread side. Once per block it drains the
// MIDI messages of the open inputs: note-ons start voices (pitch = note,
// amplitude = velocity, brightness 0.5; at most eight, notes 11..127),
// note-offs end them, controllers 1..127 set the block's value of their
// controller. Then every voice advances one block, each controller's value
// and latch histories move on by one entry (a latch toggles when its value
// rises through one half), and when a controller moved while a parameter of
// the drawn block is free for learning, an assignment to the last controller
// that moved goes into the update FIFO for the module's frame observer.
//
// Threads: PushMessage on the MIDI input threads (any number at once);
// ProcessNoteFrame and PopUpdate on the audio thread. The histories are read
// by controller records anywhere (floats written in place, read as they
// are). Nothing here allocates once constructed.
class MIDIDeviceModule::Processor : public OndrelProcessor
{
public:
    static constexpr int kControllers = ControllerHistories::kControllers;
    static constexpr int kHistory = ControllerHistories::kHistory; // 64 blocks, newest last
    static constexpr int kMidiPlaces = 2000;                       // 1,999 can wait
    static constexpr int kMaxMidiVoices = kMaxAddedVoices;         // 8
    static constexpr int kPushAttempts = 1000;

    // drawnParameters: the module's records as the audio thread reads them.
    explicit Processor(const ParameterRecord* drawnParameters);
    ~Processor() override = default;

    // Queues a controller, note-on or note-off; other messages are ignored.
    // A full FIFO drops its oldest message. While other inputs hold the FIFO
    // it waits its turn (yielding), giving up only after kPushAttempts tries.
    // False when ignored or given up.
    bool PushMessage(const juce::MidiMessage& message);

    // One block of MIDI work; the incoming frame is not read. Returns the
    // frame of the MIDI voices.
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;

    // The frame duration in ms that voices advance with (the rack's).
    void SetFrameDuration(float durationInMs) { frame.durationInMs = durationInMs; }

    // A learned assignment; false when none waits.
    bool PopUpdate(ParameterUpdate& update) { return updates.Pop(&update, 1) == 1; }

    const std::atomic<float>* ValueHistory(int controller) const { return histories.ValueHistory(controller); }
    const std::atomic<float>* LatchHistory(int controller) const { return histories.LatchHistory(controller); }
    // The voice id note k started, or -1.
    int32_t VoiceOfNote(int note) const { return note >= 0 && note < 128 ? noteVoices[note] : -1; }
    const OndrelFrame& GetFrame() const { return frame; }
    int GetDroppedMessages() const { return midi.GetDroppedCount(); }
    int GetWaitingMessages() const { return midi.GetNumReady(); }

    const ParameterRecord* parameters;

private:
    void NoteOn(int note, float velocity);
    void NoteOff(int note);
    void RemoveVoice(int32_t id);
    void Learn(int controller);

    MidiOutFifo midi{kMidiPlaces};
    ControllerHistories histories;
    DeviceParameterUpdateFifo updates;
    std::array<int32_t, 128> noteVoices; // note -> voice id, -1 for none
    OndrelFrame frame;
    juce::MidiMessage message; // the one being handled, kept to reuse its storage
};
