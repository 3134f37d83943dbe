// The remote link to the companion amp plug-in: the message it sends every
// block (the pointer's place over the panel), the replies it takes back and
// draws, and what it does without the plug-in or while the plug-in is busy.
#include "tests/support/AllocationCounter.h"

#include "HostedPluginTestSupport.h"

#include "io/RemoteVSTModule.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace hostedtest;
using outputtest::Bytes;

namespace
{
// A companion that keeps what it was sent (in fixed room, so that a block
// allocates nothing) and answers with the replies set, after its input
// (echo) or instead of it.
class Companion : public TestPlugin
{
public:
    Companion() : TestPlugin(0, "Stratum AMP") {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
    {
        ++blocks;
        incoming = 0;
        for (const auto event : midi)
        {
            if (incoming == 0)
            {
                firstSize = std::min(event.numBytes, 16);
                std::copy(event.data, event.data + firstSize, first);
            }
            ++incoming;
        }
        if (!echo)
            midi.clear();
        for (const Bytes& reply : replies)
            midi.addEvent(reply.data(), static_cast<int>(reply.size()), 0);
    }

    Bytes First() const { return Bytes(first, first + firstSize); }

    bool echo = false;
    std::vector<Bytes> replies;
    int incoming = 0;
    uint8_t first[16] = {};
    int firstSize = 0;
};

// A system-exclusive reply with the given data bytes.
Bytes Reply(std::vector<uint8_t> data)
{
    Bytes m;
    m.reserve(data.size() + 2);
    m.push_back(0xF0);
    for (uint8_t b : data)
        m.push_back(b);
    m.push_back(0xF7);
    return m;
}

// Ten data bytes placing a point at (x, y).
Bytes Point(uint8_t x, uint8_t y, uint8_t b6 = 0, uint8_t b7 = 0)
{
    return Reply({0x47, 0x01, 0x02, 0x03, x, y, b6, b7, 0x00, 0x00});
}

const Sprite kPanel(0, 100.0f, 50.0f, 400.0f, 200.0f, 0.0f, 0.0f);

struct RemoteRig
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    outputtest::OutputTestAPI api{5};
    std::unique_ptr<Companion> plugin = std::make_unique<Companion>();
    std::unique_ptr<RemoteVSTModule> module;
    SignalBlock audio{128};

    RemoteRig()
    {
        module = std::make_unique<RemoteVSTModule>(api, 5, engine, plugin.get(), 2, 2, true, LoadData{});
        module->Prepare(false, 48000, 128);
        api.audio = api.edit;
    }
    ~RemoteRig()
    {
        module->PluginReleasing();
        module.reset();
    }
    void Block(OndrelFrame& frame) { module->ProcessAudioFrame(audio, module->ProcessNoteFrame(&frame)); }
    void EmptyBlock()
    {
        OndrelFrame empty;
        Block(empty);
    }
    void Paint(int x, int y)
    {
        api.ClearSprites();
        MouseState mouse;
        mouse.mx = x;
        mouse.my = y;
        module->PaintBody(kPanel, mouse, nullptr);
    }
    // The squares the last paint drew: a tenth of the panel in the
    // separator texture.
    std::vector<Sprite> Squares() const
    {
        std::vector<Sprite> squares;
        for (const Sprite& s : api.sprites)
            if (s.texture == module->separatorTexture && s.ww == 40.0f && s.hh == 20.0f)
                squares.push_back(s);
        return squares;
    }
};
} // namespace

// Before the first paint the message carries 50 and 20; the guitar's notes
// never reach the companion, only the message does.
TEST(RemoteVSTModule, SendsThePointerInsteadOfTheNotes)
{
    RemoteRig rig;
    EXPECT_FALSE(rig.module->learnEnabled);
    outputtest::FrameBuilder played;
    played.Add(5, 64.0f);
    played.Add(6, 69.0f);
    rig.Block(*played.frame);
    EXPECT_EQ(rig.plugin->blocks, 1);
    EXPECT_EQ(rig.plugin->incoming, 1);
    EXPECT_EQ(outputtest::Hex({rig.plugin->First()}), "F0 47 00 32 14 00 04 41 08 04 01 F7");
    played.Next();
    rig.Block(*played.frame);
    EXPECT_EQ(rig.plugin->incoming, 1);
}

// The pointer over the panel in 0..127 per axis; outside the panel it
// stops at 0 and 127. Every painted frame sets it, pressed or not.
TEST(RemoteVSTModule, PointerPositionMapsOntoSevenBits)
{
    struct Case
    {
        int x, y;
        uint8_t px, py;
    };
    const Case cases[] = {{300, 150, 64, 64},   {50, 150, 0, 64}, {600, 150, 127, 64}, {100, 50, 0, 0},
                          {500, 250, 127, 127}, {200, 10, 32, 0}, {300, 900, 64, 127}};
    RemoteRig rig;
    for (const Case& c : cases)
    {
        rig.Paint(c.x, c.y);
        EXPECT_EQ(rig.module->pointerX.load(), c.px) << c.x;
        EXPECT_EQ(rig.module->pointerY.load(), c.py) << c.y;
        rig.EmptyBlock();
        uint8_t expected[RemoteVSTModule::kMessageBytes];
        RemoteVSTModule::WriteMessage(c.px, c.py, expected);
        EXPECT_EQ(rig.plugin->First(), Bytes(expected, expected + RemoteVSTModule::kMessageBytes)) << c.x;
    }
    EXPECT_EQ(RemoteVSTModule::PointerCoordinate(5.0f, 0.0f, 0.0f), 0);
}

