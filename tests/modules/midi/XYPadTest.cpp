// The XY pad: a short press, a long drag, leaving the pad, path replay per
// voice age, the records the audio thread takes while the panel draws, and a
// cable to X left behind when the module is removed.
#include "MidiModuleTestSupport.h"
#include "PlayerTablesTestAPI.h"

#include "modules/midi/XYPadModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// Drives the XY pad through PaintBody with made-up mouse states and reads the records it leaves in
// modulations[0] for X and modulations[1] for Y. A gesture is a press, some drags and a release:
// its points collect in control.trail, and its end turns one point into a plain record of kind 0
// and more points into paths of kind 100 and 101. A voice then reads the point at its age modulo
// the point count. The later tests add the parameter tables: the drawing side calls Publish after
// each paint, and the audio side must succeed with Take before it reads new records.
constexpr int kHost = 5;

// PadPointer derives the pad from this same panel, so its fractions land on the pad that PaintBody
// sees.
Sprite Panel()
{
    Sprite s;
    s.ww = 400.0f;
    s.hh = 400.0f;
    return s;
}

// The pointer at the pad's fractions (fx across, fy from the bottom).
struct PadPointer
{
    Sprite pad = XYPadModule::PadRect(Panel());
    // Rounding to whole pixels moves a point slightly off its fraction, which is why positions are
    // compared with a tolerance of 0.01. A fraction above 1 lands to the right of the pad.
    int32_t X(float fx) const { return static_cast<int32_t>(std::lround(pad.xx + fx * pad.ww)); }
    // Screen y grows downwards while fy grows upwards: fy = 0.75 is a quarter of the pad's height
    // below its top edge.
    int32_t Y(float fy) const { return static_cast<int32_t>(std::lround(pad.yy + (1.0f - fy) * pad.hh)); }

    MouseState Press(float fx, float fy) const
    {
        MouseState m;
        m.mx = X(fx);
        m.my = Y(fy);
        m.pressed = 1;
        m.justPressed = 1;
        return m;
    }
    // A drag from the press point to (fx, fy).
    MouseState DragTo(const MouseState& press, float fx, float fy) const
    {
        // The position stays at the press point; the movement is carried by dx and dy, measured
        // from the press and not from the previous drag.
        MouseState m = press;
        m.justPressed = 0;
        m.dragging = 1;
        m.dx = X(fx) - press.mx;
        m.dy = Y(fy) - press.my;
        return m;
    }
    MouseState Release(const MouseState& press) const
    {
        // Built from a fresh state so that the press flags are not carried over. The position is
        // the press point, even after a drag.
        MouseState m;
        m.mx = press.mx;
        m.my = press.my;
        m.clicked = 1;
        return m;
    }
};

float PathValue(const ParameterRecord& r, int age)
{
    // Everything but the age is zero, so for a path record the age alone picks the point.
    FrameVoice voice{};
    voice.age = age;
    return r.VoiceValue(&voice, 0, 48000.0f, 4.0f);
}
} // namespace

TEST(XYPad, APressReleasedInTheNextFrameLeavesPlainValuesAtThePressedPoint)
{
    miditest::Apis apis;
    XYPadModule m(apis.proxy, LoadData{});
    EXPECT_EQ(apis.parent.ports[kHost][0], 5);
    EXPECT_EQ(apis.parent.ports[kHost][1], 5);
    PadPointer p;
    MouseState press = p.Press(0.25f, 0.75f);
    m.PaintBody(Panel(), press, nullptr);
    // PaintBody writes into the mouse state it is given. The drag tests therefore paint a copy of
    // the press and keep the original unchanged for DragTo.
    EXPECT_EQ(press.mute, 1);
    MouseState release = p.Release(press);
    m.PaintBody(Panel(), release, nullptr);

    for (int i = 0; i < 2; ++i)
    {
        const ParameterRecord& r = m.modulations[i];
        EXPECT_EQ(r.kind, 0);
        EXPECT_NEAR(r.x1, i == 0 ? 0.25f : 0.75f, 0.01f);
        // Both levels get exactly the same value; the thread test uses this equality to recognise
        // a whole plain record.
        EXPECT_EQ(r.x1, r.x3);
        EXPECT_FLOAT_EQ(r.t1, 0.25f); // the default levels otherwise
        EXPECT_FLOAT_EQ(r.x4, 0.15f);
    }
    EXPECT_EQ(m.gesture, -1);
    EXPECT_FALSE(m.control.active);
}

