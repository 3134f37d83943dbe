// The network tracker receiving from python3 on loopback: datagrams built
// byte by byte here, sent by the peer one block at a time.
#include "framework/ModuleKinds.h"
#include "framework/ModuleTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/Texture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NetworkPeer.h"
#include "trackers/modules/CastovaModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

using moduletest::TestModuleAPI;
using networkpeer::Datagram;
using networkpeer::Replay;

namespace
{
// One voice record as the tests write it. The defaults let a test give only id, age and pitch. The
// field order here is for brace initialisation and is not the order on the wire, where extra comes
// before pitch; Packet sets that order.
struct Record
{
    int32_t id;
    int32_t age;
    float pitch;
    float amplitude = 60.0f;
    float brightness = 0.5f;
    int32_t extra = 0;
};

// Appends the four bytes at value as they lie in memory. The pointer must lead to a 4-byte object
// such as an int32_t or a float; a double would lose half its bytes without any complaint from the
// compiler.
void Put(Datagram& d, const void* value)
{
    const auto* b = static_cast<const uint8_t*>(value);
    d.insert(d.end(), b, b + 4); // this machine is little-endian, as the packet
}

// A note packet: the fixed bytes, the count byte (the records' number unless
// given), a sequence number and the records with partials of their own.
Datagram Packet(const std::vector<Record>& records, int countByte = -1, const uint8_t fixed0 = 8)
{
    // A countByte of -1 means "use the real number of records"; any other value lets a test make
    // the count disagree with the records that follow. The cast keeps the low eight bits, so 255
    // goes out as the byte 0xFF.
    Datagram d{fixed0, 42, 42, static_cast<uint8_t>(countByte >= 0 ? countByte : static_cast<int>(records.size()))};
    // Every packet carries the same sequence number, so the tests that send several in a row also
    // show that a repeated number does not get a datagram dropped.
    const int32_t sequence = 77;
    Put(d, &sequence);
    for (const Record& r : records)
    {
        // The wire order of a record: six 4-byte fields, then 22 partials, which makes 24 + 88 =
        // 112 bytes. With the 8 bytes in front, n records take 8 + 112 * n bytes, and the sizes in
        // the tests below follow from that.
        Put(d, &r.id);
        Put(d, &r.age);
        Put(d, &r.extra);
        Put(d, &r.pitch);
        Put(d, &r.amplitude);
        Put(d, &r.brightness);
        for (int k = 0; k < 22; ++k)
        {
            // The partials are different from zero so that a receiver which did read them would
            // show up in the test that expects frequencies of 0.
            const float partial = 100.0f + static_cast<float>(k);
            Put(d, &partial);
        }
    }
    return d;
}

// Brings a datagram to an exact size, in either direction: a longer one is cut, even in the middle
// of a record, and a shorter one is filled up with zero bytes.
Datagram Padded(Datagram d, size_t size)
{
    d.resize(size, 0);
    return d;
}

// Makes n records with consecutive ids and pitches a semitone apart from 45 up, all of the same
// age. Age 1 makes them voices that start, a higher age voices that are already sounding.
std::vector<Record> Voices(int n, int32_t firstId, int32_t age)
{
    std::vector<Record> records;
    for (int i = 0; i < n; ++i)
        records.push_back({firstId + i, age, 45.0f + static_cast<float>(i)});
    return records;
}

struct Expected
{
    int32_t id;
    int32_t note;
    int32_t age;
    float pitch;
};

// Compares by index, so the order of the voices counts as well as their values. Pitches are
// compared exactly because they are expected to pass through without arithmetic. The count is
// asserted first, which keeps the loop from looking at slots that hold no voice; a failure there
// leaves this helper only, and the calling test goes on.
void ExpectVoices(const OndrelFrame& frame, const std::vector<Expected>& expected, const std::string& where)
{
    ASSERT_EQ(frame.notes.count, static_cast<int>(expected.size())) << where;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const FrameVoice& v = frame.notes.voices[i];
        EXPECT_EQ(v.id, expected[i].id) << where;
        EXPECT_EQ(v.note, expected[i].note) << where;
        EXPECT_EQ(v.age, expected[i].age) << where;
        EXPECT_EQ(v.pitch.Newest(), expected[i].pitch) << where;
    }
}