// Only system-exclusive replies with exactly 10 data bytes are points; each
// is a square a tenth of the panel wide centred on it. A block without
// replies clears them; a companion that hands its input back replies with
// the module's own message, a point at (0, 4).
TEST(RemoteVSTModule, TenByteRepliesAreDrawnAsSquares)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> replies;
        bool echo;
        std::vector<std::pair<int, int>> points;
    };
    const Case cases[] = {
        {"corner", {Point(127, 127, 9, 8)}, false, {{127, 127}}},
        {"9 data bytes", {Reply({1, 2, 3, 4, 5, 6, 7, 8, 9})}, false, {}},
        {"11 data bytes", {Reply({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})}, false, {}},
        {"other events", {outputtest::NoteOn(1, 60, 100), outputtest::Cc(1, 7, 3)}, false, {}},
        {"two in order", {Point(10, 20), outputtest::NoteOn(1, 60, 100), Point(64, 0)}, false, {{10, 20}, {64, 0}}},
        {"echo", {}, true, {{0, 4}}},
        {"nothing", {}, false, {}},
    };
    RemoteRig rig;
    for (const Case& c : cases)
    {
        rig.plugin->replies = c.replies;
        rig.plugin->echo = c.echo;
        rig.EmptyBlock();
        const RemoteVSTModule::Replies replies = rig.module->GetReplies();
        ASSERT_EQ(replies.count, static_cast<int>(c.points.size())) << c.name;
        rig.Paint(0, 0);
        const std::vector<Sprite> squares = rig.Squares();
        ASSERT_EQ(squares.size(), c.points.size()) << c.name;
        for (size_t i = 0; i < c.points.size(); ++i)
        {
            const RemoteLinkPoint& p = replies.points[i];
            EXPECT_EQ(p.x, c.points[i].first) << c.name;
            EXPECT_EQ(p.y, c.points[i].second) << c.name;
            EXPECT_EQ(p.x2, p.x);
            EXPECT_EQ(p.y2, p.y);
            EXPECT_FLOAT_EQ(squares[i].xx, 100.0f + 400.0f * (p.x / 127.0f - 0.05f)) << c.name;
            EXPECT_FLOAT_EQ(squares[i].yy, 50.0f + 200.0f * (p.y / 127.0f - 0.05f)) << c.name;
        }
    }
    rig.plugin->echo = false;
    rig.plugin->replies = {Point(127, 127, 9, 8)};
    rig.EmptyBlock();
    EXPECT_EQ(rig.module->GetReplies().points[0].byte6, 9);
    EXPECT_EQ(rig.module->GetReplies().points[0].byte7, 8);
    rig.Paint(0, 0);
    ASSERT_EQ(rig.Squares().size(), 1u);
    EXPECT_FLOAT_EQ(rig.Squares()[0].xx, 100.0f + 0.95f * 400.0f); // 0.95 to 1.05 of the panel
    EXPECT_FLOAT_EQ(rig.Squares()[0].yy, 50.0f + 0.95f * 200.0f);

    // More replies than the list holds: the first ones are kept.
    rig.plugin->replies.assign(40, Point(1, 2));
    rig.EmptyBlock();
    EXPECT_EQ(rig.module->GetReplies().count, RemoteVSTModule::kMaxReplies);
}

// Without the plug-in, or while another thread holds the plug-in's callback
// lock, nothing is sent and the replies stay as they were.
TEST(RemoteVSTModule, KeepsRepliesWhenThePluginDoesNotRun)
{
    RemoteRig rig;
    rig.plugin->replies = {Point(30, 40)};
    rig.EmptyBlock();
    ASSERT_EQ(rig.module->GetReplies().count, 1);
    rig.plugin->replies.clear();

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        const juce::ScopedLock lock(rig.plugin->getCallbackLock());
        std::unique_lock<std::mutex> guard(m);
        held = true;
        cv.notify_all();
        cv.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return held; });
    }
    rig.EmptyBlock();
    {
        const std::lock_guard<std::mutex> guard(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(rig.plugin->blocks, 1);
    EXPECT_EQ(rig.module->GetReplies().count, 1);

    rig.module->PluginReleasing();
    rig.EmptyBlock();
    EXPECT_EQ(rig.plugin->blocks, 1);
    EXPECT_EQ(rig.module->GetReplies().count, 1);
    EXPECT_EQ(rig.module->GetReplies().points[0].x, 30);
}

// Learning is off: knobs without a binding show no learn button.
TEST(RemoteVSTModule, ShowsNoLearnButtons)
{
    RemoteRig rig;
    rig.module->BuildPanel("Stratum AMP");
    rig.Paint(0, 0);
    for (const Sprite& s : rig.api.sprites)
        for (const Texture* button : rig.module->learnButtons)
            EXPECT_NE(s.texture, button);
}

TEST(RemoteVSTModule, BlocksAllocateNothing)
{
    RemoteRig rig;
    rig.plugin->replies = {Point(10, 20), Point(30, 40)};
    outputtest::FrameBuilder played;
    played.Add(5, 64.0f);
    for (int i = 0; i < 3; ++i)
        rig.Block(*played.frame);
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 20; ++i)
    {
        played.Next();
        rig.Block(*played.frame);
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(rig.module->GetReplies().count, 2);
}
