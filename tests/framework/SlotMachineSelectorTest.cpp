/*
 * Drives an option reel through paint passes with made-up pointer states, then reads back the
 * applied options, the scroll position, the sprites and the drawn text. A scroller turns wheel and
 * drag movement into a position, and a position settled on a whole number is handed on once as the
 * new choice. Position is the negated option index, so with three options "C" sits at -2 and the
 * range runs from -2 to 0. Later tests call the scroller, the row drawing and the layer variant
 * directly.
 */
#include "ModuleTestSupport.h"

#include "framework/DarkSlotMachineSelector.h"
#include "framework/LayerSelector.h"
#include "framework/SecretModuleAPI.h"
#include "framework/SlotMachineSelector.h"
#include "tests/core/DrawDecoder.h"
#include "support/SpriteRect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using moduletest::TestModuleAPI;

namespace
{
using testsupport::Rect;

// Three options "A", "B", "C" of an owner value; records every DoAction.
template <class Base>
class Options : public Base
{
public:
    int GetNumItems() override { return count; }
    std::string GetItemName(int i) override { return std::string(1, char('A' + i)); }
    // True means the owner has used the click itself, so the reel must not step.
    bool OnClicked() override { return takeClicks; }
    void DoAction(int i) override
    {
        actions.push_back(i);
        // Stored so that SelectedIndex reports the applied option on the next pass.
        value = i;
    }
    int SelectedIndex() override { return value; }

    int count = 3;
    // Starts on "C", the last option, which puts a fresh reel at its lower limit.
    int value = 2;
    bool takeClicks = false;
    std::vector<int> actions;
};

MouseState At(int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    return m;
}

class Reel : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, and each of these needs the one before it:
    // api, then own, then texture. Reordering the fields would break this.
    Reel() : own(api.CreateModuleAPI()), texture(own->CreateTexture(1)) {}

    // One paint pass of the reel with the frame's pointer.
    void Frame(MouseState mouse, int redraw = -1)
    {
        // Sprites of the previous pass must go first, since the tests read the count and sprite 0
        // as the result of a single pass.
        own->ClearSprites();
        reel.DrawSelector(*own, box, *texture, mouse, api.GetStyle(), redraw);
    }
    void Idle(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            MouseState m;
            m.mx = 500; // elsewhere
            Frame(m);
        }
    }
    // A press on the reel, frames of a drag moving (stepX, stepY) pixels each
    // (the pointer held at the press point), then the release. check runs
    // after every drag frame with its number.
    template <class Check>
    void DragReel(int frames, int stepX, int stepY, Check check)
    {
        MouseState press = At(120, 110);
        press.pressed = 1;
        press.justPressed = 1;
        Frame(press);
        EXPECT_TRUE(reel.scroller.IsActive());
        for (int step = 1; step <= frames; ++step)
        {
            MouseState drag = At(120, 110);
            drag.pressed = 1;
            drag.dragging = 1;
            // dx and dy count from the press, ddx and ddy from the previous frame. With a step of
            // 3, frame 4 has dy 12 and ddy 3.
            drag.dx = stepX * step;
            drag.dy = stepY * step;
            drag.ddx = stepX;
            drag.ddy = stepY;
            Frame(drag);
            check(step);
        }
        MouseState release = At(120, 110);
        // The release carries the total distance but a zero ddx and ddy, so it brings no further
        // movement of its own.
        release.dragging = 1;
        release.dragRelease = 1;
        release.dx = stepX * frames;
        release.dy = stepY * frames;
        Frame(release);
    }
    void DragReel(int frames, int stepX, int stepY)
    {
        DragReel(frames, stepX, stepY, [](int) {});
    }
    bool Shows(const char* name) const { return texture->GetLayer(0)->ContainsText(name); }

    TestModuleAPI api;
    std::unique_ptr<ModuleAPI> own;
    Texture* texture;
    Options<OndrelModule::SlotMachineSelector> reel;
    // Spans x 100 to 180 and y 100 to 130. The height of 30 pixels is one option, so a drag of 3
    // pixels turns the reel by 0.1.
    const Sprite box = Rect(100, 100, 80, 30);
};
} // namespace

