#pragma once

#include "core/juce/LockFreeFifo.h"

#include <cstdint>

// A number handed from a MIDI module's processor to its audio pass through a
// LockFreeFifo: the MIDI control module passes program numbers and patch steps
// (+1 next, -1 previous, 0 load the patch the steps lead to) this way, in two
// FIFOs of capacity 10. What the number means belongs to the FIFO's owner.
//
// Trivially copyable: pushing and popping copy it whole and never allocate.
struct ControllerEvent
{
    int32_t value = 0;
    int64_t time = 0; // milliseconds since 1970-01-01 UTC when it was pushed

    // An event stamped with the current time; safe on the audio thread.
    static ControllerEvent Now(int32_t value) { return {value, static_cast<int64_t>(juce::Time::currentTimeMillis())}; }
};

// The FIFO the MIDI control module keeps for each kind of event (9 can wait).
using ControllerEventFifo = LockFreeFifo<ControllerEvent, 10>;
