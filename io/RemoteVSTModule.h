#pragma once

#include "core/SeqLock.h"
#include "io/ExternalVSTModule.h"

#include <atomic>
#include <cstdint>

// One reply of the companion plug-in: data bytes 4 and 5 (the point, on the
// 0..127 scale of the pointer), the same two again, data bytes 6 and 7.
struct RemoteLinkPoint
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t x2 = 0;
    uint16_t y2 = 0;
    uint16_t byte6 = 0;
    uint16_t byte7 = 0;
};

// The hosted plug-in module of the companion amp plug-in ("Stratum AMP"):
// everything of ExternalVSTModule (audio, mix, knobs, programs, output
// settings, saved state) with learning off, plus a link between the panel
// and the companion. Every block the companion gets one system-exclusive
// message with where the pointer is over the panel,
//   F0 47 00 <x> <y> 00 04 41 08 04 01 F7   (x, y in 0..127; 50, 20 at start),
// instead of the rack's notes; every system-exclusive event it sends back
// with exactly 10 data bytes is a point, drawn as a small square on the
// panel until a block brings no reply.
//
// Threads: PaintBody (render thread) writes the pointer as two atomic
// bytes; OutputMidi (audio thread) reads them, builds the block's replies in
// a list of fixed capacity and publishes it through a SeqLock, which the
// painter reads. Nothing allocates per block once the MIDI buffers have their
// room (a companion that writes more than that room is its own affair).
class RemoteVSTModule : public ExternalVSTModule
{
public:
    static constexpr int kMessageBytes = 12;
    static constexpr int kMaxReplies = 32; // further replies of one block are dropped

    struct Replies
    {
        int32_t count = 0;
        RemoteLinkPoint points[kMaxReplies];
    };

    // The arguments of ExternalVSTModule, learning off.
    RemoteVSTModule(ModuleAPI& api, int hostIndex, OndrelEngine& engine, juce::AudioPluginInstance* plugin,
                    int inputChannels, int outputChannels, bool acceptsMidi, const LoadData& data);
    ~RemoteVSTModule() override = default;

    // Pointer to the link, then the plug-in module's panel, then one square
    // (a tenth of the panel, centred on the point) per reply.
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Sends the link message (the rendered MIDI stays out), runs the plug-in
    // as ExternalVSTModule does and collects its replies. Without a plug-in,
    // or while the plug-in is busy, nothing is sent and the replies stay.
    void OutputMidi(SignalBlock& block, const OndrelFrame& rendered, const juce::MidiBuffer& in,
                    juce::MidiBuffer& out) override;

    // The 12 bytes of the link message for pointer (x, y).
    static void WriteMessage(uint8_t x, uint8_t y, uint8_t* message);
    // 0..127 for position along [origin, origin + size): 0 before, 127 after.
    static uint8_t PointerCoordinate(float position, float origin, float size);
    // The replies of the newest block that ran the plug-in.
    Replies GetReplies() const { return published.Read(); }

    std::atomic<uint8_t> pointerX{50};
    std::atomic<uint8_t> pointerY{20};

private:
    juce::MidiBuffer linkIn;  // the message the companion gets
    juce::MidiBuffer linkOut; // what it gives back
    Replies building;         // audio thread only
    SeqLock<Replies> published;
};