// A click steps to the next option within the same pass: 2 wraps to 0, and the second click goes
// from 0 to 1.
TEST_F(Reel, ClickOnTheLastOptionWrapsToTheFirst)
{
    Idle();
    EXPECT_TRUE(reel.initialised);
    EXPECT_EQ(reel.currentlyDrawnIndex, 2);
    EXPECT_DOUBLE_EQ(reel.scroller.GetPosition(), -2.0);
    EXPECT_DOUBLE_EQ(reel.scroller.low, -2.0);
    EXPECT_DOUBLE_EQ(reel.scroller.high, 0.0);
    EXPECT_TRUE(Shows("C"));
    EXPECT_FALSE(Shows("A"));
    ASSERT_EQ(own->GetSprites().size(), 1u);
    EXPECT_EQ(own->GetSprites()[0].texture, texture);
    EXPECT_FLOAT_EQ(own->GetSprites()[0].meter, 0.0f);

    MouseState click = At(120, 110);
    click.clicked = 1;
    Frame(click);
    EXPECT_EQ(reel.actions, std::vector<int>{0});
    EXPECT_EQ(reel.currentlyDrawnIndex, 0);
    EXPECT_TRUE(Shows("A"));
    EXPECT_FALSE(Shows("C"));
    EXPECT_FLOAT_EQ(own->GetSprites()[0].meter, 1.0f); // the pointer is over it

    click.clicked = 1;
    Frame(click);
    EXPECT_EQ(reel.actions, (std::vector<int>{0, 1}));
    // Further passes must not apply the same choice again.
    Idle(30);
    EXPECT_EQ(reel.actions.size(), 2u);
}

