#pragma once

#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "framework/OndrelModule.h"
#include "framework/PrismDisplay.h"
#include "trackers/modules/LoopbackReceiverSocket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// "Tonvik Network", the network tracker (module kind 9): its notes come from
// another instance on this computer instead of from audio. Every engine block
// it reads the NetworkFramePacket datagrams waiting on 127.0.0.1 port 2118,
// oldest first, and follows their voices in its own frame: a record of age 1
// starts its voice (while the frame holds fewer than 8), every record brings
// the voice of its id one frame forward, and a voice no datagram names ends.
// Without datagrams the frame keeps its voices unchanged. Its audio output is
// silence; nothing is saved.
//
// Datagrams are checked before use: one shorter than 8 bytes, longer than
// 1,400 bytes, with other fixed bytes or with a non-finite value is dropped;
// of the others the records present are read, at most the voice count and at
// most 12.
//
// When the port is taken (another receiver runs) the panel shows "NOT
// CONNECTED!"; a click on it tries the port again. The retire notice frees
// the port at once, so a new receiver can take it, and from then on every
// block passes the incoming frame and audio through untouched.
//
// Threads: ProcessAudioFrame on the audio thread, reading without blocking
// and allocating nothing. The panel (render thread) reads the note display
// values as relaxed atomics, so a panel frame may mix two blocks. The socket
// is bound and shut down from other threads only between the audio thread's
// reads (LoopbackReceiverSocket).
class CastovaModule : public OndrelModule
{
public:
    static constexpr int kReceiveBytes = 65536; // holds any UDP datagram whole

    // Binds 127.0.0.1:port (2118 in the program; tests pick another).
    explicit CastovaModule(ModuleAPI& api, int port = kDefaultPort);
    ~CastovaModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Shuts the socket down, then marks the module retired.
    bool ExchangeDirty() override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // Silences the block and returns the module's frame after the pending
    // datagrams; the incoming frame, block untouched, once retired.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;

    // Applies one received datagram to the frame; false when it was dropped.
    bool ApplyDatagram(const uint8_t* bytes, int size);
    // Tries the port again (what a click on the warning does); true when bound.
    bool RetryBinding();

    bool IsConnected() const { return socket.IsBound(); }
    int GetBoundPort() const { return socket.GetBoundPort(); }
    const OndrelFrame& GetFrame() const { return frame; }
    double GetSampleRate() const { return sampleRate; }

    static constexpr int kDefaultPort = 2118;
    static constexpr const char* kWarningText = "NOT CONNECTED!";

    Texture* warningTexture = nullptr;
    Texture* iconTexture = nullptr;

private:
    void PublishDisplay();

    const int port;
    double sampleRate = 0.0;
    float frameDuration = 0.0f; // ms, the incoming frame's, for the voices' rings
    int32_t displayLowestNote = 40;
    ByteBuffer packet; // the datagram being read, kReceiveBytes of room
    OndrelFrame frame;
    std::vector<int32_t> seenIds; // ids one datagram named; room reserved for every record
    int32_t iconState = -1;       // render thread: -1 until the icon is drawn

    std::atomic<int32_t> displayCount{0};
    std::atomic<float> displayPitches[kDisplayVoices] = {};
    std::atomic<float> displayAmplitudes[kDisplayVoices] = {};
    std::atomic<int32_t> displayAges[kDisplayVoices] = {};
    float noteBeams[8 * kDisplayVoices] = {};
    float secondBeams[4 * kDisplayVoices] = {};

    LoopbackReceiverSocket socket;
};