// GoogleTest builds a new fixture for each test, so the port is picked again and the block and
// incoming frame start fresh. Within one test they are shared by all calls of Block.
class NetworkTracker : public ::testing::Test
{
protected:
    // Sends the datagrams through the peer, then runs one block.
    const OndrelFrame* Block(CastovaModule& module, Replay& peer, int datagrams)
    {
        // The datagrams must be sent before the module runs, since it reads what is waiting at its
        // port during the block. With 0 the peer is left alone and keeps its place in the list.
        if (datagrams > 0)
        {
            EXPECT_TRUE(peer.Step(datagrams));
        }
        block.MakeCleared(SignalBlock::kStereo);
        return module.ProcessAudioFrame(block, &incoming);
    }

    TestModuleAPI api{1};
    const int port = networkpeer::FreeUdpPort();
    SignalBlock block{128};
    OndrelFrame incoming;
};

// One module goes through all steps in turn, so each expected frame builds on the one before. The
// steps pin three rules: a voice starts only from a record of age 1, its note is the pitch rounded
// (59.5 gives 60, 59.49 gives 59), and a datagram ends the voices it does not name. Silence from
// the sender changes nothing.
TEST_F(NetworkTracker, FollowsTheSendersVoicesDatagramByDatagram)
{
    struct Step
    {
        const char* what;
        std::vector<Datagram> datagrams;
        std::vector<Expected> frame;
        int blocks = 1;
    };
    // A minute of blocks at 48 kHz.
    constexpr int kMinute = 48000 * 60 / 128;
    const std::vector<Step> steps = {
        {"a voice starts", {Packet({{1001, 1, 60.2f}})}, {{1001, 60, 1, 60.2f}}},
        {"it goes on, 59.5 starts note 60",
         {Packet({{1001, 2, 60.4f}, {1002, 1, 59.5f}})},
         {{1001, 60, 2, 60.4f}, {1002, 60, 1, 59.5f}}},
        {"no datagram for a minute: nothing changes or ages",
         {},
         {{1001, 60, 2, 60.4f}, {1002, 60, 1, 59.5f}},
         kMinute},
        {"two datagrams in one block age by two",
         {Packet({{1001, 3, 60.5f}, {1002, 2, 59.7f}}), Packet({{1001, 4, 60.6f}, {1002, 3, 59.8f}})},
         {{1001, 60, 4, 60.6f}, {1002, 60, 3, 59.8f}}},
        {"a first record of age 2 adds nothing; unnamed voices end", {Packet({{1003, 2, 59.49f}})}, {}},
        {"59.49 starts note 59", {Packet({{1004, 1, 59.49f}})}, {{1004, 59, 1, 59.49f}}},
        {"a voice count of 0 ends every voice", {Packet({})}, {}},
    };
    // The peer gets the whole list before the first block and sends it in order; each step then
    // asks for as many datagrams as it lists itself.
    std::vector<Datagram> all;
    for (const Step& s : steps)
        all.insert(all.end(), s.datagrams.begin(), s.datagrams.end());
    CastovaModule module(api, port);
    ASSERT_TRUE(module.IsConnected());
    Replay peer;
    ASSERT_TRUE(peer.Start(all, port));
    // 128 samples at 48 kHz last 2.6667 ms. The incoming frame gets this value so that the check
    // for a duration of 0 at the end can tell the module's own frame from a copy of the incoming
    // one.
    incoming.durationInMs = 2.6666667f;
    for (const Step& s : steps)
    {
        const OndrelFrame* out = Block(module, peer, static_cast<int>(s.datagrams.size()));
        // Starts at 1 because the block above counts as the first. For the silent minute this
        // comes to 22,500 blocks in all, and only the last frame is compared.
        for (int b = 1; b < s.blocks; ++b)
            out = Block(module, peer, 0);
        // The module must hand on its own frame here, not the incoming one; only a retired module
        // returns the incoming frame.
        ASSERT_EQ(out, &module.GetFrame()) << s.what;
        ExpectVoices(*out, s.frame, s.what);
    }
    // The frame keeps its own context: flags and duration stay 0.
    EXPECT_EQ(module.GetFrame().flags, 0u);
    EXPECT_EQ(module.GetFrame().durationInMs, 0.0f);
}