TEST_F(Reel, SlowDragDownByOneReelHeightAppliesThePreviousOptionOnce)
{
    Idle();
    // Each frame adds 3 / 30 = 0.1, so ten frames lead from -2 to -1. The tolerance allows for
    // rounding in the repeated sums, and nothing is applied while the button is held.
    DragReel(10, 0, 3, [this](int step) {
        EXPECT_NEAR(reel.scroller.GetPosition(), -2.0 + 0.1 * step, 1e-9);
        EXPECT_TRUE(reel.actions.empty());
    });
    EXPECT_EQ(reel.actions, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(reel.scroller.GetPosition(), -1.0);
    EXPECT_FALSE(reel.scroller.IsActive());
    Idle(20);
    EXPECT_EQ(reel.actions, std::vector<int>{1});
    EXPECT_TRUE(Shows("B"));
}

TEST_F(Reel, FastDragGlidesOnAndSettlesWithinTheLimits)
{
    Idle();
    // Two frames of 14 / 30 leave the reel at about -1.07, just short of "B", but with enough
    // speed to run on after the release.
    DragReel(2, 0, 14);
    EXPECT_TRUE(reel.actions.empty()); // still gliding
    for (int i = 0; i < 60; ++i)
    {
        Idle();
        // Checked after every pass, because the glide may overshoot the upper limit 0 by up to
        // 0.02 before it settles.
        EXPECT_LE(reel.scroller.GetPosition(), 0.02 + 1e-12);
    }
    EXPECT_EQ(reel.actions, std::vector<int>{0}); // glided past B to the last place
    EXPECT_FALSE(reel.scroller.IsActive());
}

TEST_F(Reel, HorizontalDragDoesNotTurnAVerticalReel)
{
    Idle();
    DragReel(10, -3, 0);
    Idle(10);
    EXPECT_TRUE(reel.actions.empty());
    EXPECT_DOUBLE_EQ(reel.scroller.GetPosition(), -2.0);
}

TEST_F(Reel, RedrawIndexJumpsWithoutAction)
{
    Idle();
    reel.value = 0; // changed behind the reel's back
    // The last argument names the option to show. The reel takes it over at once, without gliding
    // there and without calling DoAction.
    Frame(At(500, 0), 0);
    EXPECT_TRUE(reel.actions.empty());
    EXPECT_EQ(reel.currentlyDrawnIndex, 0);
    EXPECT_DOUBLE_EQ(reel.scroller.GetPosition(), 0.0);
    EXPECT_TRUE(Shows("A"));
}

TEST_F(Reel, ClickTakenByTheOwnerDrawsNothingAndDoesNotStep)
{
    Idle();
    reel.takeClicks = true;
    MouseState click = At(120, 110);
    click.clicked = 1;
    Frame(click);
    EXPECT_TRUE(own->GetSprites().empty());
    EXPECT_TRUE(reel.actions.empty());
    EXPECT_DOUBLE_EQ(reel.scroller.GetPosition(), -2.0);
}

TEST_F(Reel, BrokenSelectionIsReportedAndNoOptionsMeansNoAction)
{
    // Valid indices are 0 to 2, so 7 raises one assert and the scroller stays at its initial 0
    // instead of moving to -7.
    reel.value = 7;
    Idle();
    EXPECT_EQ(api.failedAsserts, 1);
    EXPECT_DOUBLE_EQ(reel.scroller.GetPosition(), 0.0); // kept

    Options<OndrelModule::SlotMachineSelector> empty;
    empty.count = 0;
    empty.value = 0;
    MouseState click = At(120, 110);
    click.clicked = 1;
    for (int i = 0; i < 5; ++i)
    {
        own->ClearSprites();
        // A fresh copy for each pass keeps the click set, whatever DrawSelector does to the state
        // it is given.
        MouseState m = click;
        empty.DrawSelector(*own, box, *texture, m, api.GetStyle(), -1);
    }
    EXPECT_TRUE(empty.actions.empty());
    EXPECT_FALSE(texture->IsEmpty()); // the background
}

TEST(Scroller, YieldGivesASettledPositionOnce)
{
    OndrelModule::Scroller s;
    s.SetLimits(-5, 5);
    const Sprite box = Rect(0, 0, 50, 50);
    MouseState wheel = At(10, 10);
    wheel.wy = 2.0f;
    s.Drag(wheel, true, box, false);
    EXPECT_DOUBLE_EQ(s.GetPosition(), 0.0); // wheel not enabled
    s.Drag(wheel, true, box, true);
    EXPECT_DOUBLE_EQ(s.GetPosition(), 2.0);
    EXPECT_TRUE(s.JustMoved());
    int result = 0;
    EXPECT_TRUE(s.Yield(result));
    EXPECT_EQ(result, 2);
    // Yield reports a settled position once; a second call without movement in between returns
    // false and gives no new result.
    EXPECT_FALSE(s.Yield(result));

    // A horizontal reel: the horizontal wheel always scrolls, limits hold.
    MouseState across = At(10, 10);
    across.wx = 30.0f;
    // 2 + 30 would be 32, but the position stops at the limit 5 plus the 0.02 of overshoot.
    // lastYield stays at 2 because Yield has not run since.
    EXPECT_DOUBLE_EQ(s.DragHorizontal(across, true, box), 5.02);
    EXPECT_DOUBLE_EQ(s.lastYield, 2.0);

    // The right button does not drag a left-button reel.
    OndrelModule::Scroller r;
    MouseState right = At(10, 10);
    right.pressed = 1;
    right.dragging = 1;
    right.rightButton = 1;
    right.dy = 10;
    right.ddy = 10;
    // Set by hand, as no press comes first. With the second argument true the right button is
    // ignored; with false the same state moves the reel by 10 / 50 = 0.2.
    r.active = true;
    r.Drag(right, true, box, false);
    EXPECT_DOUBLE_EQ(r.GetPosition(), 0.0);
    r.Drag(right, false, box, false);
    EXPECT_DOUBLE_EQ(r.GetPosition(), 0.2);
}

TEST(Scroller, GlideWithoutSnapStopsBetweenItemsAndStaysActive)
{
    OndrelModule::Scroller s;
    // Without snapping the glide may end between two options. Yield then has no whole number to
    // report, and the scroller remains active.
    s.snap = false;
    const Sprite box = Rect(0, 0, 50, 50);
    s.Scroll(10.0, box);
    MouseState idle = At(500, 500);
    for (int i = 0; i < 100; ++i)
        s.Drag(idle, true, box, false);
    EXPECT_TRUE(s.IsActive());
    int result = 0;
    EXPECT_FALSE(s.Yield(result));
    EXPECT_GT(std::abs(s.GetPosition() - std::round(s.GetPosition())), 0.001);
}

TEST(ReelLook, DarkVariantDiffersOnlyWithoutTheFlatStyle)
{
    Canvas2::Style style;
    style.font = 3;
    Options<OndrelModule::SlotMachineSelector> plain;
    Options<OndrelModule::DarkSlotMachineSelector> dark;
    // With three visible rows at scroll 0, item 1 is the middle row and items 0 and 2 lie beside
    // it.
    plain.numVisibleItems = dark.numVisibleItems = 3;
    struct Look
    {
        float grey;
        int font;
    };
    // Reads grey and font back from the recorded draw commands. Colours are stored as bytes, hence
    // the tolerance of 0.6 / 255, a little over half a step.
    auto look = [](const SecretTexture& t) {
        const drawdecoder::Result r = drawdecoder::Decode(t.layer0.buffer.data, size_t(t.layer0.buffer.size));
        EXPECT_TRUE(r.ok);
        const auto colours = drawdecoder::OfCode(r, kDrawSetColour);
        const auto texts = drawdecoder::OfCode(r, kDrawText);
        EXPECT_EQ(colours.size(), 1u);
        EXPECT_EQ(texts.size(), 1u);
        // EXPECT does not stop the lambda, so -1 stands in where a command is absent and indexing
        // an empty list is avoided.
        return Look{colours.empty() ? -1.0f : colours[0].colours[0][0] / 255.0f,
                    texts.empty() ? -1 : int(texts[0].b.back())};
    };
    struct Case
    {
        uint8_t flat;
        int item;
        float plainGrey, darkGrey;
        int plainFont, darkFont;
    };
    // Without the flat style, a side row is halved in the plain reel but only 0.1 darker in the
    // dark one, which also uses font 1. With the flat style both agree, and a side row is the mean
    // of text and background colour.
    const Case cases[] = {
        {0, 1, style.labelColor, style.labelColor, 3, 1},               // middle row
        {0, 0, style.labelColor * 0.5f, style.labelColor - 0.1f, 3, 1}, // beside it
        {1, 1, style.knobTextColor, style.knobTextColor, 3, 3},         // flat: as the base
        {1, 2, (style.knobTextColor + style.backgroundColor) / 2, (style.knobTextColor + style.backgroundColor) / 2, 3,
         3},
    };
    for (const Case& c : cases)
    {
        style.flat = c.flat;
        SecretTexture a(1), b(1);
        plain.DrawItem(c.item, 0.0f, a, style);
        dark.DrawItem(c.item, 0.0f, b, style);
        const Look pa = look(a), pb = look(b);
        EXPECT_NEAR(pa.grey, c.plainGrey, 0.6 / 255) << int(c.flat) << " " << c.item;
        EXPECT_NEAR(pb.grey, c.darkGrey, 0.6 / 255) << int(c.flat) << " " << c.item;
        EXPECT_EQ(pa.font, c.plainFont);
        EXPECT_EQ(pb.font, c.darkFont);
        EXPECT_TRUE(a.layer0.ContainsText(c.item == 0 ? "A" : c.item == 1 ? "B" : "C"));
    }
}

// A selector without overrides still works as a reel: a click inside the box moves it from option
// 0 to 1.
TEST(LayerSelector, DefaultsShowTwoUnnamedOptionsAndStepOnAClick)
{
    TestModuleAPI api;
    std::unique_ptr<ModuleAPI> own(api.CreateModuleAPI());
    Texture* texture = own->CreateTexture(1);
    LayerSelector layer;
    EXPECT_EQ(layer.GetNumItems(), 2);
    EXPECT_EQ(layer.GetItemName(1), "?");
    EXPECT_FALSE(layer.OnClicked());
    const Sprite box = Rect(0, 0, 40, 20);
    MouseState idle = At(100, 100);
    layer.DrawSelector(*own, box, *texture, idle, api.GetStyle(), -1);
    EXPECT_EQ(layer.currentlyDrawnIndex, 0);
    EXPECT_TRUE(texture->GetLayer(0)->ContainsText("?"));
    EXPECT_FLOAT_EQ(layer.Meter(box, idle), 0.0f);
    MouseState click = At(10, 10);
    click.clicked = 1;
    EXPECT_FLOAT_EQ(layer.Meter(box, click), 1.0f);
    layer.DrawSelector(*own, box, *texture, click, api.GetStyle(), -1);
    EXPECT_EQ(layer.currentlyDrawnIndex, 1);
}
