// The view stack of the render loop under a stand-in frame driver: opening,
// replacing and closing pages at the end of the frame, rebuilds, the base
// view of an empty stack, and which views get the keys and the pointer.
#include "FrameDriver.h"

#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using uitest::FrameDriver;

namespace
{
using Journal = std::vector<std::string>;

// A page that records what happens to it. It can open another page from its
// draw, close itself, and shows what pointer and keys it was given.
class FakeView : public View
{
public:
    FakeView(ModuleAPI& api, int layer, std::string viewName, Journal& journalTo, RenderLoop& renderLoop)
        : View(api, layer), name(std::move(viewName)), journal(journalTo), loop(renderLoop)
    {
    }
    // The journal is held by reference and written here, so it must outlive each view that uses
    // it, including those the loop deletes in its own destructor.
    ~FakeView() override { journal.push_back("destroy " + name); }
    void OnClose() override { journal.push_back("close " + name); }
    bool _Draw(const Sprite&, MouseState& mouse, const KeyState& keys) override
    {
        journal.push_back("draw " + name);
        seenMute = mouse.mute;
        seenKeys = keys.keys.size();
        // The exchange empties opens before the loop gets the pointer, so one assignment queues
        // one page. Left set, the next draw would hand over the same pointer again.
        if (opens != nullptr)
            loop.OpenView(std::exchange(opens, nullptr));
        // Returning false asks the loop to close this view; a page opened just above still stays
        // queued.
        return keep;
    }
    bool GetFlag() override { return capturesMouse; }

    std::string name;
    Journal& journal;
    RenderLoop& loop;
    bool keep = true;
    bool capturesMouse = true;
    View* opens = nullptr;
    uint8_t seenMute = 0;
    size_t seenKeys = 0;
};

// The generic render loop with a base view of its own making.
class TestLoop : public RenderComponent
{
public:
    TestLoop(ModuleAPI& api, Journal& journalTo) : RenderComponent(api), journal(journalTo) {}
    // The size is dropped: nothing here depends on it. StartFrame leaves the open queue untouched
    // until ApplyViewQueues, which lets a test look at the state between the two.
    void RenderFrame(int, int, bool takeInput, bool rebuild) override { StartFrame(takeInput, rebuild); }
    // The result is a bare owning pointer. It has to reach OpenView, after which the loop deletes
    // it; a view that is never opened would leak.
    FakeView* Make(const std::string& name, int layer = 1) { return new FakeView(api, layer, name, journal, *this); }
    // Gives null when GetView does, so tests that dereference the result rely on the stack having
    // that index.
    FakeView* At(int index) { return dynamic_cast<FakeView*>(GetView(index)); }

    int basesMade = 0;

protected:
    // The number in the name tells a surviving base from a remade one: after a rebuild the stack
    // shows "base2" instead of "base1".
    View* CreateBaseView() override
    {
        ++basesMade;
        return Make("base" + std::to_string(basesMade), 0);
    }

private:
    Journal& journal;
};

class ViewStackTest : public ::testing::Test
{
protected:
    MotherModuleAPI api{nullptr, "Tonvik", kInstrumentGuitar, 0};
    // Declared before the loop so that it is destroyed after it: views still on the stack write
    // "destroy ..." here while the loop is torn down. The api comes first for the same reason, as
    // the loop is built on it.
    Journal journal;
    TestLoop loop{api, journal};
    FrameDriver driver;

    // Runs the first frame (the base view arrives) and forgets the journal.
    void StartWithBase()
    {
        driver.Run(loop);
        ASSERT_EQ(loop.GetViewCount(), 1);
        // The first frame ends with the base view on the stack but not yet drawn. This second one
        // gets its first draw over with, and the journal is emptied afterwards.
        driver.Run(loop);
        journal.clear();
    }
    // The base view with an overlay above it; the journal starts empty.
    FakeView* StartWithOverlay(const std::string& name)
    {
        StartWithBase();
        FakeView* overlay = loop.Make(name);
        loop.OpenView(overlay);
        // The overlay joins the stack at the end of this frame, so it has not been drawn when the
        // helper returns; the test's next frame is its first.
        driver.Run(loop);
        journal.clear();
        return overlay;
    }
    // Names run from the bottom of the stack to the top, so index 0 is the base view.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int i = 0; i < loop.GetViewCount(); ++i)
            names.push_back(loop.At(i)->name);
        return names;
    }
};
} // namespace