TEST_F(NetworkTracker, ReceivedVoicesCarryTheRecordsValues)
{
    CastovaModule module(api, port);
    Replay peer;
    Record r{2001, 1, 52.25f, 0.4f, 0.7f, -12};
    ASSERT_TRUE(peer.Start({Packet({r}), Packet({{2001, 2, 52.75f, 300.0f, 0.1f, 99}})}, port));
    const OndrelFrame* out = Block(module, peer, 1);
    ASSERT_EQ(out->notes.count, 1);
    // The reference stays on slot 0 of the module's own frame, so after the second block it shows
    // the values of the second datagram without being fetched again.
    const FrameVoice& v = out->notes.voices[0];
    EXPECT_EQ(v.velocity, 1.0f); // amplitudes below 1.0 count as 1.0
    EXPECT_EQ(v.amplitude.Newest(), 1.0f);
    EXPECT_EQ(v.brightness.Newest(), 0.7f);
    EXPECT_EQ(v.extra, -12);
    for (const FramePartial& p : v.partials)
        EXPECT_EQ(p.frequency, 0.0); // partials are not read
    out = Block(module, peer, 1);
    EXPECT_EQ(v.pitch.Newest(), 52.75f);
    EXPECT_EQ(v.amplitude.Newest(), 300.0f);
    EXPECT_EQ(v.brightness.Newest(), 0.1f);
    EXPECT_EQ(v.extra, 99);
    EXPECT_EQ(v.note, 52); // the note stays the one it started on
    EXPECT_EQ(v.age, 2);
}

// Each case pairs a valid datagram with an odd one. A wrong fixed byte, a size above 1,400 bytes
// or a value that is not finite drops the whole datagram, so voice 7001 stays at age 1. A count
// that does not fit the bytes, or a pitch too high for a new voice, costs only the records
// concerned, and 7001 moves on to age 2.
TEST_F(NetworkTracker, HostileDatagramsAreDroppedOrClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Record> twelveNew = Voices(12, 7100, 1);
    // Voice 7001 goes on and twelve others start. Cut to 1,400 bytes this leaves (1400 - 8) / 112
    // = 12 whole records, and of their eleven new voices seven fit beside 7001, up to id 7106.
    std::vector<Record> thirteen = {{7001, 2, 50.0f}};
    thirteen.insert(thirteen.end(), twelveNew.begin(), twelveNew.end());
    ASSERT_EQ(Packet(thirteen).size(), 1464u);
    struct Case
    {
        const char* what;
        Datagram datagram;
        std::vector<std::pair<int32_t, int32_t>> frame; // (id, age) after it
    };
    // Before each case the frame holds voice 7001 at age 1.
    const std::vector<Case> cases = {
        {"seven bytes", {8, 42, 42, 1, 0, 0, 0}, {{7001, 1}}},
        {"an empty datagram", {}, {{7001, 1}}},
        {"wrong first fixed byte", Packet({{7001, 2, 50.0f}}, -1, 9), {{7001, 1}}},
        {"wrong third fixed byte",
         [] {
             Datagram d = Packet({{7001, 2, 50.0f}});
             // The character '+' is 43, one above the 42 that the third byte must have.
             d[2] = '+';
             return d;
         }(),
         {{7001, 1}}},
        {"a count beyond the records present", Packet({{7001, 2, 50.0f}, {7002, 1, 51.0f}}, 5), {{7001, 2}, {7002, 1}}},
        {"a count below the records present", Packet({{7001, 2, 50.0f}, {7002, 1, 51.0f}}, 1), {{7001, 2}}},
        {"a cut last record", Padded(Packet({{7001, 2, 50.0f}, {7002, 1, 51.0f}}), 8 + 112 + 60), {{7001, 2}}},
        {"13 voices in 1,464 bytes", Packet(thirteen), {{7001, 1}}},
        {"a full sender frame of 1,800 bytes", Packet(Voices(16, 7001, 2)), {{7001, 1}}},
        {"1,401 bytes", Padded(Packet(Voices(12, 7001, 2)), 1401), {{7001, 1}}},
        {"a count of 13 in 1,400 bytes reads 12 records and adds up to 8 voices",
         Padded(Packet(thirteen, 13), 1400),
         {{7001, 2}, {7100, 1}, {7101, 1}, {7102, 1}, {7103, 1}, {7104, 1}, {7105, 1}, {7106, 1}}},
        {"a pitch that is not a number", Packet({{7001, 2, 50.0f}, {7002, 1, nan}}), {{7001, 1}}},
        {"an infinite amplitude", Packet({{7001, 2, 50.0f, inf}}), {{7001, 1}}},
        {"a pitch beyond every note", Packet({{7001, 2, 50.0f}, {7002, 1, 1e30f}}), {{7001, 2}}},
        {"a negative count byte read as 255", Padded(Packet({{7001, 2, 50.0f}}, 255), 400), {{7001, 2}}},
    };
    std::vector<Datagram> stream;
    for (const Case& c : cases)
    {
        // Puts voice 7001 at age 1 before every case. The stream therefore holds two datagrams per
        // case, and the loop below must run exactly two blocks with one datagram each to stay in
        // step with it.
        stream.push_back(Packet({{7001, 1, 50.0f}}));
        stream.push_back(c.datagram);
    }
    Replay peer;
    ASSERT_TRUE(peer.Start(stream, port));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new module for each case keeps voices of one case out of the next, while the peer goes
        // on through its single stream to the same port.
        CastovaModule module(api, port);
        ASSERT_TRUE(module.IsConnected());
        Block(module, peer, 1);
        const OndrelFrame* out = Block(module, peer, 1);
        ASSERT_EQ(out->notes.count, static_cast<int>(c.frame.size()));
        for (size_t i = 0; i < c.frame.size(); ++i)
        {
            EXPECT_EQ(out->notes.voices[i].id, c.frame[i].first);
            EXPECT_EQ(out->notes.voices[i].age, c.frame[i].second);
        }
        // Retiring the module gives the port back, which the next case needs for its own module.
        module.ExchangeDirty();
    }
}

