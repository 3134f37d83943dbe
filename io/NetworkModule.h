#pragma once

#include "core/ByteBuffer.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"

#include <juce_core/juce_core.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

class OndrelEngine;

// "Castova", the network note sender (module kind 3): every engine block it
// sends the frame it is given as one NetworkFramePacket datagram from local
// port 2117 to 127.0.0.1 port 2118, where the network tracker of another
// instance on this computer (CastovaModule) turns it back into a note frame.
// Frame and audio pass through unchanged; nothing is saved.
//
// All senders of the program share one sequence counter that starts at 0:
// each block's packet takes the next number, also when it cannot be sent.
//
// Threads: ProcessAudioFrame on the audio thread. It never waits: the
// socket's readiness is polled without a timeout and the datagram goes out
// without blocking; a block whose packet cannot leave sends nothing and is
// not noticed. The packet buffer is made at construction, so a block
// allocates nothing. Panel operations on the render thread.
class NetworkModule : public OndrelModule
{
public:
    // The destination selector: one working destination and two that only
    // fill the reel. Its value is always 0 and choosing changes nothing.
    class OutputSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        static constexpr int kOptions = 3;
        static constexpr const char* kOptionNames[kOptions] = {"SEND TO PLUGIN ON THE SAME COMPUTER",
                                                               "SEND TO LOCAL IP (NOT WORKING YET)",
                                                               "SEND TO CRV SERVER (NOT WORKING YET)"};

        explicit OutputSelector(NetworkModule& owner) : module(owner) {}
        int GetNumItems() override { return kOptions; }
        std::string GetItemName(int i) override;
        int SelectedIndex() override { return 0; }

        NetworkModule& module;
    };

    // Binds the socket to local port 2117 (a failed bind is logged: the
    // datagrams then leave from a port the system picks). The engine is
    // what its host class hands every module of this row; the sender needs
    // nothing of it. targetPort is 2118 in the program (tests pick another).
    NetworkModule(ModuleAPI& api, OndrelEngine& engine, int targetPort = kDefaultTargetPort);
    ~NetworkModule() override;

    void BuildPanel(const std::string& displayName) override;
    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    PanelAppearance GetPanelStyle() override;
    // Takes the next sequence number and sends the frame; returns the frame.
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;

    // Writes the frame's packet with the sequence number and sends it when the
    // socket is ready for writing. True when the whole datagram left.
    bool SendFramePacket(int32_t sequence, const OndrelFrame& frame);

    // The sequence number the next packet of the program takes.
    static int32_t PeekNextSequence() { return nextSequence.load(std::memory_order_relaxed); }
    // The local port the socket is bound to; -1 when the bind failed.
    int GetBoundPort() const { return socket.getBoundPort(); }
    const ByteBuffer& LastPacket() const { return packet; }

    static constexpr int kDefaultTargetPort = 2118;
    static constexpr int kLocalPort = 2117;

    const juce::String targetHost{"127.0.0.1"};
    const int targetPort;
    juce::DatagramSocket socket{false};
    OutputSelector outputSelector{*this};
    Texture* selectorTexture = nullptr;

private:
    static std::atomic<int32_t> nextSequence;

    ByteBuffer packet;
    sockaddr_in target{}; // 127.0.0.1:targetPort, made once: sending never looks the address up
};
