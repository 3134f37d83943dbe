#pragma once

#include "core/ByteBuffer.h"
#include "core/Sprite.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

class ModuleAPI;
class SecretTexture;

// The local UDP link to a display client in another process: frame-counter,
// texture and sprite packets go from 127.0.0.1 port 2117 to port 2118, and
// the client's pointer packets come back. Every multi-byte value is
// little-endian.
//
//   'm' counter(i32) '*'                                     frame counter, 6 bytes
//   'q' 0 '*' id(i32) flags0(u8) L0(i32) colour list bytes
//                     flags1(u8) L1(i32) relief list bytes   one texture
//   'o' n(u8) '*' n x [id(i32) x y w h (f32)]                up to 50 sprites
//   'M' mx my dx dy (i32) pressed dragging justPressed
//       clicked dragRelease (u8)                             pointer, in
//
// A packet of 1,400 bytes or more, or one the socket cannot take within
// 10 ms, is dropped without notice. The socket is bound to the loopback
// address only; when that fails (the network note sender also uses port
// 2117) the failure is logged and the link stays down.
//
// One thread at a time (the display server's).
class DisplayLink
{
public:
    static constexpr int kLocalPort = 2117;
    static constexpr int kPeerPort = 2118;
    static constexpr int kPacketLimit = 1400; // packets must stay below this
    static constexpr int kSpritesPerPacket = 50;
    static constexpr int kPointerPacketSize = 22;

    // api: where a failed bind is logged.
    DisplayLink(ModuleAPI& api, int localPort = kLocalPort, int peerPort = kPeerPort);
    ~DisplayLink();

    // Whether the socket was bound.
    bool IsLinked() const { return linked; }

    void SendFrameCounter(int counter);
    // One packet per texture, in order.
    void SendTextures(const std::vector<SecretTexture*>& textures);
    // The sprites in packets of 50, the rest last.
    void SendSprites(const Sprite* sprites, int count);
    // Takes the oldest waiting pointer packet into mouse (other fields as a
    // fresh MouseState has them); datagrams that are no pointer packets are
    // skipped. False when none waits.
    bool ReadInput(MouseState& mouse);

    // The packets as built (for the tests and the benchmark).
    static void BuildFrameCounter(ByteBuffer& out, int counter);
    static void BuildTexture(ByteBuffer& out, const SecretTexture& texture);
    static void BuildSprites(ByteBuffer& out, const Sprite* sprites, int count);
    // False for anything but a pointer packet of at least 22 bytes.
    static bool ParsePointer(const uint8_t* bytes, int size, MouseState& mouse);

private:
    void Send(const ByteBuffer& packet);

    juce::DatagramSocket socket{false};
    const juce::String peerHost{"127.0.0.1"};
    const int peerPort;
    bool linked = false;
    ByteBuffer packet;
    std::vector<uint8_t> incoming;
};
