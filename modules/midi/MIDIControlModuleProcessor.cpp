/*
 * Merges controller values from the note frame, the toggle request and the MIDI queue into one
 * snapshot per block and appends it to the histories. Learning and patch stepping then work from
 * that result, and what they find leaves through queues that the module empties. Input threads
 * enter through PushMessage alone; the rest runs within ProcessAudioFrame, where the histories
 * must advance before pedal edges can be seen.
 */
#include "modules/midi/MIDIControlModuleProcessor.h"

#include "io/MIDIDeviceModule.h"

#include <algorithm>
#include <thread>

namespace
{
int64_t SystemMillis()
{
    return static_cast<int64_t>(juce::Time::currentTimeMillis());
}

float ControllerValue(int value)
{
    // 127 gives 1.0. Against the 0.5 threshold used below, 64 (about 0.504) counts as down and 63
    // (about 0.496) as up.
    return std::clamp(static_cast<float>(value) / 127.0f, 0.0f, 1.0f);
}
} // namespace

MIDIControlModule::Processor::Processor(const ParameterRecord* drawnParameters)
    : parameters(drawnParameters), clock(&SystemMillis)
{
}

bool MIDIControlModule::Processor::PushMessage(const juce::MidiMessage& m)
{
    if (!m.isController() && !m.isProgramChange())
        return false;
    // Another input (or the block draining the FIFO) may hold it a moment:
    // an input thread waits its turn rather than lose the message.
    for (int attempt = 0; attempt < kPushAttempts; ++attempt)
    {
        if (PushMidiMessage(midi, m))
            return true;
        std::this_thread::yield();
    }
    return false;
}

void MIDIControlModule::Processor::PushEvent(ControllerEventFifo& fifo, int32_t value, int64_t time)
{
    fifo.PushDropOldest(ControllerEvent{value, time});
}

void MIDIControlModule::Processor::Learn(int controller)
{
    // 0 means a slot is waiting to learn. The next-patch slot is filled first, then the
    // previous-patch slot, then the lowest free output, one per call.
    int32_t learning = 0;
    if (nextController.compare_exchange_strong(learning, controller))
        return;
    // The failed exchange has overwritten learning with the controller it found, so it must be 0
    // again before the second try.
    learning = 0;
    if (previousController.compare_exchange_strong(learning, controller))
        return;
    if (parameters == nullptr)
        return;
    for (int output = 0; output < kOutputs; ++output)
    {
        if (MIDIDeviceModule::IsControllerRecord(parameters[output]))
            continue;
        ParameterUpdate update;
        update.parameterIndex = output;
        update.record = MIDIDeviceModule::MakeControllerRecord(controller, 0, ValueHistory(controller));
        // The record is queued for ObserveFrame, not written here, since the module's lock guards
        // the records.
        updates.PushDropOldest(update);
        return;
    }
}

void MIDIControlModule::Processor::StepPatches(int controller, int32_t step, int64_t& pressTime, int64_t now)
{
    if (controller < 1 || controller > 127)
        return; // on learn
    const bool down = histories.Newest(controller) > 0.5f;
    const bool wasDown = histories.Previous(controller) > 0.5f;
    if (down && !wasDown)
    {
        PushEvent(patchSteps, step, now);
        pressTime = now;
    }
    else if (!down && wasDown)
    {
        PushEvent(patchSteps, 0, now);
        pressTime = 0;
    }
    else if (down)
    {
        const int64_t held = now - pressTime;
        if (held > kRepeatAfterMs && held < kRepeatUntilMs)
        {
            PushEvent(patchSteps, step, now);
            // Restarting the time makes kRepeatAfterMs the gap between repeats as well as the
            // first delay.
            pressTime = now;
        }
    }
    else
    {
        pressTime = 0;
    }
}

OndrelFrame* MIDIControlModule::Processor::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame, const TransportState&)
{
    const int64_t now = clock();
    if (frame != nullptr && frame->programChange >= 0)
        PushEvent(programs, frame->programChange, now);

    float current[ControllerHistories::kControllers];
    // Starting from the newest values lets controllers that receive nothing in this block keep
    // their level.
    histories.NewestValues(current);
    int last = 0;
    if (frame != nullptr)
        for (const ControllerChange& change : frame->controllers)
            if (change.controller >= 1 && change.controller <= 127)
            {
                current[change.controller] = ControllerValue(change.value);
                last = change.controller;
            }

    // The exchange takes the request and clears it in one step, so each is carried out once.
    const int32_t toggle = toggleRequest.exchange(0);
    if (toggle >= 1 && toggle <= 9)
    {
        current[toggle] = current[toggle] > 0.5f ? 0.0f : 1.0f;
        last = toggle;
    }

    while (PopMidiMessage(midi, &message, 1) == 1)
    {
        if (message.isController())
        {
            const int n = message.getControllerNumber();
            if (n < 1 || n > 127)
                continue;
            // Later messages overwrite earlier ones, so a block leaves one value per controller.
            current[n] = ControllerValue(message.getControllerValue());
            last = n;
        }
        else if (message.isProgramChange())
        {
            PushEvent(programs, message.getProgramChangeNumber(), now);
        }
    }

    histories.Advance(current);
    // Only the controller handled last is learned, with the queue ranking after the toggle and the
    // note frame. A pedal learned here already steps patches in the calls below if it has just
    // gone down.
    if (last >= 1)
        Learn(last);
    StepPatches(previousController.load(), -1, previousPressTime, now);
    StepPatches(nextController.load(), +1, nextPressTime, now);
    return frame;
}