// Calls RenderFrame and ApplyViewQueues by hand instead of through the driver, to see the base
// while it is still queued. The later driven frame finds a view on the stack, so it draws that one
// and makes no second base.
TEST_F(ViewStackTest, TheFirstFrameQueuesOneBaseViewThatArrivesAtItsEnd)
{
    loop.RenderFrame(1000, 700, true, false);
    EXPECT_EQ(loop.GetViewCount(), 0);
    EXPECT_EQ(loop.GetPendingOpenCount(), 1);
    loop.ApplyViewQueues();
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1"}));
    EXPECT_EQ(loop.GetPendingOpenCount(), 0);
    driver.Run(loop);
    EXPECT_EQ(loop.basesMade, 1);
    EXPECT_EQ(journal, (Journal{"draw base1"}));
}

TEST_F(ViewStackTest, ASecondOverlayReplacesTheFirstWithoutOnClose)
{
    StartWithBase();
    loop.OpenView(loop.Make("first"));
    driver.Run(loop);
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1", "first"}));

    loop.At(1)->opens = loop.Make("second"); // opened from the overlay's own draw, which keeps it
    driver.Run(loop);
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1", "second"}));
    // The first entry comes from the frame that brought "first" in: only the base was on the stack
    // while it drew. The next frame draws from the top down, then "second" takes the place of
    // "first" at its end.
    EXPECT_EQ(journal, (Journal{"draw base1", "draw first", "draw base1", "destroy first"}));
}

// OnClose runs as soon as the draw returns false, before the base below is drawn, while the
// deletion waits for the end of the frame. That delay keeps the view valid while its own draw is
// still on the call stack.
TEST_F(ViewStackTest, APageThatOpensAnotherAndClosesGetsOnCloseAndIsReplaced)
{
    FakeView* menu = StartWithOverlay("menu");
    menu->opens = loop.Make("settings");
    menu->keep = false;
    driver.Run(loop);
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1", "settings"}));
    EXPECT_EQ(journal, (Journal{"draw menu", "close menu", "draw base1", "destroy menu"}));

    // Closing the new page goes back to the base view alone.
    loop.At(1)->keep = false;
    driver.Run(loop);
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1"}));
    EXPECT_EQ(loop.basesMade, 1);
}

TEST_F(ViewStackTest, ClosingTheBaseUnderAnOverlayClosesBothAndOneBaseFollows)
{
    StartWithOverlay("overlay");

    // Closing index 0 also queues the view above it. Both OnClose calls happen at once, lower view
    // first, and no "destroy" entry appears until the queues are applied.
    loop.CloseView(loop.GetView(0));
    EXPECT_EQ(loop.GetPendingCloseCount(), 2);
    EXPECT_EQ(journal, (Journal{"close base1", "close overlay"}));
    loop.ApplyViewQueues();
    EXPECT_EQ(loop.GetViewCount(), 0);

    // The replacement base is not made by the close itself: the next frame finds the stack empty
    // and queues it.
    loop.RenderFrame(1000, 700, true, false);
    EXPECT_EQ(loop.GetPendingOpenCount(), 1);
    loop.ApplyViewQueues();
    EXPECT_EQ(Names(), (std::vector<std::string>{"base2"}));
    EXPECT_EQ(loop.basesMade, 2);
}

TEST_F(ViewStackTest, ARebuildDestroysTheStackWithoutOnCloseAndMakesANewBase)
{
    StartWithOverlay("overlay");

    driver.Run(loop, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"base2"}));
    // No "draw" entry appears, so the old views are gone before drawing starts, and base2 arrives
    // at the end of the same frame without having been drawn.
    EXPECT_EQ(journal, (Journal{"destroy base1", "destroy overlay"}));
}

// This test never renders a frame, so no base view is made and the names show just what was queued
// by hand.
TEST_F(ViewStackTest, QueueRulesForNullRepeatedAndTwoQueuedViews)
{
    loop.OpenView(nullptr);
    loop.CloseView(nullptr);
    EXPECT_EQ(loop.GetPendingOpenCount(), 0);
    EXPECT_EQ(loop.GetPendingCloseCount(), 0);

    FakeView* a = loop.Make("a", 0);
    loop.OpenView(a);
    // The repeated pointer is ignored. Queued twice, it would also be deleted twice.
    loop.OpenView(a);
    loop.OpenView(loop.Make("b"));
    EXPECT_EQ(loop.GetPendingOpenCount(), 2);
    loop.ApplyViewQueues();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loop.GetView(2), nullptr);
    EXPECT_EQ(loop.GetView(-1), nullptr);

    // Three queued on an empty stack: the top goes first, then the oldest.
    loop.CloseAllViews();
    // Empties the stack of "a" and "b", so that the next three views start from nothing.
    loop.ApplyViewQueues();
    loop.OpenView(loop.Make("c", 0));
    loop.OpenView(loop.Make("d"));
    loop.OpenView(loop.Make("e"));
    loop.ApplyViewQueues();
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "e"}));
    EXPECT_EQ(journal.back(), "destroy c");
}

