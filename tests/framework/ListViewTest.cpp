/*
 * Drives a scrolling list with one or more columns, and the option picker built on it, frame by
 * frame through Draw, then checks the result, the sprites and the calls made. RackAPI sets the
 * rack row count that decides the page length; TestList supplies item counts and logs what the
 * list asks of it. A frame's result says whether the list stays open. Scroll position, focus and
 * logs carry over between the frames of a test, so the order of steps matters. Expected rows rest
 * on one rule: an item sits in row scroll position plus item index.
 */
#include "ModuleTestSupport.h"

#include "framework/ListView.h"
#include "framework/ModuleKinds.h"
#include "framework/SlotMachineSelector.h"
#include "framework/SlotMachineSelectorView.h"
#include "tests/core/DrawDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using moduletest::TestModuleAPI;

namespace
{
// The program-wide API with a chosen rack row count.
class RackAPI : public TestModuleAPI
{
public:
    int GetRackRows() override { return rows; }
    int rows = 2;
};

// A list whose columns hold given item counts; records what it is asked.
class TestList : public ListView
{
public:
    TestList(ModuleAPI& parent, int columns, bool side, std::vector<int> counts)
        : ListView(parent, columns, side), itemCounts(std::move(counts))
    {
    }

    // Columns past the given counts are empty, so {10} on a three-column list leaves columns 1 and
    // 2 without items.
    int GetItemCount(int c) override { return c < int(itemCounts.size()) ? itemCounts[size_t(c)] : 0; }
    // Logs one entry per repaint, so the length of drawn tells whether item textures were kept
    // from an earlier frame.
    bool DrawItem(Texture& texture, int item, int column) override
    {
        drawn.push_back({item, column});
        texture.GetLayer(0)->Text(std::to_string(item).c_str(), 0, 0, 1, 1, 1, 1);
        return true;
    }
    // keepOpen is the answer to the pick and becomes the result of the frame. x is the place of
    // the click across the column, as a fraction of its width.
    bool SelectItem(int item, int column, float x) override
    {
        picks.push_back({item, column, x});
        return keepOpen;
    }
    bool FocusItem(int item, int column) override
    {
        focusCalls.push_back({item, column});
        return true;
    }
    // P matches item 70 whatever the column or start; other keys give -1, which means no match.
    int FindItemByKey(int column, int start, int key) override
    {
        keysAsked.push_back(key);
        return key == 'P' ? 70 : -1;
    }
    // Counts the frames that get as far as drawing, then runs the list's own drawing. A frame
    // closed by Escape leaves the count alone.
    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override
    {
        ++drawCalls;
        return ListView::_Draw(layout, mouse, keys);
    }

    struct Pick
    {
        int item, column;
        float x;
    };
    std::vector<int> itemCounts;
    std::vector<std::pair<int, int>> drawn, focusCalls;
    std::vector<Pick> picks;
    std::vector<int> keysAsked;
    bool keepOpen = true;
    int drawCalls = 0;

    using ListView::backdropTexture;
    using ListView::focusColumn;
    using ListView::focusItem;
    using ListView::focusTexture;
    using ListView::hoverTexture;
};

Sprite Layout()
{
    return Sprite(1200, 720);
}

// The codes share one modifier value and arrive as presses of a single frame, in the order given.
KeyState Pressed(std::initializer_list<int32_t> codes, int32_t modifiers = 0)
{
    KeyState k;
    for (int32_t c : codes)
        k.keys.push_back({c, modifiers, 0});
    return k;
}

MouseState ClickAt(int x, int y)
{
    MouseState m;
    m.mx = x;
    m.my = y;
    m.clicked = 1;
    return m;
}

// One 1200 by 720 layout serves as both sprites the view takes, so mouse and sprite positions in
// the tests are plain layout pixels. True means the view stays open.
bool Draw(View& view, MouseState mouse = MouseState(), const KeyState& keys = KeyState())
{
    const Sprite layout = Layout();
    return view.Draw(layout, layout, mouse, keys);
}

// The sprite drawn with the texture, or null.
const Sprite* FindSprite(View& view, const Texture* texture)
{
    // Textures are matched by address and the first match wins. The pointer leads into the view's
    // own sprites, which the next frame replaces, so read it before drawing again.
    for (const Sprite& s : view.GetSprites())
        if (s.kind == 0 && s.texture == texture)
            return &s;
    return nullptr;
}
} // namespace

