/*
 * Mirrors the display to another process in small datagrams and reads pointer input back over the
 * same socket. Each Send method builds into one shared packet buffer and sends it before building
 * the next. The Build and Parse functions hold the wire format and touch no socket. If the port
 * cannot be bound, the object stays usable, but sending and reading do nothing.
 */
#include "render/DisplayLink.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>

namespace
{
int32_t ReadInt32(const uint8_t* p)
{
    // Least significant byte first, whatever the host's byte order. Assembling in unsigned avoids
    // shifting into a sign bit; four 0xFF bytes come out as -1.
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    int32_t out = 0;
    std::memcpy(&out, &v, sizeof(out));
    return out;
}

void WriteList(ByteBuffer& out, const DrawList& list)
{
    out.WriteByte(list.placeholder & 0xFF);
    out.WriteInt32(list.buffer.size);
    out.WriteBytes(list.buffer.data, list.buffer.size);
}
} // namespace

DisplayLink::DisplayLink(ModuleAPI& api, int localPort, int peer) : peerPort(peer)
{
    incoming.resize(kPacketLimit);
    // JUCE makes every datagram socket reusable, which would let two sockets
    // share the port without a word; this one must own it.
    const int handle = socket.getRawSocketHandle();
    const int off = 0;
    // Must come before bindToPort, since the option is consulted when the port is bound.
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof(off));
    // Not inherited by child processes (the plug-in scan starts one).
    fcntl(handle, F_SETFD, fcntl(handle, F_GETFD) | FD_CLOEXEC);
    linked = socket.bindToPort(localPort, "127.0.0.1");
    if (!linked)
        api.LogText(("Error: the display link cannot use local port " + std::to_string(localPort) +
                     " (is the network note sender using it?); no display link")
                        .c_str(),
                    true);
}

DisplayLink::~DisplayLink()
{
    socket.shutdown();
}

void DisplayLink::BuildFrameCounter(ByteBuffer& out, int counter)
{
    out.Clear();
    out.WriteByte('m');
    out.WriteInt32(counter);
    out.WriteByte('*');
}

void DisplayLink::BuildTexture(ByteBuffer& out, const SecretTexture& texture)
{
    out.Clear();
    out.WriteByte('q');
    out.WriteByte(0);
    out.WriteByte('*');
    out.WriteInt32(texture.GetId());
    WriteList(out, texture.layer0);
    WriteList(out, texture.layer1);
}

void DisplayLink::BuildSprites(ByteBuffer& out, const Sprite* sprites, int count)
{
    out.Clear();
    out.WriteByte('o');
    // The count travels as one byte, so callers must keep a batch within 255 sprites.
    out.WriteByte(count);
    out.WriteByte('*');
    for (int k = 0; k < count; ++k)
    {
        const Sprite& s = sprites[k];
        if (s.kind != kSpriteTexture)
        {
            // Curves and lights: the client only keeps their places.
            out.WriteInt32(0);
            for (int i = 0; i < 4; ++i)
                out.WriteFloat(0.01f);
            continue;
        }
        out.WriteInt32(s.texture != nullptr ? s.texture->GetId() : 0);
        out.WriteFloat(s.xx);
        out.WriteFloat(s.yy);
        out.WriteFloat(s.ww);
        out.WriteFloat(s.hh);
    }
}

bool DisplayLink::ParsePointer(const uint8_t* bytes, int size, MouseState& mouse)
{
    // On failure mouse is left as it was. The fields are packed without padding: the letter, four
    // integers from byte 1, then five flag bytes at 17 to 21.
    if (bytes == nullptr || size < kPointerPacketSize || bytes[0] != 'M')
        return false;
    mouse = MouseState{};
    mouse.mx = ReadInt32(bytes + 1);
    mouse.my = ReadInt32(bytes + 5);
    mouse.dx = ReadInt32(bytes + 9);
    mouse.dy = ReadInt32(bytes + 13);
    mouse.pressed = bytes[17];
    mouse.dragging = bytes[18];
    mouse.justPressed = bytes[19];
    mouse.clicked = bytes[20];
    mouse.dragRelease = bytes[21];
    return true;
}

void DisplayLink::Send(const ByteBuffer& out)
{
    // Delivery is best effort: a packet at or over the limit is dropped, as is one the socket
    // cannot take within 10 ms. The caller is not told, and a long list may wait that long for
    // each packet.
    if (!linked || out.size >= kPacketLimit)
        return;
    if (socket.waitUntilReady(false, 10) != 1)
        return;
    socket.write(peerHost, peerPort, out.data, out.size);
}

void DisplayLink::SendFrameCounter(int counter)
{
    BuildFrameCounter(packet, counter);
    Send(packet);
}

void DisplayLink::SendTextures(const std::vector<SecretTexture*>& textures)
{
    for (const SecretTexture* t : textures)
    {
        BuildTexture(packet, *t);
        Send(packet);
    }
}

void DisplayLink::SendSprites(const Sprite* sprites, int count)
{
    for (int at = 0; at < count; at += kSpritesPerPacket)
    {
        // The last packet takes what remains; a count of zero sends nothing.
        BuildSprites(packet, sprites + at, std::min(kSpritesPerPacket, count - at));
        Send(packet);
    }
}

bool DisplayLink::ReadInput(MouseState& mouse)
{
    if (!linked)
        return false;
    for (;;)
    {
        // Does not block. Packets that are not pointer input are skipped until one is found or the
        // queue is empty. One call returns one pointer packet, so later ones stay queued.
        const int got = socket.read(incoming.data(), kPacketLimit, false);
        if (got <= 0)
            return false;
        if (ParsePointer(incoming.data(), got, mouse))
            return true;
    }
}
