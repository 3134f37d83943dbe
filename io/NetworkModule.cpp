/*
 * Sends each frame that passes through the audio chain as a UDP datagram and hands the same frame
 * on. The constructor prepares the socket, the destination address and the packet buffer, so that
 * a block only has to take a number, fill the buffer and send. The number is drawn before anything
 * can fail, which lets a receiver see a gap where a block was not sent. The panel code draws a
 * selector that has no influence on the sending.
 */
#include "io/NetworkModule.h"

#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "io/NetworkFramePacket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

std::atomic<int32_t> NetworkModule::nextSequence{0};

std::string NetworkModule::OutputSelector::GetItemName(int i)
{
    return i >= 0 && i < kOptions ? kOptionNames[i] : "";
}

NetworkModule::NetworkModule(ModuleAPI& moduleApi, OndrelEngine&, int port)
    : OndrelModule(moduleApi, kModuleKindObserver), targetPort(port)
{
    selectorTexture = api.CreateTexture(1);
    // Not inherited by child processes (the plug-in scan starts one).
    if (const int handle = socket.getRawSocketHandle(); handle >= 0)
        fcntl(handle, F_SETFD, fcntl(handle, F_GETFD) | FD_CLOEXEC);
    if (!socket.bindToPort(kLocalPort))
        api.LogText(("Network sender: local port " + std::to_string(kLocalPort) +
                     " is in use (the display link takes it too); sending from another port")
                        .c_str(),
                    true);
    target.sin_family = AF_INET;
    // Port and address are stored in network byte order, as sendto expects them; inet_pton already
    // delivers that order.
    target.sin_port = htons(static_cast<uint16_t>(targetPort));
    inet_pton(AF_INET, NetworkFramePacket::kTargetHost, &target.sin_addr);
    // Room for a full frame (the buffer grows before size reaches capacity).
    packet.Expand(NetworkFramePacket::kMaxPacketBytes + 1 - packet.capacity);
}

// The socket closes with the module.
NetworkModule::~NetworkModule() = default;

OndrelFrame* NetworkModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    // Returns the value before the increment, so the first block gets 0. Relaxed order is enough:
    // the number only has to be unique among senders and publishes no other data. A null frame
    // uses up a number too.
    const int32_t sequence = nextSequence.fetch_add(1, std::memory_order_relaxed);
    if (frame != nullptr)
        SendFramePacket(sequence, *frame);
    return frame;
}

bool NetworkModule::SendFramePacket(int32_t sequence, const OndrelFrame& frame)
{
    // Ready for writing, asked without waiting.
    pollfd ready{socket.getRawSocketHandle(), POLLOUT, 0};
    // A result of 1 may also mean an error condition on the socket, hence the separate look at
    // POLLOUT. When this returns early, the buffer still holds the previous packet.
    if (ready.fd < 0 || ::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0)
        return false;
    // Write appends, so without this the new packet would follow the old one in the same datagram.
    packet.Clear();
    NetworkFramePacket::Write(packet, sequence, frame);
    // The poll result can be out of date by now; MSG_DONTWAIT makes a full send buffer an error
    // instead of a wait on the audio thread.
    const ssize_t sent = ::sendto(socket.getRawSocketHandle(), packet.data, static_cast<size_t>(packet.size),
                                  MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return sent == packet.size;
}

void NetworkModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (bodyTexture != nullptr)
        bodyTexture->FillBox(Texture::Rect{0.0f, 0.3f, 1.0f, 0.4f}, 0.0f, 0.0f, GetStyle().backgroundColor - 0.05f);
}

void NetworkModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    if (selectorTexture == nullptr)
        return;
    const Sprite cell = api.LayoutRect(panel, 0.0f, 0.15f, 1.0f, 0.12f, 0.0f);
    outputSelector.DrawSelector(api, cell, *selectorTexture, mouse, GetStyle(), -1);
}

PanelAppearance NetworkModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}
