#pragma once

// The engine's own transport for the step-grid benchmarks: playing at
// 120 BPM, moved on by one 128-frame block at 48 kHz per Advance.
#include "core/TransportState.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"

#include <cstdint>

namespace benchnotes
{
class PlayingAPI : public MotherModuleAPI
{
public:
    PlayingAPI() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0) { transport.playing = true; }
    TransportState GetPosition() override { return transport; }
    void Advance()
    {
        samples += 128;
        transport.ppqPosition = static_cast<double>(samples) / 48000.0 * 2.0;
    }

    TransportState transport;
    int64_t samples = 0;
};
} // namespace benchnotes