// Datagrams saved as the network fuzz harness takes them: a little-endian
// u16 whose low 15 bits give the length (the top bit keeps the next datagram
// in the same block), then the bytes.
std::vector<Datagram> ReadDatagrams(const char* fixture)
{
    std::ifstream in(std::string(TONVIK_SOURCE_DIR) + "/tests/trackers/fixtures/" + fixture, std::ios::binary);
    const Datagram bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Datagram> datagrams;
    // Stops when fewer than two bytes are left, as no length can be read from them. A file that
    // cannot be opened gives no bytes and so an empty list, which the caller catches by checking
    // the number of datagrams.
    for (size_t at = 0; at + 2 <= bytes.size();)
    {
        // The low byte comes first: the bytes 0x78 0x80 make 0x8078, and without the top bit the
        // length is 0x78 = 120. The top bit is dropped, so this reader does not tell which
        // datagrams shared a block.
        const size_t n = (bytes[at] | static_cast<size_t>(bytes[at + 1]) << 8) & 0x7fff;
        at += 2;
        // A length that runs past the end of the file yields the bytes that are there. The
        // position then moves beyond the end and the loop stops.
        datagrams.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + n, bytes.size())));
        at += n;
    }
    return datagrams;
}

// A saved pair of datagrams (one block) starts voice 7001 at 50, then names
// its pitch -1.5e29, which once reached the player's float-to-int note
// conversion. A
// pitch beyond the notes reaches a sounding voice clamped to 0..127 (and
// still starts no voice, see above); pitches within pass unchanged.
TEST_F(NetworkTracker, PitchesBeyondTheNotesAreClampedWhereDatagramsAreRead)
{
    const std::vector<Datagram> saved = ReadDatagrams("network_pitch_beyond_notes.bin");
    ASSERT_EQ(saved.size(), 2u);
    // Pairs of the pitch sent and the pitch the voice must show. The last two lie within 0..127,
    // one of them on the limit, and must come through unchanged.
    const std::pair<float, float> cases[] = {{-1.5e29f, 0.0f}, {3.0e38f, 127.0f}, {-0.25f, 0.0f},
                                             {127.5f, 127.0f}, {60.5f, 60.5f},    {0.0f, 0.0f}};
    for (const auto& [sent, read] : cases)
    {
        SCOPED_TRACE(sent);
        CastovaModule module(api, port);
        // The datagrams go straight into the module without a peer, so this test does not depend
        // on the network delivering them.
        ASSERT_TRUE(module.ApplyDatagram(saved[0].data(), static_cast<int>(saved[0].size())));
        // The saved second datagram serves the first pair; the others are built here. Comparing
        // floats with == works because both sides come from the same literal.
        const Datagram next = sent == -1.5e29f ? saved[1] : Packet({{7001, 2, sent}});
        ASSERT_TRUE(module.ApplyDatagram(next.data(), static_cast<int>(next.size())));
        ASSERT_EQ(module.GetFrame().notes.count, 1);
        const FrameVoice& v = module.GetFrame().notes.voices[0];
        EXPECT_EQ(v.id, 7001);
        // The note stays at 50 however far the pitch moves, and the age of 2 below shows that the
        // datagram was taken, with only its pitch clamped.
        EXPECT_EQ(v.note, 50);
        EXPECT_EQ(v.age, 2);
        EXPECT_EQ(v.pitch.Newest(), read);
        module.ExchangeDirty();
    }
}