// The expected limits follow from the item count n and the rows: low is rows - 3 - n and high is
// rows / 3. For 30 items on 24 rows that is 21 - 30 = -9 and 8. When low would be above high the
// column is too short to scroll, and both become half their sum in whole numbers: an empty column
// on 12 rows gives (9 + 4) / 2 = 6.
TEST(ListView, ColumnLimits)
{
    struct Case
    {
        int n, rows;
        double low, high;
    };
    const Case cases[] = {
        {5, 12, 4, 4},     // fits: stands still, items from row 4
        {100, 12, -91, 4}, // scrolls: item 99 three rows above the bottom
        {0, 12, 6, 6},     // empty: d = 9 > e = 4, (9 + 4) / 2
        {1, 24, 14, 14},   // (20 + 8) / 2
        {13, 24, 8, 8},    // d = e
        {30, 24, -9, 8},   {200, 36, -167, 12},
    };
    for (const Case& c : cases)
    {
        double low = 0, high = 0;
        ListView::ColumnLimits(c.n, c.rows, low, high);
        EXPECT_EQ(low, c.low) << c.n << " on " << c.rows;
        EXPECT_EQ(high, c.high) << c.n << " on " << c.rows;
    }
}

// A rack row is worth 12 list rows, with the rack rows limited to 1 to 3: 0 and -4 count as 1, and
// 7 counts as 3.
TEST(ListView, RowsFollowTheRackLimitedToThreeRows)
{
    struct Case
    {
        int rackRows, rows;
    } cases[] = {{1, 12}, {2, 24}, {3, 36}, {0, 12}, {-4, 12}, {7, 36}};
    for (const Case& c : cases)
    {
        RackAPI api;
        api.rows = c.rackRows;
        TestList list(api, 3, true, {500});
        EXPECT_EQ(list.GetRowsPerColumn(), c.rows) << c.rackRows;
        Draw(list);
        // Two slots more than the page has rows, 26 for 24, leave room for an item just past the
        // edge of the page.
        EXPECT_EQ(list.GetColumnState(0).slotCount, c.rows + 2);
    }
}

TEST(ListView, ShortColumnStandsStillAndLongOneScrollsToTheFocus)
{
    RackAPI api;
    api.rows = 1;
    TestList list(api, 3, true, {5, 100});
    EXPECT_TRUE(Draw(list));
    const OndrelModule::Scroller& shortColumn = list.GetColumnState(0).scroller;
    EXPECT_EQ(shortColumn.low, 4);
    EXPECT_EQ(shortColumn.high, 4);
    EXPECT_EQ(shortColumn.GetPosition(), 4);
    // With equal limits there is nothing to scroll, so snapping and the click nudge are both off.
    EXPECT_FALSE(shortColumn.snap);
    EXPECT_FALSE(shortColumn.nudgeUponClick);

    // Column 1 (100 items) with the focus on item 50.
    list.focusColumn = 1;
    // ScrollToItem works on focusColumn, which therefore has to be set first. It aims for the
    // middle row: 12 / 2 - 50 = -44 lies within -91 to 4, so item 50 lands in row 6.
    list.ScrollToItem(50);
    const OndrelModule::Scroller& longColumn = list.GetColumnState(1).scroller;
    EXPECT_EQ(longColumn.low, -91);
    EXPECT_EQ(longColumn.high, 4);
    EXPECT_EQ(longColumn.GetPosition(), -44);
    ASSERT_FALSE(list.focusCalls.empty());
    EXPECT_EQ(list.focusCalls.back(), std::make_pair(50, 1));
    EXPECT_TRUE(Draw(list));
    const Sprite* focus = FindSprite(list, list.focusTexture);
    ASSERT_NE(focus, nullptr);
    EXPECT_FLOAT_EQ(focus->yy, 6 * 60.0f); // row 6 of 12 on 720 pixels
    EXPECT_FLOAT_EQ(focus->xx, 400.0f);    // the middle column

    // The middle row would need 6 - 99 = -93, which is under the lower limit, so the position
    // stops at -91 and the item stays off centre.
    list.ScrollToItem(99);
    EXPECT_EQ(longColumn.GetPosition(), -91); // item 99 in row 8
    // An index out of range is pulled to the last or first item, not refused. For item 0 the
    // middle position 6 is over the upper limit, so the column stops at 4.
    list.ScrollToItem(500);
    EXPECT_EQ(list.focusItem, 99);
    list.ScrollToItem(-3);
    EXPECT_EQ(list.focusItem, 0);
    EXPECT_EQ(longColumn.GetPosition(), 4);
}

