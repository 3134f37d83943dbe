// The UDP display link against a Python listener on 127.0.0.1:2118: the
// frame-counter, sprite and texture packets byte for byte, the size limit,
// and the server's rounds (pointer packets taken one per round).
#include "ServerTestViews.h"

#include "core/Texture.h"
#include "render/DisplayLink.h"
#include "render/UDPServer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using servertest::LoggingApi;
using servertest::Place;
using servertest::TestLoop;

namespace
{
using Bytes = std::vector<uint8_t>;

// A display client stand-in: python3 listening on 127.0.0.1 at a port,
// printing "sender-port hex" for every datagram until a second passes
// without one.
class PythonListener
{
public:
    explicit PythonListener(int port)
    {
        const juce::String script = "import socket, sys, time\n"
                                    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                    "end = time.time() + 10\n"
                                    "while True:\n"
                                    "    try:\n"
                                    "        s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                                    "        break\n"
                                    "    except OSError:\n"
                                    "        if time.time() > end: raise\n"
                                    "        time.sleep(0.1)\n"
                                    "print('ready', flush=True)\n"
                                    "s.settimeout(1.0)\n"
                                    "try:\n"
                                    "    while True:\n"
                                    "        d, a = s.recvfrom(65536)\n"
                                    "        print(a[1], d.hex(), flush=True)\n"
                                    "except socket.timeout:\n"
                                    "    pass\n";
        started =
            child.start(juce::StringArray{"python3", "-c", script, juce::String(port)}, juce::ChildProcess::wantStdOut);
        // Wait for the bind, a byte at a time (a larger read would wait for
        // the listener to end).
        while (started && output.find("ready\n") == std::string::npos)
        {
            char byte = 0;
            if (child.readProcessOutput(&byte, 1) != 1)
                break;
            output.push_back(byte);
        }
    }
    bool Ready() const { return output.find("ready\n") != std::string::npos; }

