#pragma once

// The step grids under test: a module API whose transport the test drives as
// the engine's own clock does (128-frame blocks at 48 kHz, the position in
// quarter notes from the samples played and the tempo), and the host's
// per-block order: the note pass, then the display update under the lock.
#include "MidiModuleTestSupport.h"

#include "core/TransportState.h"

namespace seqtest
{
constexpr int kRate = 48000;
constexpr int kBlock = 128;

class TransportAPI : public miditest::TableAPI
{
public:
    TransportState GetPosition() override { return transport; }

    void Play(double quarters = 0.0)
    {
        transport.playing = true;
        samples = static_cast<int64_t>(quarters * 60.0 / transport.tempo * kRate);
        transport.ppqPosition = quarters;
    }
    void Stop() { transport.playing = false; }
    // The end of one engine block: the position moves on while playing.
    void Advance()
    {
        if (!transport.playing)
            return;
        samples += kBlock;
        transport.ppqPosition = static_cast<double>(samples) / kRate * (transport.tempo / 60.0);
    }
    // The position as sixteenth steps.
    double Steps() const { return transport.ppqPosition * 4.0; }

    TransportState transport; // 120 BPM, 4/4, stopped at 0
    int64_t samples = 0;
};

struct Rig
{
    Rig() : proxy(&parent, 5) {}
    TransportAPI parent;
    SecretModuleAPI proxy;
};

// One engine block through a module: its note pass, the display update (the
// host's lock was free) and the transport's advance.
template <class Module>
OndrelFrame* RunBlock(Rig& rig, Module& module, OndrelFrame& input)
{
    OndrelFrame* out = module.ProcessNoteFrame(&input);
    module.ObserveFrame(out);
    rig.parent.Advance();
    return out;
}
} // namespace seqtest