TEST(XYPad, ALongDragKeepsTheLast256PointsAndReplaysThem)
{
    miditest::Apis apis;
    XYPadModule m(apis.proxy, LoadData{});
    PadPointer p;
    // Spreads 300 points evenly from 0.1 to 0.9, k = 0 being the press itself; Y runs the opposite
    // way.
    auto at = [](int k) { return 0.1f + 0.8f * static_cast<float>(k) / 299.0f; };
    const MouseState press = p.Press(at(0), 1.0f - at(0));
    MouseState first = press;
    m.PaintBody(Panel(), first, nullptr);
    for (int k = 1; k < 300; ++k)
    {
        MouseState drag = p.DragTo(press, at(k), 1.0f - at(k));
        m.PaintBody(Panel(), drag, nullptr);
        // The record stays plain throughout the drag; the path only appears once the gesture ends.
        EXPECT_EQ(m.modulations[0].kind, 0);
    }
    EXPECT_EQ(m.control.count, 256);
    EXPECT_NEAR(m.control.trail[255][0], at(299), 0.01f);
    // Of 300 points the first 44, k = 0 to 43, have been pushed out, so the oldest one kept is k =
    // 44, at about 0.218.
    EXPECT_NEAR(m.control.trail[0][0], at(44), 0.01f);

    MouseState release = p.Release(press);
    // Ends the gesture with dragRelease instead of clicked; the four-point test below ends its
    // drag with clicked, and both must produce a path.
    release.clicked = 0;
    release.dragRelease = 1;
    m.PaintBody(Panel(), release, nullptr);
    const ParameterRecord& x = m.modulations[0];
    const ParameterRecord& y = m.modulations[1];
    ASSERT_EQ(x.kind, 100);
    ASSERT_EQ(y.kind, 101);
    EXPECT_EQ(x.PairCount(), 256);
    // Age 255 reads the last point, 256 wraps to the first and 300 reads point 44. The trail stays
    // readable after the release, so it serves as the reference.
    for (int age : {0, 1, 100, 255, 256, 300})
    {
        EXPECT_FLOAT_EQ(PathValue(x, age), m.control.trail[age % 256][0]) << age;
        EXPECT_FLOAT_EQ(PathValue(y, age), m.control.trail[age % 256][1]) << age;
    }
}

TEST(XYPad, AVoiceOfAgeTenOnAFourPointPathReadsPointTwo)
{
    miditest::Apis apis;
    XYPadModule m(apis.proxy, LoadData{});
    PadPointer p;
    const MouseState press = p.Press(0.1f, 0.1f);
    MouseState first = press;
    m.PaintBody(Panel(), first, nullptr);
    const float xs[4] = {0.1f, 0.3f, 0.5f, 0.7f};
    for (int k = 1; k < 4; ++k)
    {
        MouseState drag = p.DragTo(press, xs[k], 0.2f);
        m.PaintBody(Panel(), drag, nullptr);
    }
    MouseState release = p.Release(press);
    m.PaintBody(Panel(), release, nullptr);
    ASSERT_EQ(m.modulations[0].kind, 100);
    EXPECT_EQ(m.modulations[0].PairCount(), 4);
    // 10 modulo 4 is 2, so the voice reads xs[2] = 0.5. The height there is 0.2, since only the
    // press was at 0.1.
    EXPECT_NEAR(PathValue(m.modulations[0], 10), 0.5f, 0.01f);
    EXPECT_NEAR(PathValue(m.modulations[1], 10), 0.2f, 0.01f);
}