    struct Packet
    {
        int from = 0;
        Bytes bytes;
    };
    // Everything received, once the listener has gone quiet and ended.
    std::vector<Packet> Packets()
    {
        output += child.readAllProcessOutput().toStdString();
        child.waitForProcessToFinish(5000);
        std::vector<Packet> packets;
        std::istringstream lines(output.substr(output.find("ready\n") + 6));
        std::string port, hex;
        while (lines >> port >> hex)
        {
            Packet p;
            p.from = std::stoi(port);
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                p.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            packets.push_back(std::move(p));
        }
        return packets;
    }

private:
    juce::ChildProcess child;
    bool started = false;
    std::string output;
};

int32_t Int32At(const Bytes& b, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

float FloatAt(const Bytes& b, size_t at)
{
    float v = 0.0f;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

Bytes PointerPacket(int mx, int my, int dx, int dy, uint8_t pressed, uint8_t dragging, uint8_t justPressed,
                    uint8_t clicked, uint8_t dragRelease, size_t size = DisplayLink::kPointerPacketSize)
{
    Bytes b(size, 0);
    b[0] = 'M';
    const int32_t ints[4] = {mx, my, dx, dy};
    std::memcpy(b.data() + 1, ints, sizeof(ints));
    if (size >= 22)
    {
        b[17] = pressed;
        b[18] = dragging;
        b[19] = justPressed;
        b[20] = clicked;
        b[21] = dragRelease;
    }
    return b;
}

// A texture with a colour and a relief list of about the given sizes.
std::unique_ptr<SecretTexture> TextureWithLists(int id, int colourRects, int reliefRects)
{
    auto t = std::make_unique<SecretTexture>(kTextureDrawn);
    t->id = id;
    for (int i = 0; i < colourRects; ++i)
        t->layer0.Rect(0.1f, 0.1f, 0.5f, 0.5f, 0.0f);
    for (int i = 0; i < reliefRects; ++i)
        t->layer1.Rect(0.2f, 0.2f, 0.3f, 0.3f, 0.0f);
    t->layer0.placeholder = 0x102;
    t->layer1.placeholder = 1;
    return t;
}
} // namespace

TEST(DisplayLink, PacketsReachAListenerOnPort2118FromPort2117)
{
    LoggingApi api;
    PythonListener listener(DisplayLink::kPeerPort);
    ASSERT_TRUE(listener.Ready());

    // 120 sprites: textured ones, a light and the two records of a curve.
    SecretTexture panel(kTextureImage);
    panel.id = 77;
    std::vector<Sprite> sprites(120);
    for (size_t i = 0; i < sprites.size(); ++i)
    {
        sprites[i] = Sprite(10, 20);
        sprites[i].xx = static_cast<float>(i);
        sprites[i].yy = 2.5f;
        sprites[i].texture = &panel;
    }
    sprites[60].kind = kSpriteCircle;
    sprites[61].texture = nullptr;
    sprites[62] = Sprite(kSpriteLine, 1.0f, 2.0f, 3.0f, 4.0f, 1.0f, 0.0f);

    const auto small = TextureWithLists(5, 3, 2);
    const auto large = TextureWithLists(6, 40, 40); // both lists together above 1,382 bytes
    ASSERT_LE(small->layer0.Size() + small->layer1.Size(), 1382);
    ASSERT_GT(large->layer0.Size() + large->layer1.Size(), 1382);
    {
        DisplayLink link(api);
        ASSERT_TRUE(link.IsLinked());
        link.SendFrameCounter(41);
        link.SendSprites(sprites.data(), static_cast<int>(sprites.size()));
        link.SendTextures({small.get(), large.get()});
    }

    const auto packets = listener.Packets();
    ASSERT_EQ(packets.size(), 5u);
    for (const auto& p : packets)
        EXPECT_EQ(p.from, DisplayLink::kLocalPort);

    EXPECT_EQ(packets[0].bytes, (Bytes{'m', 41, 0, 0, 0, '*'}));

    const int counts[3] = {50, 50, 20};
    for (int k = 0; k < 3; ++k)
    {
        const Bytes& b = packets[static_cast<size_t>(1 + k)].bytes;
        ASSERT_EQ(b.size(), 3u + 20u * static_cast<size_t>(counts[k])) << k;
        EXPECT_EQ(b[0], 'o');
        EXPECT_EQ(b[1], counts[k]);
        EXPECT_EQ(b[2], '*');
    }
    const Bytes& first = packets[1].bytes;
    EXPECT_EQ(Int32At(first, 3 + 20 * 7), 77);
    EXPECT_FLOAT_EQ(FloatAt(first, 7 + 20 * 7), 7.0f);
    EXPECT_FLOAT_EQ(FloatAt(first, 11 + 20 * 7), 2.5f);
    EXPECT_FLOAT_EQ(FloatAt(first, 15 + 20 * 7), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt(first, 19 + 20 * 7), 20.0f);
    const Bytes& second = packets[2].bytes; // sprites 50 to 99
    for (const int s : {10, 12})            // the light and the curve record
    {
        EXPECT_EQ(Int32At(second, 3 + 20 * static_cast<size_t>(s)), 0) << s;
        for (int f = 0; f < 4; ++f)
            EXPECT_FLOAT_EQ(FloatAt(second, 7 + 20 * static_cast<size_t>(s) + 4 * static_cast<size_t>(f)), 0.01f);
    }
    EXPECT_EQ(Int32At(second, 3 + 20 * 11), 0); // a textured kind without texture
    EXPECT_FLOAT_EQ(FloatAt(second, 7 + 20 * 11), 61.0f);

    // Only the small texture: 'q', 0, '*', id, then each list with its flags
    // byte and length; no level list.
    const Bytes& q = packets[4].bytes;
    const size_t l0 = static_cast<size_t>(small->layer0.Size()), l1 = static_cast<size_t>(small->layer1.Size());
    ASSERT_EQ(q.size(), 17 + l0 + l1);
    EXPECT_EQ(q[0], 'q');
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], '*');
    EXPECT_EQ(Int32At(q, 3), 5);
    EXPECT_EQ(q[7], 0x02);
    EXPECT_EQ(Int32At(q, 8), static_cast<int32_t>(l0));
    EXPECT_EQ(0, std::memcmp(q.data() + 12, small->layer0.buffer.data, l0));
    EXPECT_EQ(q[12 + l0], 1);
    EXPECT_EQ(Int32At(q, 13 + l0), static_cast<int32_t>(l1));
    EXPECT_EQ(0, std::memcmp(q.data() + 17 + l0, small->layer1.buffer.data, l1));
}

TEST(DisplayLink, PointerPacketsFillAFreshMouseStateAndShortOnesAreIgnored)
{
    MouseState m;
    m.rightButton = 1;
    m.wx = 3.0f;
    const Bytes full = PointerPacket(120, -40, 7, 9, 1, 1, 1, 1, 1);
    ASSERT_TRUE(DisplayLink::ParsePointer(full.data(), static_cast<int>(full.size()), m));
    EXPECT_EQ(m.mx, 120);
    EXPECT_EQ(m.my, -40);
    EXPECT_EQ(m.dx, 7);
    EXPECT_EQ(m.dy, 9);
    EXPECT_EQ(m.pressed + m.dragging + m.justPressed + m.clicked + m.dragRelease, 5);
    EXPECT_EQ(m.rightButton, 0);
    EXPECT_EQ(m.wx, 0.0f);

    const Bytes shortOne = PointerPacket(1, 2, 3, 4, 1, 0, 0, 0, 0, 21);
    EXPECT_FALSE(DisplayLink::ParsePointer(shortOne.data(), static_cast<int>(shortOne.size()), m));
    Bytes other = full;
    other[0] = 'X';
    EXPECT_FALSE(DisplayLink::ParsePointer(other.data(), static_cast<int>(other.size()), m));
    EXPECT_EQ(m.mx, 120);
}

