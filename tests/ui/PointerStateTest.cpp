// The frame's pointer state and the key queue of the render loop: what one
// frame sees of presses, drags, clicks and the wheel, and what the queue
// keeps, also with the input callbacks on another thread.
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "ui/RenderComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
class PointerStateTest : public ::testing::Test
{
protected:
    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    RenderComponent loop{api};

    const MouseState& Frame()
    {
        loop.TakeFrameInput();
        return loop.GetFrameMouseState();
    }
};
} // namespace

TEST_F(PointerStateTest, ADragReleaseIsShownOnceThenThePointerMovesByTheDragDistance)
{
    loop.InputMove(100, 200);
    loop.InputPress(false);
    EXPECT_EQ(Frame().justPressed, 1);
    loop.InputDrag(10, 5);
    MouseState frame = Frame();
    EXPECT_EQ(frame.justPressed, 0);
    EXPECT_EQ(frame.dragging, 1);
    loop.InputMove(500, 500); // moves while dragging are ignored
    loop.InputDrag(30, -20);
    frame = Frame();
    EXPECT_EQ(frame.ddx, 20);
    EXPECT_EQ(frame.ddy, -25);
    EXPECT_EQ(frame.mx, 100);

    loop.InputRelease(true, false);
    frame = Frame();
    EXPECT_EQ(frame.dragRelease, 1);
    EXPECT_EQ(frame.clicked, 0);
    EXPECT_EQ(frame.dx, 30);
    EXPECT_EQ(frame.dy, -20);
    EXPECT_EQ(frame.mx, 100);
    EXPECT_EQ(frame.my, 200);

    frame = Frame();
    EXPECT_EQ(frame.dragRelease, 0);
    EXPECT_EQ(frame.dragging, 0);
    EXPECT_EQ(frame.mx, 130);
    EXPECT_EQ(frame.my, 180);
    EXPECT_EQ(frame.dx, 0);
    EXPECT_EQ(frame.dy, 0);
}

TEST_F(PointerStateTest, AButtonHeldStillCountsFramesAndADragResetsTheCount)
{
    loop.InputPress(false);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(Frame().timeHeld);
    EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 3}));
    loop.InputDrag(1, 0);
    EXPECT_EQ(Frame().timeHeld, 4);
    EXPECT_EQ(Frame().timeHeld, 0);
    loop.InputRelease(true, false);
    Frame();
    EXPECT_EQ(Frame().timeHeld, 0);
}

TEST_F(PointerStateTest, AClickIsShownInOneFrameOnly)
{
    loop.InputPress(true);
    EXPECT_EQ(Frame().rightButton, 1);
    loop.InputRelease(false, true);
    const MouseState frame = Frame();
    EXPECT_EQ(frame.clicked, 1);
    EXPECT_EQ(frame.dragRelease, 0);
    EXPECT_EQ(frame.pressed, 0);
    EXPECT_EQ(frame.rightButton, 0);
    EXPECT_EQ(Frame().clicked, 0);
}

// The second press of a double click shows as justPressed 2 (the soundstage
// picks a source with it); any other press as 1.
TEST_F(PointerStateTest, TheSecondPressOfADoubleClickIsShownAsTwo)
{
    for (const auto& [clicks, shown] : {std::pair<int, int>{1, 1}, {2, 2}, {3, 2}})
    {
        loop.InputPress(false, clicks);
        EXPECT_EQ(Frame().justPressed, shown) << clicks;
        EXPECT_EQ(Frame().justPressed, 0) << clicks;
        loop.InputRelease(false, false);
        Frame();
    }
}

TEST_F(PointerStateTest, WheelMovementIsHandedToOneFrameAndRememberedAsLast)
{
    loop.InputWheel(0.5f, -1.0f);
    loop.InputWheel(0.0f, -0.5f);
    MouseState frame = Frame();
    EXPECT_FLOAT_EQ(frame.wx, 0.5f);
    EXPECT_FLOAT_EQ(frame.wy, -1.5f);
    frame = Frame();
    EXPECT_FLOAT_EQ(frame.wy, 0.0f);
    EXPECT_FLOAT_EQ(frame.lastwy, -1.5f);
    EXPECT_FLOAT_EQ(loop.GetMouseState().wy, 0.0f);
}

// The input callbacks run on the message thread while the render thread
// copies the state: no wheel step may be lost or counted twice, and no frame
// may see half of an event (the drag writes dx and dy as one).
TEST_F(PointerStateTest, TheRenderThreadCopiesWholeEventsAndLosesNoWheelMovement)
{
    constexpr int kEvents = 200000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        for (int i = 1; i <= kEvents; ++i)
        {
            loop.InputWheel(0.0f, 1.0f);
            loop.InputDrag(i, -i);
            loop.InputMove(i, i);
        }
        done = true;
    });
    double wheel = 0.0;
    int torn = 0;
    while (!done.load())
    {
        const MouseState& frame = Frame();
        wheel += frame.wy;
        torn += frame.dx != -frame.dy ? 1 : 0;
    }
    input.join();
    wheel += Frame().wy;
    EXPECT_EQ(torn, 0);
    EXPECT_DOUBLE_EQ(wheel, kEvents);
}

TEST_F(PointerStateTest, TheKeyQueueHolds99KeysAndDropsTheNext)
{
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(loop.QueueKey({1000 + i, 0, 0})) << i;
    EXPECT_FALSE(loop.QueueKey({5000, 0, 0}));

    KeyState keys;
    loop.DrainKeys(keys);
    ASSERT_EQ(keys.keys.size(), 99u);
    EXPECT_EQ(keys.keys.front().keyCode, 1000);
    EXPECT_EQ(keys.keys.back().keyCode, 1098);
    EXPECT_TRUE(loop.QueueKey({5001, 2, u'x'}));
    Keys::KeyPress key;
    ASSERT_TRUE(loop.TakeKey(key));
    EXPECT_EQ(key.keyCode, 5001);
    EXPECT_EQ(key.modifiers, 2);
    EXPECT_EQ(key.character, u'x');
    EXPECT_FALSE(loop.TakeKey(key));
}

TEST_F(PointerStateTest, KeysCrossThreadsInOrderAndAFullQueueDropsOnlyNewKeys)
{
    constexpr int kKeys = 100000;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= kKeys; ++i)
            if (loop.QueueKey({i, 0, 0}))
                ++accepted;
        done = true;
    });
    int received = 0, last = 0, disorder = 0;
    Keys::KeyPress key;
    for (;;)
    {
        const bool finished = done.load();
        while (loop.TakeKey(key))
        {
            disorder += key.keyCode <= last ? 1 : 0;
            last = key.keyCode;
            ++received;
        }
        if (finished)
            break;
    }
    producer.join();
    EXPECT_EQ(disorder, 0);
    EXPECT_EQ(received, accepted.load());
}
