#pragma once

#include "core/Modulator.h"
#include "core/juce/LockFreeFifo.h"

#include <cstdint>

// A learned parameter assignment on its way from a MIDI module's processor
// (audio thread, MIDI-domain pass) to the moment the module may change its
// parameter records (its frame observer, under the host lock): the record
// replaces the module's record at parameterIndex whole.
//
// Trivially copyable: pushing and popping copy it whole and never allocate.
struct ParameterUpdate
{
    int32_t parameterIndex = 0;
    ParameterRecord record;
};

// The MIDI device module's FIFO (99 can wait) and the MIDI control module's
// (9 can wait).
using DeviceParameterUpdateFifo = LockFreeFifo<ParameterUpdate, 100>;
using ControlParameterUpdateFifo = LockFreeFifo<ParameterUpdate, 10>;