// The pointer reaches a lower view with mute set to 1 while the view above captures it; keys stay
// with the top view whether or not it captures.
TEST_F(ViewStackTest, OnlyTheTopViewGetsKeysAndViewsBelowACapturingViewSeeAMutedPointer)
{
    FakeView* overlay = StartWithOverlay("overlay");

    loop.QueueKey({65, 0, u'a'});
    driver.Run(loop);
    EXPECT_EQ(overlay->seenKeys, 1u);
    EXPECT_EQ(overlay->seenMute, 0);
    EXPECT_EQ(loop.At(0)->seenKeys, 0u);
    EXPECT_EQ(loop.At(0)->seenMute, 1);

    overlay->capturesMouse = false;
    driver.Run(loop);
    EXPECT_EQ(loop.At(0)->seenMute, 0);
}

TEST_F(ViewStackTest, EscapeClosesTheTopViewWithoutDrawingIt)
{
    StartWithOverlay("overlay");

    loop.QueueKey({View::kKeyEscape, 0, 27});
    driver.Run(loop);
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1"}));
    // OnClose comes first and "draw overlay" is missing: the key is handled ahead of the draw
    // pass, and the base is still drawn in that frame.
    EXPECT_EQ(journal, (Journal{"close overlay", "draw base1", "destroy overlay"}));

    // With a modifier it is an ordinary key.
    loop.QueueKey({View::kKeyEscape, 1, 27});
    driver.Run(loop);
    // The name shows that the same base stayed, since a remade one would be "base2".
    EXPECT_EQ(Names(), (std::vector<std::string>{"base1"}));
}

TEST_F(ViewStackTest, TheFrameCounterCountsDrivenFrames)
{
    EXPECT_EQ(loop.GetFrameCount(), 0);
    for (int i = 0; i < 3; ++i)
        driver.Run(loop);
    EXPECT_EQ(loop.GetFrameCount(), 3);
}

TEST_F(ViewStackTest, TheDestructorDestroysStackedAndQueuedViewsOnce)
{
    // Lives outside the inner block because the loop's destructor, which runs at the closing
    // brace, still writes to it.
    Journal own;
    {
        TestLoop local(api, own);
        local.OpenView(local.Make("a", 0));
        local.ApplyViewQueues();
        local.OpenView(local.Make("b"));
        local.CloseAllViews();
    }
    // "b" was only queued, so it gets no OnClose. "a" is on the stack and in the close queue at
    // once, yet is destroyed a single time.
    EXPECT_EQ(own, (Journal{"close a", "destroy a", "destroy b"}));
}

TEST_F(ViewStackTest, AGenericLoopKeepsTheDefaultStyleAndNeutralServerAnswers)
{
    Canvas2::Style changed;
    changed.scale = 3.0f;
    // The style passed in asks for a scale of 3, but the generic loop returns its unchanged
    // default.
    EXPECT_FLOAT_EQ(loop.SetGraphicsSettings(changed).scale, 1.0f);
    EXPECT_FLOAT_EQ(loop.GetGraphicsSettings().firstLevel, 0.65f);
    EXPECT_FLOAT_EQ(loop.GetDisplayScale(), 1.0f);
    int a = 7, b = 7, c = 7;
    EXPECT_FALSE(loop.GetServerStats(a, b, c));
    EXPECT_FALSE(loop.IsServerRunning());
    EXPECT_TRUE(loop.AcceptsInput());
    for (int i = 0; i < RenderComponent::kThemeColours; ++i)
        EXPECT_EQ(loop.GetThemeColour(i), Color(0xff000000));
    EXPECT_DOUBLE_EQ(loop.GetScroller(0).low, -10.0);
    EXPECT_DOUBLE_EQ(loop.GetScroller(1).high, 10.0);
}