TEST(XYPad, LeavingThePadEndsTheGestureLikeARelease)
{
    struct Case
    {
        int pointsInside;
        int32_t kind;
    };
    // A press that leaves at once has one point and gives a plain value; two points are already
    // enough for a path.
    for (const Case c : {Case{1, 0}, Case{2, 100}, Case{5, 100}})
    {
        miditest::Apis apis;
        XYPadModule m(apis.proxy, LoadData{});
        PadPointer p;
        const MouseState press = p.Press(0.5f, 0.5f);
        MouseState first = press;
        m.PaintBody(Panel(), first, nullptr);
        for (int k = 1; k < c.pointsInside; ++k)
        {
            MouseState drag = p.DragTo(press, 0.5f + 0.05f * static_cast<float>(k), 0.5f);
            m.PaintBody(Panel(), drag, nullptr);
        }
        MouseState outside = p.DragTo(press, 1.5f, 0.5f); // still held
        m.PaintBody(Panel(), outside, nullptr);
        EXPECT_EQ(m.gesture, -1) << c.pointsInside;
        EXPECT_EQ(m.modulations[0].kind, c.kind) << c.pointsInside;
        // The point outside the pad ends the gesture without being added to it.
        EXPECT_EQ(m.control.count, c.pointsInside);
        // Coming back while still held does not start a new gesture.
        MouseState back = p.DragTo(press, 0.2f, 0.2f);
        // DragTo clears justPressed, so this paint shows a held button inside the pad but no new
        // press.
        m.PaintBody(Panel(), back, nullptr);
        EXPECT_EQ(m.modulations[0].kind, c.kind) << c.pointsInside;
    }
}

namespace
{
using miditest::PlayerTablesAPI;

// Draws gestures over and over: short presses and paths of 2 to 40 points.
void DrawGestures(XYPadModule& m, ParameterTables& tables, int gestures)
{
    PadPointer p;
    for (int g = 0; g < gestures; ++g)
    {
        const MouseState press = p.Press(0.1f, 0.9f);
        MouseState first = press;
        m.PaintBody(Panel(), first, nullptr);
        tables.Publish();
        // Gesture g has g % 40 points including the press, and just the press when that is 0: g =
        // 0 and 1 leave plain values, g = 9 a path of nine points. The longest, 39 points, ends at
        // 0.86 across and 0.14 up, still on the pad.
        for (int k = 1; k < g % 40; ++k)
        {
            MouseState drag =
                p.DragTo(press, 0.1f + 0.02f * static_cast<float>(k), 0.9f - 0.02f * static_cast<float>(k));
            m.PaintBody(Panel(), drag, nullptr);
            // Published after every paint, so the audio thread can take a table in the middle of a
            // gesture as well as after it.
            tables.Publish();
        }
        MouseState release = p.Release(press);
        m.PaintBody(Panel(), release, nullptr);
        tables.Publish();
    }
}
} // namespace

TEST(XYPadThreads, TheAudioThreadTakesOnlyWholeRecords)
{
    PlayerTablesAPI parent;
    SecretModuleAPI proxy(&parent, kHost);
    XYPadModule m(proxy, LoadData{});
    ASSERT_TRUE(parent.ConnectParameters(kHost, 0, 9, 0)); // host 9 follows X
    // Gives the audio thread a table to take before the first gesture is drawn.
    parent.tables.Publish();

    std::atomic<bool> done{false};
    // The audio thread only counts; the expectations are checked on the main thread after the
    // join.
    std::atomic<int> torn{0}, paths{0}, plain{0};
    std::thread audio([&] {
        FrameVoice voice{};
        int32_t block = 0;
        while (!done.load())
        {
            // A failed take is simply retried with the next block number; the record is read only
            // after a successful one.
            if (!parent.tables.Take(++block))
                continue;
            const ParameterRecord& x = parent.tables.Audio(kHost, 0);
            if (x.kind == 0)
            {
                plain += 1;
                torn += x.x1 == x.x3 ? 0 : 1;
            }
            else if (x.kind == 100)
            {
                paths += 1;
                // A whole path has 2 to 256 points and a buffer to read them from; a kind that
                // arrived without its points would fail here.
                torn += x.PairCount() >= 2 && x.PairCount() <= 256 && x.Pairs() != nullptr ? 0 : 1;
                voice.age = block;
                // Read through the cable at host 9, so the connected parameter is checked along
                // with the pad's own. The rising block number as age walks through the points.
                const float v = parent.tables.Audio(9, 0).VoiceValue(&voice, 0, 48000.0f, 4.0f);
                // Points are fractions of the pad, so a value outside 0 to 1 cannot come from a
                // path. NaN fails both comparisons and is counted too.
                torn += v >= 0.0f && v <= 1.0f ? 0 : 1;
            }
            else
                torn += 1;
        }
    });
    // The gestures start once the audio thread has taken a table (at most
    // 30 s, reached only by a failing run): a loaded machine may not run it
    // before they are all drawn.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (plain.load() + paths.load() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    DrawGestures(m, parent.tables, 400);
    // The flag has to be set before the join, or the audio loop would never end; after the join
    // the counters no longer change.
    done = true;
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(plain.load() + paths.load(), 0);
}

