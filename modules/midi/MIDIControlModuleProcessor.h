#pragma once

#include "core/OndrelFrame.h"
#include "engine/MidiOutFifo.h"
#include "framework/OndrelProcessor.h"
#include "io/ControllerEvent.h"
#include "io/ControllerHistories.h"
#include "io/ParameterUpdate.h"
#include "modules/midi/MIDIControlModule.h"

#include <atomic>
#include <cstdint>

// The MIDI control module's audio-thread side. Once per block: a program
// change of the note frame, the frame's controllers, a keyboard toggle and
// the device's messages set this block's controller values (the last value of
// a controller wins) and program numbers; the histories move on by one block;
// a controller that moved is learned by a patch controller or an output on
// "LEARN CC"; the previous- and next-patch controllers give patch steps (+1,
// -1 on a press and about every second while held, 0 on the release).
//
// Threads: PushMessage on the MIDI input threads (any number at once); the
// block, PopPatchStep, PopProgram and PopUpdate on the audio thread; the patch
// controllers and the toggle request from any thread. Nothing here allocates
// once constructed.
class MIDIControlModule::Processor : public OndrelProcessor
{
public:
    static constexpr int kMidiMessages = 200;
    static constexpr int kPushAttempts = 1000;
    static constexpr int64_t kRepeatAfterMs = 1000; // held longer: one more step...
    static constexpr int64_t kRepeatUntilMs = 2000; // ...unless held this long without one
    using Clock = int64_t (*)();                    // milliseconds

    // drawnParameters: the module's records as the audio thread reads them.
    explicit Processor(const ParameterRecord* drawnParameters);
    ~Processor() override = default;

    // Queues a controller or program change; other messages are ignored. A
    // full FIFO drops its oldest message. False when ignored or when other
    // inputs held the FIFO for kPushAttempts tries.
    bool PushMessage(const juce::MidiMessage& message);

    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame, const TransportState& position) override;

    bool PopPatchStep(ControllerEvent& event) { return patchSteps.Pop(&event, 1) == 1; }
    bool PopProgram(ControllerEvent& event) { return programs.Pop(&event, 1) == 1; }
    bool PopUpdate(ParameterUpdate& update) { return updates.Pop(&update, 1) == 1; }

    const std::atomic<float>* ValueHistory(int controller) const { return histories.ValueHistory(controller); }
    const std::atomic<float>* LatchHistory(int controller) const { return histories.LatchHistory(controller); }
    int GetDroppedMessages() const { return midi.GetDroppedCount(); }

    const ParameterRecord* parameters;
    std::atomic<int32_t> previousController{kDefaultPrevious}; // 0: learn
    std::atomic<int32_t> nextController{kDefaultNext};         // 0: learn
    std::atomic<int32_t> toggleRequest{0};                     // 1..9: flip that controller next block
    Clock clock;

private:
    void Learn(int controller);
    void StepPatches(int controller, int32_t step, int64_t& pressTime, int64_t now);
    static void PushEvent(ControllerEventFifo& fifo, int32_t value, int64_t time);

    MidiOutFifo midi{kMidiMessages + 1};
    ControllerHistories histories;
    int64_t previousPressTime = 0; // 0 while up
    int64_t nextPressTime = 0;
    ControllerEventFifo patchSteps;
    ControllerEventFifo programs;
    ControlParameterUpdateFifo updates;
    juce::MidiMessage message; // the one being handled, kept to reuse its storage
};
