// The network note sender against python3 on loopback: the peer receives the
// datagrams and decodes them itself.
#include "framework/FactoryTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "io/NetworkFramePacket.h"
#include "io/NetworkModule.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NetworkPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using factorytest::QuietLogger;
using moduletest::TestModuleAPI;
using networkpeer::Capture;

namespace
{
// A voice whose newest ring entries differ from the older ones, so that the
// packet shows which entry it took.
FrameVoice& AddVoice(OndrelFrame& frame, int32_t id, int32_t age, float pitch, float amplitude, float brightness)
{
    // The result is dereferenced unchecked, so the frame must still have room for a voice; the
    // tests here go up to 16.
    FrameVoice& v = *frame.notes.AppendVoice();
    // These are the older ring entries, each shifted away from the value under test. The note is
    // the pitch rounded to the nearest whole number: 41.75 gives 42 and 40.25 gives 40.
    v.Start(id, static_cast<int>(std::floor(pitch + 0.5f)), pitch - 1.0f, amplitude + 7.0f, brightness + 0.2f, 0,
            id * 3);
    // Makes the wanted values the newest entries, which are the ones the packet has to carry.
    v.PushFrame(pitch, amplitude, brightness, 2.9f);
    // Set after Start and PushFrame, so the test's age replaces whatever they left there.
    v.age = age;
    for (int k = 0; k < kFramePartialCount; ++k)
    {
        v.partials[k].frequency = 110.125 * (k + 1) + id;
        v.partials[k].amplitude = 0.01f * static_cast<float>(k + 1);
        // Far from every amplitude set above, so a packet that took the raw value instead would
        // fail the comparison.
        v.partials[k].rawAmplitude = 9.0f;
    }
    return v;
}

// Builds the same frame for the same count, so a test can call it again to get the expected values
// instead of keeping what it sent. Ages run 1, 4, 7 and so on. Voice 0 has amplitude 0.3, below
// the 1.0 floor of the packet, and the others start at 21.
OndrelFrame FrameOf(int voices)
{
    OndrelFrame frame;
    for (int i = 0; i < voices; ++i)
        AddVoice(frame, 5000 + i, 1 + 3 * i, 40.25f + static_cast<float>(i) * 1.5f, i == 0 ? 0.3f : 20.0f + i,
                 0.125f * static_cast<float>(i));
    return frame;
}

// The peer's numbers arrive as doubles. Narrowing them back to float allows exact comparison with
// the float that was sent.
float Float(const juce::var& v)
{
    return static_cast<float>(static_cast<double>(v));
}

class NetworkSender : public ::testing::Test
{
protected:
    QuietLogger logger;
    OndrelEngine engine{logger};
    TestModuleAPI api{5};
    const int port = networkpeer::FreeUdpPort();
};

TEST_F(NetworkSender, PacketsCarryTheFrameVoiceByVoice)
{
    struct Case
    {
        int voices;
        int bytes;
    };
    // A packet is 8 bytes of header plus 112 for each voice: 12 voices give 8 + 1344 = 1352 and 16
    // give 1800.
    const Case cases[] = {{0, 8}, {1, 120}, {12, 1352}, {13, 1464}, {16, 1800}};
    NetworkModule sender(api, engine, port);
    Capture peer;
    // The peer has to be listening before the first send, because UDP does not keep a datagram for
    // a socket opened later. It is told how many datagrams to wait for.
    ASSERT_TRUE(peer.Start(port, static_cast<int>(std::size(cases))));
    std::vector<int32_t> sequences;
    for (const Case& c : cases)
    {
        const OndrelFrame frame = FrameOf(c.voices);
        // Peeking does not take the number. It is passed to the send explicitly and kept for
        // comparison with what the peer decodes.
        sequences.push_back(NetworkModule::PeekNextSequence());
        EXPECT_TRUE(sender.SendFramePacket(sequences.back(), frame)) << c.voices;
    }
    const std::vector<juce::var> packets = peer.Finish();
    ASSERT_EQ(packets.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const juce::var& p = packets[i];
        SCOPED_TRACE(c.voices);
        EXPECT_EQ(static_cast<int>(p["size"]), c.bytes);
        const networkpeer::Datagram bytes = networkpeer::BytesOf(p);
        ASSERT_GE(bytes.size(), 8u);
        // Three fixed bytes open the header and the fourth is the voice count; the sequence number
        // fills the other four.
        EXPECT_EQ(bytes[0], 0x08);
        EXPECT_EQ(bytes[1], 0x2A);
        EXPECT_EQ(bytes[2], 0x2A);
        EXPECT_EQ(bytes[3], c.voices);
        EXPECT_EQ(static_cast<int>(p["sequence"]), sequences[i]);
        const OndrelFrame frame = FrameOf(c.voices);
        const juce::Array<juce::var>* voices = p["voices"].getArray();
        ASSERT_NE(voices, nullptr);
        // Guards the indexing below, which trusts the decoded list to be as long as the frame.
        ASSERT_EQ(voices->size(), c.voices);
        for (int v = 0; v < c.voices; ++v)
        {
            const FrameVoice& sent = frame.notes.voices[v];
            const juce::var& got = (*voices)[v];
            EXPECT_EQ(static_cast<int>(got["id"]), sent.id);
            EXPECT_EQ(static_cast<int>(got["age"]), sent.age);
            EXPECT_EQ(static_cast<int>(got["extra"]), sent.extra);
            EXPECT_EQ(Float(got["pitch"]), sent.pitch.Newest());
            // Amplitudes below 1.0 go out as 1.0.
            EXPECT_EQ(Float(got["amplitude"]), v == 0 ? 1.0f : sent.amplitude.Newest());
            EXPECT_EQ(Float(got["brightness"]), sent.brightness.Newest());
            const juce::Array<juce::var>* partials = got["partials"].getArray();
            ASSERT_EQ(partials->size(), kFramePartialCount);
            for (int k = 0; k < kFramePartialCount; ++k)
            {
                // Frequencies are doubles in the frame but floats in the packet, so the expected
                // value is narrowed first.
                EXPECT_EQ(Float((*partials)[k][0]), static_cast<float>(sent.partials[k].frequency));
                EXPECT_EQ(Float((*partials)[k][1]), sent.partials[k].amplitude);
            }
        }
    }
}

TEST_F(NetworkSender, EveryBlockOfEverySenderTakesTheNextSequenceNumber)
{
    NetworkModule a(api, engine, port);
    NetworkModule b(api, engine, port);
    NetworkModule closed(api, engine, port);
    closed.socket.shutdown(); // this one cannot send
    Capture peer;
    // Eight blocks are processed, but the two of the closed sender produce no datagram, which
    // leaves six.
    ASSERT_TRUE(peer.Start(port, 6));
    SignalBlock block(128);
    OndrelFrame frame = FrameOf(2);
    const int32_t first = NetworkModule::PeekNextSequence();
    // The senders are interleaved so that a counter kept per sender would show: the first one
    // would then send 0, 1, 2 instead of 0, 4, 7.
    NetworkModule* order[] = {&a, &b, &b, &closed, &a, &closed, &b, &a};
    for (NetworkModule* sender : order)
        EXPECT_EQ(sender->ProcessAudioFrame(block, &frame), &frame);
    // A block takes its number even when its send fails, so all eight count.
    EXPECT_EQ(NetworkModule::PeekNextSequence(), first + 8);
    const std::vector<juce::var> packets = peer.Finish();
    ASSERT_EQ(packets.size(), 6u);
    // The closed sender's blocks used up numbers 3 and 5.
    const int expected[] = {0, 1, 2, 4, 6, 7};
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(static_cast<int>(packets[i]["sequence"]), first + expected[i]) << i;
}

// The program's own first packet: checked in a fresh process, where no
// sender has run yet.
TEST_F(NetworkSender, FirstPacketOfTheProgramCarriesSequenceZero)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe style runs the test program again for the child, so the shared sequence
    // counter starts at zero whatever ran before. Checks inside the child are gathered in a flag
    // and returned as the exit code, because a failed expectation there would not reach the
    // parent. The two hex strings are bare 8-byte headers; the second ends in 01000000, which is
    // sequence 1 with its lowest byte first.
    EXPECT_EXIT(
        {
            NetworkModule sender(api, engine, port);
            Capture peer;
            SignalBlock block(128);
            OndrelFrame frame;
            bool ok = peer.Start(port, 2);
            ok = ok && NetworkModule::PeekNextSequence() == 0;
            sender.ProcessAudioFrame(block, &frame);
            sender.ProcessAudioFrame(block, &frame);
            const std::vector<juce::var> packets = peer.Finish();
            ok = ok && packets.size() == 2 && packets[0]["hex"].toString() == "082a2a0000000000" &&
                 packets[1]["hex"].toString() == "082a2a0001000000";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(NetworkSender, FrameAndAudioPassThroughUnchanged)
{
    NetworkModule sender(api, engine, port);
    SignalBlock block(128);
    float left[128], right[128];
    for (int i = 0; i < 128; ++i)
    {
        // A sine on the left and a constant on the right, so swapped or mixed channels would be
        // noticed too.
        left[i] = std::sin(0.1f * i);
        right[i] = -0.5f;
    }
    block.SetStereo(left, right);
    OndrelFrame frame = FrameOf(3);
    const OndrelFrame before = frame;
    EXPECT_EQ(sender.ProcessNoteFrame(&frame), &frame);
    EXPECT_EQ(sender.ProcessAudioFrame(block, &frame), &frame);
    // Compares whole objects, so a change to the older ring entries or to the partials also
    // counts.
    EXPECT_EQ(std::memcmp(&before, &frame, sizeof frame), 0);
    ASSERT_NE(block.Stereo(), nullptr);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(block.Stereo()->left[i], left[i]);
        EXPECT_EQ(block.Stereo()->right[i], right[i]);
    }
    EXPECT_EQ(sender.kind, 3);
}

TEST_F(NetworkSender, SendingABlockAllocatesNothing)
{
    NetworkModule sender(api, engine, port);
    Capture peer;
    ASSERT_TRUE(peer.Start(port, 3));
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    // Built before counting starts, so only the sends are measured. The sizes cover the largest
    // frame used here, an empty one and one in between.
    OndrelFrame frames[] = {FrameOf(16), FrameOf(0), FrameOf(7)};
    int64_t allocations = 0;
    for (OndrelFrame& frame : frames)
    {
        tonvik::test::ScopedAllocationCount count;
        sender.ProcessAudioFrame(block, &frame);
        allocations += count.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    const std::vector<juce::var> packets = peer.Finish();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(static_cast<int>(packets[0]["size"]), 1800);
    EXPECT_EQ(static_cast<int>(packets[1]["size"]), 8);
    EXPECT_EQ(static_cast<int>(packets[2]["size"]), 8 + 7 * 112);
}

TEST_F(NetworkSender, SendsFromLocalPort2117ToThe127001Target)
{
    // Without a port argument the module uses its own defaults: it binds one port and sends to
    // another.
    NetworkModule sender(api, engine);
    EXPECT_EQ(sender.GetBoundPort(), 2117);
    EXPECT_EQ(sender.targetHost, "127.0.0.1");
    EXPECT_EQ(sender.targetPort, 2118);
}

TEST_F(NetworkSender, PanelShowsTheDestinationReelThatStaysOnTheFirstChoice)
{
    NetworkModule sender(api, engine, port);
    NetworkModule::OutputSelector& selector = sender.outputSelector;
    ASSERT_EQ(selector.GetNumItems(), 3);
    EXPECT_EQ(selector.GetItemName(0), "SEND TO PLUGIN ON THE SAME COMPUTER");
    EXPECT_EQ(selector.GetItemName(1), "SEND TO LOCAL IP (NOT WORKING YET)");
    EXPECT_EQ(selector.GetItemName(2), "SEND TO CRV SERVER (NOT WORKING YET)");
    EXPECT_EQ(sender.GetPanelStyle().width, 1.5f);

    sender.BuildPanel("Castova");
    EXPECT_TRUE(sender.headerTexture->HasLabel("Castova"));
    const Sprite panel(300, 400);
    MouseState mouse;
    // Drops the sprites recorded so far, so the search below sees only what this paint drew.
    api.ClearSprites();
    sender.PaintBody(panel, mouse, nullptr);
    // Asks the same layout function for the expected cell. Only its vertical place and height are
    // compared, so the reel may sit anywhere across the width.
    const Sprite cell = api.LayoutRect(panel, 0.0f, 0.15f, 1.0f, 0.12f, 0.0f);
    bool reelDrawn = false;
    for (const Sprite& s : api.sprites)
        reelDrawn = reelDrawn || (s.texture == sender.selectorTexture && s.yy == cell.yy && s.hh == cell.hh);
    EXPECT_TRUE(reelDrawn);
    EXPECT_TRUE(sender.selectorTexture->HasLabel("SEND TO PLUGIN ON THE SAME COMPUTER"));

    // Clicks on the reel turn it, but the sender's choice stays the first.
    for (int click = 0; click < 3; ++click)
    {
        MouseState m;
        m.mx = static_cast<int32_t>(cell.xx + cell.ww / 2);
        m.my = static_cast<int32_t>(cell.yy + cell.hh / 2);
        m.clicked = 1;
        sender.PaintBody(panel, m, nullptr);
        // Checked after each click, because three clicks on three choices could turn full circle
        // and end on the first one again.
        EXPECT_EQ(selector.SelectedIndex(), 0);
    }
    EXPECT_EQ(sender.targetPort, port);
}
} // namespace