// Sixteen records make 1,800 bytes, which is too long. The second datagram waits in the same
// block, so reading must go on after a drop instead of ending there.
TEST_F(NetworkTracker, DatagramsThatFollowADroppedOneAreStillRead)
{
    CastovaModule module(api, port);
    Replay peer;
    ASSERT_TRUE(peer.Start({Packet(Voices(16, 8001, 1)), Packet({{8101, 1, 62.0f}})}, port));
    const OndrelFrame* out = Block(module, peer, 2);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].id, 8101);
}

TEST_F(NetworkTracker, AudioOutputIsSilentWhateverTheBlockCarries)
{
    CastovaModule module(api, port);
    float ramp[256];
    // The ramp starts at 0.25, so no input sample is zero and an area the module failed to clear
    // cannot pass as silent.
    for (int i = 0; i < 256; ++i)
        ramp[i] = 0.25f + static_cast<float>(i) / 256.0f;
    const auto allZero = [](const float* x, int n) {
        for (int i = 0; i < n; ++i)
            if (x[i] != 0.0f)
                return false;
        return true;
    };
    SignalBlock b(128);
    b.SetMono(ramp);
    module.ProcessAudioFrame(b, &incoming);
    // The block must keep the layout it came with: the module silences the samples in place and
    // does not switch to another kind. The same check follows for the stereo and eight-channel
    // layouts.
    ASSERT_NE(b.Mono(), nullptr);
    EXPECT_TRUE(allZero(b.Mono()->samples, 256));

    b.SetStereo(ramp, ramp);
    module.ProcessAudioFrame(b, &incoming);
    ASSERT_NE(b.Stereo(), nullptr);
    EXPECT_TRUE(allZero(b.Stereo()->left, 256) && allZero(b.Stereo()->right, 256));

    auto* eight = static_cast<SignalBlock::EightChannelArea*>(b.MakeCleared(SignalBlock::kEightChannels));
    // Fills each area as one run of 1,024 floats from its first element, and the check below walks
    // the same run.
    std::fill(&eight->low[0][0], &eight->low[0][0] + 1024, 0.5f);
    std::fill(&eight->high[0][0], &eight->high[0][0] + 1024, -0.5f);
    module.ProcessAudioFrame(b, &incoming);
    ASSERT_NE(b.EightChannels(), nullptr);
    EXPECT_TRUE(allZero(&b.EightChannels()->low[0][0], 1024) && allZero(&b.EightChannels()->high[0][0], 1024));

    auto* buses = static_cast<SignalBlock::StereoBusArea*>(b.MakeCleared(SignalBlock::kStereoBuses));
    for (auto& bus : buses->bus)
        std::copy(ramp, ramp + 256, bus.right);
    module.ProcessAudioFrame(b, &incoming);
    for (const auto& bus : b.StereoBuses()->bus)
        EXPECT_TRUE(allZero(bus.right, 256));
}

TEST_F(NetworkTracker, RetiredModuleFreesThePortAndPassesEverythingThrough)
{
    auto first = std::make_unique<CastovaModule>(api, port);
    ASSERT_TRUE(first->IsConnected());
    // The first call retires the module but still returns false; the next one returns true.
    EXPECT_FALSE(first->ExchangeDirty());
    EXPECT_TRUE(first->ExchangeDirty());
    EXPECT_FALSE(first->IsConnected());

    // At once a new receiver takes the port and gets the datagrams.
    CastovaModule second(api, port);
    EXPECT_TRUE(second.IsConnected());
    EXPECT_EQ(second.GetBoundPort(), port);
    Replay peer;
    ASSERT_TRUE(peer.Start({Packet({{9001, 1, 70.0f}})}, port));
    EXPECT_EQ(Block(second, peer, 1)->notes.count, 1);

    float ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<float>(i);
    SignalBlock b(128);
    b.SetStereo(ramp, ramp);
    // Gives the incoming frame a voice, so that the checks below can see the retired module return
    // that very frame with its voice, and leave the samples of the block as they were.
    incoming.notes.AppendVoice()->Start(1, 60, 60.0f, 50.0f, 0.5f, 0, 0);
    EXPECT_EQ(first->ProcessAudioFrame(b, &incoming), &incoming);
    EXPECT_EQ(b.Stereo()->left[100], 100.0f);
    EXPECT_EQ(incoming.notes.count, 1);
}

