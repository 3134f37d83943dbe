#pragma once

#include <cstdint>

// What the tracker modules report as the instrument they listen to.
enum InstrumentKind : int32_t
{
    kInstrumentGuitar = 10,
    kInstrumentHexGuitar = 17,
    kInstrumentBass = 20,
    kInstrumentCello = 30, // cello or violin
    kInstrumentNetwork = 100
};