TEST(ListView, KeysMoveTheFocusAndPageByTheRackRows)
{
    RackAPI api; // two rack rows: 24 rows a page
    TestList list(api, 3, true, {100, 3, 0});
    Draw(list);
    struct Step
    {
        int32_t key;
        int item, column;
    };
    // The steps build on each other, starting without a focus, so the first Down lands on item 0.
    // Column 0 can scroll from -79 to 8 and column 1 stands at (18 + 8) / 2 = 13. Right keeps the
    // screen row: item 0 in row 8 gives 8 - 13 = -5, limited to 0. The second Right finds column 2
    // empty and leaves the focus where it is.
    const Step steps[] = {
        {View::kKeyDown, 0, 0},  {View::kKeyDown, 1, 0},    {View::kKeyPageDown, 25, 0}, {View::kKeyPageDown, 49, 0},
        {View::kKeyUp, 48, 0},   {View::kKeyPageUp, 24, 0}, {View::kKeyEnd, 99, 0},      {View::kKeyHome, 0, 0},
        {View::kKeyRight, 0, 1}, {View::kKeyDown, 1, 1},    {View::kKeyEnd, 2, 1},       {View::kKeyRight, 2, 1},
        {View::kKeyLeft, 7, 0}, // the same screen row: 2 + 13 - 8
        {View::kKeyLeft, 7, 0},
    };
    for (const Step& s : steps)
    {
        const size_t calls = list.focusCalls.size();
        EXPECT_TRUE(Draw(list, MouseState(), Pressed({s.key})));
        EXPECT_EQ(list.focusItem, s.item) << s.key;
        EXPECT_EQ(list.focusColumn, s.column) << s.key;
        // A step that cannot move the focus, such as Left in the first column, still reports it
        // once.
        EXPECT_EQ(list.focusCalls.size(), calls + 1) << s.key;
    }
    // Keys with modifiers other than letters are left alone.
    EXPECT_TRUE(Draw(list, MouseState(), Pressed({View::kKeyDown}, 1)));
    EXPECT_EQ(list.focusItem, 7);
}

TEST(ListView, EscapeClosesBeforeDrawingAndEnterEndsTheFrame)
{
    RackAPI api;
    TestList list(api, 3, true, {10});
    EXPECT_FALSE(Draw(list, MouseState(), Pressed({View::kKeyEscape})));
    EXPECT_EQ(list.drawCalls, 0);
    EXPECT_TRUE(list.GetSprites().empty());

    // Escape with a modifier is no close.
    EXPECT_TRUE(Draw(list, MouseState(), Pressed({View::kKeyEscape}, 2)));
    EXPECT_FALSE(list.GetSprites().empty());

    // Enter without a focus: open, nothing drawn.
    EXPECT_TRUE(Draw(list, MouseState(), Pressed({View::kKeyEnter})));
    // The frame before this one left sprites, so an empty list shows that Enter clears them and
    // returns without building new ones.
    EXPECT_TRUE(list.GetSprites().empty());
    EXPECT_TRUE(list.picks.empty());

    // Enter on the focus picks it at x 0; the subclass's answer is the result.
    list.ScrollToItem(3);
    // Set only now, because a refused pick turns the result of the frame to false.
    list.keepOpen = false;
    EXPECT_FALSE(Draw(list, MouseState(), Pressed({View::kKeyEnter})));
    ASSERT_EQ(list.picks.size(), 1u);
    EXPECT_EQ(list.picks[0].item, 3);
    EXPECT_EQ(list.picks[0].x, 0.0f);
    EXPECT_TRUE(list.GetSprites().empty());
}