TEST_F(NetworkTracker, SecondReceiverShowsNotConnectedUntilAClickBindsThePortAgain)
{
    auto first = std::make_unique<CastovaModule>(api, port);
    CastovaModule second(api, port);
    ASSERT_TRUE(first->IsConnected());
    EXPECT_FALSE(second.IsConnected());
    EXPECT_TRUE(first->warningTexture->IsEmpty());
    ASSERT_FALSE(second.warningTexture->IsEmpty());
    EXPECT_TRUE(second.warningTexture->HasLabel("NOT CONNECTED!"));

    // Only the receiver that holds the port hears the sender. (The peer is a
    // child process started while the first receiver holds the port: it must
    // not inherit the socket, or the port would stay taken below.)
    Replay peer;
    ASSERT_TRUE(peer.Start({Packet({{9101, 1, 64.0f}}), Packet({{9102, 1, 66.0f}})}, port));
    ASSERT_TRUE(peer.Step(1));
    block.MakeCleared(SignalBlock::kStereo);
    // The receiver without the port runs first and must find nothing; the datagram is then still
    // there for the first one.
    EXPECT_EQ(second.ProcessAudioFrame(block, &incoming)->notes.count, 0);
    EXPECT_EQ(first->ProcessAudioFrame(block, &incoming)->notes.count, 1);

    // The banner sits in the panel's lower part; clicking it tries again.
    const Sprite panel(200, 400);
    // This rectangle has to match the place where PaintBody puts the banner, since the click goes
    // to its centre. When the panel layout moves, change it here too.
    const Sprite banner = panel.SubRect(0.05f, 0.6f, 0.9f, 0.11f);
    MouseState click;
    click.mx = static_cast<int32_t>(banner.xx + banner.ww / 2);
    click.my = static_cast<int32_t>(banner.yy + banner.hh / 2);
    click.clicked = 1;
    api.ClearSprites();
    second.PaintBody(panel, click, nullptr);
    bool bannerDrawn = false;
    for (const Sprite& s : api.sprites)
        bannerDrawn = bannerDrawn || s.texture == second.warningTexture;
    EXPECT_TRUE(bannerDrawn);
    EXPECT_FALSE(second.IsConnected()); // the first still holds the port

    first->ExchangeDirty();
    first.reset();
    // The same click is used again, and now the port is free, so the second try succeeds. The
    // peer's next datagram, 9102, then arrives at this receiver.
    second.PaintBody(panel, click, nullptr);
    EXPECT_TRUE(second.IsConnected());
    EXPECT_TRUE(second.warningTexture->IsEmpty());
    EXPECT_EQ(Block(second, peer, 1)->notes.voices[0].id, 9102);
}

TEST_F(NetworkTracker, RetiringWhileTheAudioThreadReadsIsSafe)
{
    for (int round = 0; round < 20; ++round)
    {
        CastovaModule module(api, port);
        ASSERT_TRUE(module.IsConnected());
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            SignalBlock b(128);
            OndrelFrame in;
            while (!stop.load())
            {
                b.MakeCleared(SignalBlock::kStereo);
                module.ProcessAudioFrame(b, &in);
            }
        });
        // Waits 0, 200, 400, 600 or 800 microseconds in turn, so that the retirement meets the
        // audio thread at different points of its loop.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        module.ExchangeDirty();
        CastovaModule next(api, port);
        // An EXPECT and not an ASSERT: returning from here would destroy a thread that was not
        // joined, which ends the program. The join must also come before module goes out of scope,
        // because the thread uses it by reference.
        EXPECT_TRUE(next.IsConnected()) << round;
        stop.store(true);
        audio.join();
        next.ExchangeDirty();
    }
}