TEST(UDPServer, RoundsSendTheCounterAndTheFrameAndTakeOnePointerPacketEach)
{
    // Ports of their own, so that the test does not meet other programs on
    // 2117 and 2118.
    constexpr int kServerPort = 42117, kClientPort = 42118;
    LoggingApi api;
    TestLoop loop(api);
    PythonListener listener(kClientPort);
    ASSERT_TRUE(listener.Ready());
    int early = 0;
    {
        UDPServer server(api, loop, nullptr, 0, false, kServerPort, kClientPort);
        ASSERT_TRUE(server.IsLinked());
        EXPECT_TRUE(api.Logged("Begin initialising UDP"));
        EXPECT_TRUE(api.Logged("End initialising UDP"));
        const auto bounded = std::chrono::steady_clock::now();
        server.SetBounds(300, 200, 0, 0);
        server.RunRound(); // too soon: the counter only
        // A loaded machine can take longer than the settle time to get here;
        // then this round already drew, and every later figure is one more.
        const bool soon = std::chrono::steady_clock::now() - bounded < std::chrono::milliseconds(90);
        early = loop.GetFrameCount();
        if (soon)
        {
            EXPECT_EQ(early, 0);
        }
        EXPECT_TRUE(api.Logged("Display change: 300x200"));
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        server.RunRound(); // the base view opens
        server.RunRound(); // it draws changed: its texture goes out
        server.RunRound(); // it draws: its sprite goes out
        EXPECT_EQ(loop.GetFrameCount(), 3 + early);
        EXPECT_EQ(api.controller.width, 300);

        // Two pointer packets between rounds: one per round, oldest first.
        juce::DatagramSocket client(false);
        const Bytes a = PointerPacket(11, 12, 0, 0, 1, 0, 1, 0, 0);
        const Bytes b = PointerPacket(21, 22, 0, 0, 0, 0, 0, 1, 0);
        ASSERT_EQ(client.write("127.0.0.1", kServerPort, a.data(), static_cast<int>(a.size())), 22);
        ASSERT_EQ(client.write("127.0.0.1", kServerPort, b.data(), static_cast<int>(b.size())), 22);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.RunRound();
        EXPECT_EQ(loop.GetFrameMouseState().mx, 11);
        EXPECT_EQ(loop.GetFrameMouseState().justPressed, 1);
        server.RunRound();
        EXPECT_EQ(loop.GetFrameMouseState().mx, 21);
        EXPECT_EQ(loop.GetFrameMouseState().clicked, 1);
        // No news: the pointer stays, the click does not repeat.
        server.RunRound();
        EXPECT_EQ(loop.GetFrameMouseState().mx, 21);
        EXPECT_EQ(loop.GetFrameMouseState().clicked, 0);

        int potential = 0, fps = 0, calls = -7;
        EXPECT_TRUE(server.GetStats(potential, fps, calls));
        EXPECT_EQ(calls, -7);
        EXPECT_EQ(server.GetDisplayScale(), 2.0f);
        EXPECT_FALSE(server.RequestScreenshot());
    }

    const auto packets = listener.Packets();
    std::vector<int> counters;
    int textures = 0, spritePackets = 0;
    for (const auto& p : packets)
    {
        if (p.bytes[0] == 'm')
        {
            ASSERT_EQ(p.bytes.size(), 6u);
            counters.push_back(Int32At(p.bytes, 1));
        }
        textures += p.bytes[0] == 'q' ? 1 : 0;
        spritePackets += p.bytes[0] == 'o' ? 1 : 0;
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(textures, 1);              // once, when the view was new
    EXPECT_EQ(spritePackets, 4 + early); // one batch in each of the last four (or five) rounds
}

TEST(UDPServer, APortInUseIsLoggedAndTheServerTakesLocalInput)
{
    constexpr int kPort = 42119;
    juce::DatagramSocket holder(false);
    ASSERT_TRUE(holder.bindToPort(kPort, "127.0.0.1"));
    LoggingApi api;
    TestLoop loop(api);
    UDPServer server(api, loop, nullptr, 0, false, kPort, kPort + 1);
    EXPECT_FALSE(server.IsLinked());
    EXPECT_TRUE(api.Logged("Error: the display link cannot use local port 42119"));
    server.SetBounds(100, 100, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    server.RunRound();
    EXPECT_EQ(loop.GetFrameCount(), 1);
}