TEST(ListView, ClicksPickItemsAndClickingBesideTheFocusColumnCloses)
{
    RackAPI api;
    api.rows = 1; // 12 rows of 60 pixels
    TestList list(api, 3, true, {5, 5});
    Draw(list);
    // Column 0 (x 0..400): 5 items from row 4; item 2 is in row 6 (y 360..420).
    EXPECT_TRUE(Draw(list, ClickAt(100, 380)));
    ASSERT_EQ(list.picks.size(), 1u);
    EXPECT_EQ(list.picks[0].item, 2);
    EXPECT_EQ(list.picks[0].column, 0);
    // The column is 1200 / 3 = 400 pixels wide, so the click lies at 100 / 400 of it.
    EXPECT_FLOAT_EQ(list.picks[0].x, 0.25f);
    EXPECT_EQ(list.focusItem, 2);

    // Below the last item of the focus column: the focus row is drawn, open.
    EXPECT_TRUE(Draw(list, ClickAt(100, 700)));
    // The same click in column 1, which does not hold the focus: closes.
    EXPECT_FALSE(Draw(list, ClickAt(500, 700)));
    EXPECT_EQ(list.picks.size(), 1u);

    // A pick the subclass refuses closes the list.
    list.keepOpen = false;
    // Row 300 / 60 = 5 less position 4 is item 1. The pick is still recorded, although the list
    // closes on the answer.
    EXPECT_FALSE(Draw(list, ClickAt(500, 300)));
    EXPECT_EQ(list.picks.back().item, 1);
    EXPECT_EQ(list.picks.back().column, 1);

    // Hover: the row under the pointer gets the hover texture.
    MouseState over;
    over.mx = 100;
    over.my = 250;
    Draw(list, over);
    const Sprite* hover = FindSprite(list, list.hoverTexture);
    ASSERT_NE(hover, nullptr);
    // The pointer at y 250 is in row 4, whose top edge is 240: the hover sprite lines up with the
    // row, not with the pointer.
    EXPECT_FLOAT_EQ(hover->yy, 240.0f);
}

TEST(ListView, ItemsAreDrawnOnlyWhenTheyComeIntoView)
{
    RackAPI api;
    api.rows = 1;
    TestList list(api, 1, false, {100});
    Draw(list);
    // Position 4 (no focus): items 0..8 in rows 4..12 (the last one just
    // below the page).
    EXPECT_EQ(list.drawn.size(), 9u);
    Draw(list);
    // An unchanged page repaints nothing, because the slots keep their textures until the items
    // change or ResetItemTextures drops them.
    EXPECT_EQ(list.drawn.size(), 9u);
    list.ResetItemTextures();
    Draw(list);
    EXPECT_EQ(list.drawn.size(), 18u);

    list.ScrollToItem(60); // the page moves: the 14 textures are reused
    Draw(list);
    // The first 18 entries belong to the old page. Position 6 - 60 = -54 puts item 54 in row 0, so
    // a lower index here would mean painting an item that is out of view.
    for (size_t i = 18; i < list.drawn.size(); ++i)
        EXPECT_GE(list.drawn[i].first, 54);
    EXPECT_EQ(list.drawn.size(), 18u + 13u); // items 54..66 in rows 0..12
}