TEST_F(NetworkTracker, ReadingABlockAllocatesNothing)
{
    CastovaModule module(api, port);
    Replay peer;
    // The third datagram is too long and the fourth has a wrong first byte, so the dropping paths
    // are covered by the count as well. The last one names three of the six voices at age 3, and
    // the others end.
    ASSERT_TRUE(peer.Start({Packet(Voices(6, 9201, 1)), Packet(Voices(6, 9201, 2)), Packet(Voices(16, 9201, 3)),
                            Packet({{9201, 3, 45.0f}}, -1, 1), Packet(Voices(3, 9201, 3))},
                           port));
    // All five are sent before counting starts, and the block is processed directly and not
    // through Block, so that nothing the peer allocates is counted.
    ASSERT_TRUE(peer.Step(5));
    block.MakeCleared(SignalBlock::kStereo);
    const OndrelFrame* out = nullptr;
    {
        tonvik::test::ScopedAllocationCount count;
        out = module.ProcessAudioFrame(block, &incoming);
        EXPECT_EQ(count.Allocations(), 0);
    }
    ASSERT_EQ(out->notes.count, 3);
    EXPECT_EQ(out->notes.voices[2].age, 3);
}

TEST_F(NetworkTracker, ConstructionSetsTheTrackingSettingsAndParameters)
{
    struct Case
    {
        float gain, gate;
        double gainValue, gateValue;
    };
    // The expected gain values fit (gain + 20) / 40 held to 0..1: 10 gives 0.75, -30 gives 0 and
    // 25 gives 1. The gate is only held to 0..1.
    const Case cases[] = {
        {0.0f, 0.14f, 0.5, 0.14}, {10.0f, 0.5f, 0.75, 0.5}, {-30.0f, 1.5f, 0.0, 1.0}, {25.0f, -0.2f, 1.0, 0.0}};
    for (const Case& c : cases)
    {
        // Gain and gate must be set before the module is built, because its knobs take their
        // starting values from them during construction.
        api.SetInputGain(c.gain);
        api.SetGate(c.gate);
        CastovaModule module(api, port);
        int lowest = 0, highest = 0;
        api.GetNoteRange(lowest, highest);
        EXPECT_EQ(lowest, 40);
        EXPECT_EQ(highest, 104);
        EXPECT_EQ(api.GetInstrumentKind(), 100);
        EXPECT_EQ(module.kind, kModuleKindTracker);
        EXPECT_NEAR(module.modulations[1].Value(), 1.0, 1e-6);
        EXPECT_NEAR(module.modulations[2].Value(), c.gainValue, 1e-6) << c.gain;
        EXPECT_NEAR(module.modulations[6].Value(), c.gateValue, 1e-6) << c.gate;
        module.ExchangeDirty();
    }
}

TEST_F(NetworkTracker, PanelDrawsTheNoteDisplayAndTheIcon)
{
    // The per-module API records every sprite, line sprites included.
    const std::unique_ptr<ModuleAPI> own(api.CreateModuleAPI());
    CastovaModule module(*own, port);
    module.BuildPanel("Tonvik Network");
    EXPECT_TRUE(module.headerTexture->HasLabel("BY  CORVANE"));
    Replay peer;
    ASSERT_TRUE(peer.Start({Packet(Voices(7, 9301, 1))}, port));
    Block(module, peer, 1);
    const Sprite panel(200, 400);
    MouseState mouse;
    // Drops what was recorded so far, so that only the sprites of this one PaintBody call are
    // counted.
    own->ClearSprites();
    module.PaintBody(panel, mouse, nullptr);
    int lines = 0;
    bool icon = false;
    for (const Sprite& s : own->GetSprites())
    {
        lines += s.kind == 2 ? 1 : 0;
        icon = icon || (s.kind == 0 && s.texture == module.iconTexture);
    }
    EXPECT_GT(lines, 0); // note beams (at most six notes are shown)
    EXPECT_TRUE(icon);
    EXPECT_FALSE(module.iconTexture->IsEmpty());
    EXPECT_TRUE(module.warningTexture->IsEmpty());

    // The parameter faces of the framework's views.
    for (int i : {0, 2, 6, 8, 9})
    {
        SecretTexture face;
        module.DrawParameter(i, &face, false);
        EXPECT_FALSE(face.IsEmpty()) << i;
    }
    SecretTexture gain;
    module.DrawParameter(2, &gain, true);
    EXPECT_TRUE(gain.HasLabel("INPUT GAIN"));
    // Parameter 3 has no face: drawing it must leave the texture empty.
    SecretTexture none;
    module.DrawParameter(3, &none, false);
    EXPECT_TRUE(none.IsEmpty());
}
} // namespace