TEST(XYPadRemoval, ACableToXStillReadsThePathAfterTheModuleIsGone)
{
    PlayerTablesAPI parent;
    SecretModuleAPI proxy(&parent, kHost);
    auto m = std::make_unique<XYPadModule>(proxy, LoadData{});
    ASSERT_TRUE(parent.ConnectParameters(kHost, 0, 9, 0));
    DrawGestures(*m, parent.tables, 10); // the last path has 9 points
    ASSERT_TRUE(parent.tables.Take(1));
    ASSERT_EQ(parent.tables.Audio(kHost, 0).kind, 100);
    // Age 3 on the nine-point path reads point 3, at 0.1 + 0.02 x 3 = 0.16.
    const float before = PathValue(parent.tables.Audio(9, 0), 3);

    // No table is taken after this, so the audio side still holds the record from before, and the
    // points it refers to must outlive the module.
    m.reset();
    EXPECT_EQ(PathValue(parent.tables.Audio(9, 0), 3), before);
    EXPECT_NEAR(before, 0.1f + 0.02f * 3.0f, 0.01f);
}

namespace
{
// A path of six points along the pad at height fy, published after every paint
// as the rack view does.
void DrawLevelPath(XYPadModule& m, ParameterTables& tables, float fy)
{
    PadPointer p;
    // Every point lies at the same height, so reading Y at whatever age tells which path a buffer
    // holds.
    const MouseState press = p.Press(0.1f, fy);
    MouseState first = press;
    m.PaintBody(Panel(), first, nullptr);
    tables.Publish();
    for (int k = 1; k <= 5; ++k)
    {
        MouseState drag = p.DragTo(press, 0.1f + 0.1f * static_cast<float>(k), fy);
        m.PaintBody(Panel(), drag, nullptr);
        tables.Publish();
    }
    MouseState release = p.Release(press);
    m.PaintBody(Panel(), release, nullptr);
    tables.Publish();
}

size_t PathBuffersMade(const XYPadModule& m)
{
    // Adds up the store's buffers wherever they are: the current one, the retired ones and the
    // spares. Moving a buffer between these places leaves the sum alone; only a new one raises it.
    return (m.paths->current != nullptr ? 1u : 0u) + m.paths->retired.size() + m.paths->spare.size();
}
} // namespace

TEST(XYPadThreads, APathTheAudioTableHoldsIsNotRewrittenUntilTheAudioThreadMovesOn)
{
    PlayerTablesAPI parent;
    SecretModuleAPI proxy(&parent, kHost);
    XYPadModule m(proxy, LoadData{});
    DrawLevelPath(m, parent.tables, 0.2f);
    ASSERT_TRUE(parent.tables.Take(1));
    ASSERT_EQ(parent.tables.Audio(kHost, 1).kind, 101);
    ASSERT_NEAR(PathValue(parent.tables.Audio(kHost, 1), 2), 0.2f, 0.01f);

    // The audio thread takes nothing (its try-lock keeps failing) while four
    // more paths are drawn: the path it holds still reads its own points.
    for (float fy : {0.4f, 0.6f, 0.8f, 0.9f})
        DrawLevelPath(m, parent.tables, fy);
    // Had a later path been written into this buffer, the value would be one of the newer heights,
    // 0.4 to 0.9.
    EXPECT_NEAR(PathValue(parent.tables.Audio(kHost, 1), 2), 0.2f, 0.01f);

    // Once it takes tables again, buffers are reused: paths keep coming and
    // the store stops growing.
    ASSERT_TRUE(parent.tables.Take(2));
    // Counted after the four paths drawn during the stall, so it is the bound the next twenty must
    // stay within.
    const size_t made = PathBuffersMade(m);
    for (int i = 0; i < 20; ++i)
    {
        const float fy = 0.3f + 0.02f * static_cast<float>(i);
        DrawLevelPath(m, parent.tables, fy);
        // Block numbers keep rising, 3 to 22 after the 1 and 2 above. Taking a table after each
        // path lets go of the previous one, so its buffer can be used again.
        ASSERT_TRUE(parent.tables.Take(3 + i));
        EXPECT_NEAR(PathValue(parent.tables.Audio(kHost, 1), 2), fy, 0.01f) << i;
    }
    EXPECT_LE(PathBuffersMade(m), made);
}