TEST(ListView, TypedLettersAskTheSubclassAndCentreTheFocus)
{
    RackAPI api;
    api.rows = 1;
    TestList list(api, 3, true, {100});
    Draw(list);
    EXPECT_TRUE(Draw(list, MouseState(), Pressed({'P'})));
    EXPECT_EQ(list.keysAsked, std::vector<int>{'P'});
    EXPECT_EQ(list.focusItem, 70);
    // The found item goes to the middle row: 6 - 70 = -64.
    EXPECT_EQ(list.GetColumnState(0).scroller.GetPosition(), -64);
    EXPECT_EQ(list.focusCalls.back(), std::make_pair(70, 0));

    // Pushes the column off its focus by hand, so that the next frame can show the recentring. The
    // unmatched Q keeps item 70 as the focus and still brings the position back to -64.
    list.GetColumnState(0).scroller.position = -80;
    EXPECT_TRUE(Draw(list, MouseState(), Pressed({'Q'}, 1))); // no match, modifiers allowed
    EXPECT_EQ(list.focusItem, 70);
    EXPECT_EQ(list.GetColumnState(0).scroller.GetPosition(), -64);
    EXPECT_EQ(list.keysAsked.size(), 2u);
}

namespace
{
// Sixteen options with index 4 as the current one. DoAction just notes the index, so a test can
// tell which option was applied, or that none was.
class Channel : public OndrelModule::SlotMachineSelector
{
public:
    int GetNumItems() override { return 16; }
    std::string GetItemName(int i) override { return "Channel " + std::to_string(i + 1); }
    void DoAction(int i) override { actions.push_back(i); }
    int SelectedIndex() override { return 4; }
    std::vector<int> actions;
};
} // namespace

TEST(SlotMachineSelectorView, PickAppliesTheOptionAndClosesTheList)
{
    RackAPI api;
    api.rows = 1;
    OndrelModule owner(api, kModuleKindMidi);
    Channel channel;
    // Starts out true so that the pick can be seen to clear it.
    channel.initialised = true;
    SlotMachineSelectorView view(api, owner, channel, false);
    EXPECT_EQ(view.GetFocusItem(), 4);
    EXPECT_EQ(view.GetItemCount(0), 16);
    EXPECT_EQ(view.GetItemCount(1), 0);
    EXPECT_TRUE(Draw(view));

    // The current option is shaded.
    SecretTexture current(1), other(1);
    // Both labels, "Channel 5" and "Channel 6", have the same length, so the larger layer of the
    // current option comes from its shading.
    view.DrawItem(current, 4, 0);
    view.DrawItem(other, 5, 0);
    EXPECT_TRUE(current.layer0.ContainsText("Channel 5"));
    EXPECT_GT(current.layer0.Size(), other.layer0.Size());

    // Position 6 - 4 = 2: item 7 in row 9 of 12 (y 540..600) in the left third.
    EXPECT_FALSE(Draw(view, ClickAt(100, 560)));
    EXPECT_EQ(channel.actions, std::vector<int>{7});
    EXPECT_FALSE(channel.initialised);
}

TEST(SlotMachineSelectorView, ClosesOnceTheModuleOwningItsSelectorIsRetired)
{
    RackAPI api;
    OndrelModule owner(api, kModuleKindMidi);
    Channel channel;
    SlotMachineSelectorView view(api, owner, channel, false);
    EXPECT_TRUE(Draw(view));
    EXPECT_FALSE(owner.ExchangeDirty()); // the rack takes the module out
    // The click would hit an option if the list still took input: on 24 rows of 30 pixels, y 560
    // is row 18, and with item 0 in row 8 that is item 10. The empty action list therefore shows
    // that the owner is checked before the click is handled.
    EXPECT_FALSE(Draw(view, ClickAt(100, 560)));
    EXPECT_TRUE(channel.actions.empty()) << "a retired owner's selector is never asked";
}

TEST(SlotMachineSelectorView, ClosesOnceItsOwnerIsDestroyedWithoutTouchingIt)
{
    // The owner and its selector freed while the list is open (the address
    // sanitizer build sees any read of them).
    RackAPI api;
    // The selector is a member of its owner, so the one reset below frees both while the view
    // still refers to them.
    struct Owner : OndrelModule
    {
        explicit Owner(ModuleAPI& a) : OndrelModule(a, kModuleKindMidi) {}
        Channel channel;
    };
    auto owner = std::make_unique<Owner>(api);
    SlotMachineSelectorView view(api, *owner, owner->channel, false);
    EXPECT_TRUE(Draw(view));
    owner->GetLife()->End(); // as the module's host does before it destroys it
    owner.reset();
    EXPECT_FALSE(Draw(view, ClickAt(100, 560)));
}

// The single column takes a third of the width: x 0 to 400 with side false, 800 to 1200 with side
// true. The clicks fall inside it and on the free area beside it.
TEST(SlotMachineSelectorView, OneColumnListClosesOnAClickBesideIt)
{
    struct Case
    {
        bool side;
        int x;
        bool open;
    } cases[] = {{false, 300, true}, {false, 500, false}, {false, 1100, false},
                 {true, 1100, true}, {true, 700, false},  {true, 100, false}};
    for (const Case& c : cases)
    {
        RackAPI api;
        OndrelModule owner(api, kModuleKindMidi);
        Channel channel;
        SlotMachineSelectorView view(api, owner, channel, c.side);
        Draw(view);
        // Row 0 holds no item (items start in row 8) but the column shows the
        // focus: only a click beside the column closes.
        EXPECT_EQ(Draw(view, ClickAt(c.x, 5)), c.open) << c.side << " " << c.x;
    }
}

// The lists with two and three columns expect a radial gradient that darkens from the centre
// outwards. A single column expects a linear one from left to right, and the side flag swaps its
// two colours so that the opaque end lies under the column.
TEST(ListView, BackdropShadesTowardsTheRackSide)
{
    struct Case
    {
        int columns;
        bool side;
        uint8_t radial;
        float x1, y1, x2, y2;
        uint32_t from, to;
    } cases[] = {
        {3, true, 1, 0.5f, 0.5f, 1.0f, 0.5f, 0x80000000, 0xff000000},
        {2, false, 1, 0.5f, 0.5f, 1.0f, 0.5f, 0x80000000, 0xff000000},
        {1, false, 0, 0.0f, 0.5f, 1.0f, 0.5f, 0xff000000, 0x00000000},
        {1, true, 0, 0.0f, 0.5f, 1.0f, 0.5f, 0x00000000, 0xff000000},
    };
    for (const Case& c : cases)
    {
        RackAPI api;
        TestList list(api, c.columns, c.side, {3});
        Draw(list);
        const Sprite* backdrop = FindSprite(list, list.backdropTexture);
        ASSERT_NE(backdrop, nullptr);
        EXPECT_EQ(backdrop->ww, 1200.0f);
        const DrawList& layer = *list.backdropTexture->GetLayer(0);
        EXPECT_EQ(layer.placeholder, 0);
        EXPECT_EQ(list.backdropTexture->GetReductionX(), 8);
        const drawdecoder::Result r = drawdecoder::Decode(layer.buffer.data, size_t(layer.buffer.size));
        ASSERT_TRUE(r.ok);
        const auto gradients = drawdecoder::OfCode(r, kDrawSetGradient);
        ASSERT_EQ(gradients.size(), 1u);
        const drawdecoder::Command& g = gradients[0];
        EXPECT_EQ(g.i[0], 2);
        EXPECT_EQ(g.f, (std::vector<float>{c.x1, c.y1, c.x2, c.y2})) << c.columns << c.side;
        EXPECT_EQ(g.b[0], c.radial);
        ASSERT_EQ(g.colours.size(), 2u);
        // The decoder gives colours as separate r, g, b, a bytes, so the packed expected values go
        // through Color before they are compared.
        const CanvasColor from = Color(c.from), to = Color(c.to);
        EXPECT_EQ(g.colours[0], (std::array<uint8_t, 4>{from.r, from.g, from.b, from.a})) << c.columns << c.side;
        EXPECT_EQ(g.colours[1], (std::array<uint8_t, 4>{to.r, to.g, to.b, to.a})) << c.columns << c.side;
        EXPECT_EQ(drawdecoder::OfCode(r, kDrawRect).size(), 1u);
    }
}
