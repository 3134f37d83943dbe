// The cell layouts: which pixel rectangles a split, a grid, a column and a row
// layout hand out, in which order, with margins, past their last cell, after a
// reset, and that every take advances its layout by exactly one cell.
#include "core/Texture.h"
#include "support/SpriteRect.h"
#include "ui/ColumnLayout.h"
#include "ui/GridLayout.h"
#include "ui/RowLayout.h"
#include "ui/SplitLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using testsupport::Rect;

// Each test builds a layout on a small region, takes cells from it and compares them with boxes
// worked out by hand. A layout remembers which cell comes next and moves on with every take, so
// the order of calls decides which box is expected. Several tests go on past the last cell on
// purpose, because layouts neither wrap nor stop there. Finer layouts are taken from coarser ones
// in the same way, and use up a cell of them.
struct Box
{
    float x, y, w, h;
};

// Failures are reported at these shared lines, so the text has to name the case and the cell. All
// four values are checked even when the first is wrong.
void ExpectRect(const Sprite& s, Box r, const std::string& what)
{
    EXPECT_FLOAT_EQ(s.xx, r.x) << what;
    EXPECT_FLOAT_EQ(s.yy, r.y) << what;
    EXPECT_FLOAT_EQ(s.ww, r.w) << what;
    EXPECT_FLOAT_EQ(s.hh, r.h) << what;
}

} // namespace

TEST(LayoutTest, ABaseLayoutHandsOutItsWholeRegionHoweverOftenItIsAdvanced)
{
    UI::Layout layout(Rect(10, 20, 300, 400));
    for (int i = 0; i < 5; ++i)
        ExpectRect(layout.NextSprite(), {10, 20, 300, 400}, "take " + std::to_string(i));
    // Next skips a cell without returning it; a base layout has only its region, so nothing
    // changes.
    layout.Next();
    ExpectRect(layout.NextSubRect(), {10, 20, 300, 400}, "after Next");
}

TEST(LayoutTest, ASplitGivesItsFirstPartAndThenTheRestForEveryLaterCell)
{
    struct Case
    {
        float fraction;
        bool sideBySide;
        Box first, rest;
    };
    // The fraction belongs to the first part: 0.9 of the height 200 is 180, which leaves 20
    // starting at y 180. Side by side it is taken from the width, so 0.25 of 100 gives 25 and
    // leaves 75.
    const Case cases[] = {
        {0.9f, false, {0, 0, 100, 180}, {0, 180, 100, 20}},
        {0.25f, true, {0, 0, 25, 200}, {25, 0, 75, 200}},
        {0.5f, false, {0, 0, 100, 100}, {0, 100, 100, 100}},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::to_string(c.fraction) + (c.sideBySide ? " side by side" : " top and bottom");
        UI::Layout whole(Rect(0, 0, 100, 200));
        UI::SplitLayout split = whole.Split(c.fraction, c.sideBySide);
        ExpectRect(split.NextSprite(), c.first, what + " first");
        ExpectRect(split.NextSprite(), c.rest, what + " second");
        // A third take stays on the second part instead of moving beyond the region.
        ExpectRect(split.NextSprite(), c.rest, what + " third");
    }
}

TEST(LayoutTest, ARowMajorGridWalksAlongRowsAndItsThirteenthCellLiesBelowTheRegion)
{
    UI::Layout whole(Rect(0, 0, 300, 400));
    // Three columns and four rows make cells of 100 x 100. Index 7, for example, is column 1 of
    // row 2, at 100, 200.
    UI::GridLayout grid = whole.Grid(3, 4, 0.0f, 0.0f, true);
    for (int i = 0; i < 12; ++i)
        ExpectRect(grid.NextSprite(),
                   {100.0f * static_cast<float>(i % 3), 100.0f * static_cast<float>(i / 3), 100, 100},
                   "cell " + std::to_string(i));
    // Index 12 is column 0 of row 4, so y is 400, just under the region; the grid does not start
    // over.
    ExpectRect(grid.NextSprite(), {0, 400, 100, 100}, "thirteenth cell");
}

TEST(LayoutTest, AColumnMajorGridWalksDownEachColumnFirst)
{
    UI::Layout whole(Rect(50, 60, 200, 200));
    UI::GridLayout grid = whole.Grid(2, 2, 0.0f, 0.0f, false);
    // Offsets count from the region's corner at 50, 60. Index 1 goes down to y 160, and index 4
    // opens a third column at x 250, where the region ends.
    const Box expected[] = {
        {50, 60, 100, 100}, {50, 160, 100, 100}, {150, 60, 100, 100}, {150, 160, 100, 100}, {250, 60, 100, 100}};
    const char* names[] = {"top left", "bottom left", "top right", "bottom right", "fifth, right of the region"};
    for (int i = 0; i < 5; ++i)
        ExpectRect(grid.NextSprite(), expected[i], names[i]);
}

TEST(LayoutTest, MarginsAreTakenOffBothSidesOfEachCell)
{
    struct Case
    {
        // Margins are fractions of the cell, taken off at each side: 0.25 of 100 x 50 moves the
        // corner by 25 and 12.5 and leaves 50 x 25.
        float marginX, marginY;
        Box second;
    };
    // Cells of 100 x 50 pixels; the second cell starts at x 100.
    const Case cases[] = {
        {0.0f, 0.0f, {100, 0, 100, 50}},
        {0.1f, 0.0f, {110, 0, 80, 50}},
        {0.25f, 0.25f, {125, 12.5f, 50, 25}},
        {0.5f, 0.5f, {150, 25, 0, 0}}, // nothing left: the Sprite rule keeps a width of 0 at 0
    };
    for (const Case& c : cases)
    {
        UI::Layout whole(Rect(0, 0, 200, 100));
        UI::GridLayout grid = whole.Grid(2, 2, c.marginX, c.marginY, true);
        // The second cell is checked because its x is not 0, which shows that the margin is added
        // to the cell's own place.
        grid.Next();
        ExpectRect(grid.NextSprite(), c.second, "margins " + std::to_string(c.marginX));
    }
}

TEST(LayoutTest, ColumnAndRowLayoutsNeverWrap)
{
    UI::Layout whole(Rect(0, 0, 300, 90));
    // Columns are 100 wide and keep the full height of 90. The fourth and fifth start at x 300 and
    // 400, outside the region.
    UI::ColumnLayout columns = whole.Columns(3, 0.0f, 0.0f);
    for (int i = 0; i < 5; ++i)
        ExpectRect(columns.NextSprite(), {100.0f * static_cast<float>(i), 0, 100, 90}, "column " + std::to_string(i));

    UI::Layout tall(Rect(0, 0, 90, 300));
    UI::RowLayout rows = tall.Rows(3, 0.0f, 0.0f);
    for (int i = 0; i < 5; ++i)
        ExpectRect(rows.NextSprite(), {0, 100.0f * static_cast<float>(i), 90, 100}, "row " + std::to_string(i));
}

TEST(LayoutTest, ResetHandsOutTheFirstCellAgain)
{
    UI::Layout whole(Rect(0, 0, 100, 200));
    UI::SplitLayout split = whole.Split(0.9f, false);
    // Two takes leave the split on its rest part, so without the reset the next take would give
    // the lower 20 pixels.
    split.NextSprite();
    split.NextSprite();
    split.Reset();
    ExpectRect(split.NextSprite(), {0, 0, 100, 180}, "split");

    // The layout the grid is taken from is a temporary that dies with this statement, so the grid
    // has to work without it.
    UI::GridLayout grid = UI::Layout(Rect(0, 0, 300, 400)).Grid(3, 4, 0.0f, 0.0f, true);
    for (int i = 0; i < 7; ++i)
        grid.Next();
    grid.Reset();
    ExpectRect(grid.NextSprite(), {0, 0, 100, 100}, "grid");

    UI::ColumnLayout columns = UI::Layout(Rect(0, 0, 300, 100)).Columns(3, 0.0f, 0.0f);
    columns.Next();
    columns.Reset();
    ExpectRect(columns.NextSprite(), {0, 0, 100, 100}, "columns");
}

TEST(LayoutTest, EveryTakeAdvancesItsLayoutByExactlyOneCell)
{
    using Take = std::function<void(UI::Layout&)>;
    // The results are dropped, since only the step of the layout counts. Each call goes through a
    // base reference and still has to advance the grid behind it.
    const std::vector<std::pair<std::string, Take>> takes = {
        {"Split", [](UI::Layout& l) { l.Split(0.5f, true); }},
        {"Grid", [](UI::Layout& l) { l.Grid(2, 2, 0.1f, 0.1f, true); }},
        {"Columns", [](UI::Layout& l) { l.Columns(3, 0.0f, 0.0f); }},
        {"Rows", [](UI::Layout& l) { l.Rows(3, 0.0f, 0.0f); }},
        {"Sub", [](UI::Layout& l) { l.Sub(); }},
        {"SubFitted", [](UI::Layout& l) { l.SubFitted(1.0f); }},
        {"NextSprite", [](UI::Layout& l) { l.NextSprite(); }},
        {"NextSubRect", [](UI::Layout& l) { l.NextSubRect(); }},
    };
    for (const auto& [name, take] : takes)
    {
        // A fresh grid for each take, with four cells of 100 x 100 in one row. Two takes use up x
        // 0 and 100, so the next cell must be at 200; a take that did not advance would leave it
        // at 0.
        UI::GridLayout grid(Rect(0, 0, 400, 100), 4, 1, 0.0f, 0.0f, true);
        take(grid);
        take(grid);
        ExpectRect(grid.NextSprite(), {200, 0, 100, 100}, name);
    }
}

TEST(LayoutTest, FinerLayoutsCoverTheCellTheyWereTakenFrom)
{
    SecretTexture texture;
    // Kind, colour and texture are set to values other than the defaults, so the checks below can
    // tell what is passed on to the cells.
    Sprite region = Rect(0, 0, 400, 200);
    region.kind = 4;
    region.color = CanvasColor{1, 2, 3, 4};
    region.texture = &texture;
    UI::Layout whole(region);

    // A grid keeps the region's kind and colour, never its texture.
    UI::GridLayout grid = whole.Grid(2, 1, 0.0f, 0.0f, true);
    // This uses up the first cell, so the split below gets the second one, at x 200.
    const Sprite cell = grid.NextSubRect();
    ExpectRect(cell, {0, 0, 200, 200}, "grid cell");
    EXPECT_EQ(cell.kind, 4);
    EXPECT_EQ(cell.color.a, 4);
    EXPECT_EQ(cell.texture, nullptr);

    // A split of the second grid cell, and a grid of its second part.
    UI::SplitLayout split = grid.Split(0.25f, true);
    ExpectRect(split.NextSprite(), {200, 0, 50, 200}, "split of the second grid cell");
    // The split's first part is already taken, so the grid divides the rest, 150 x 200 at x 250,
    // into two rows of 100.
    UI::GridLayout inner = split.Grid(1, 2, 0.0f, 0.0f, true);
    ExpectRect(inner.NextSprite(), {250, 0, 150, 100}, "grid inside the split");
    // A split is a plain sprite: kind 0, colour 0.
    EXPECT_EQ(split.GetRegion().kind, 0);
    EXPECT_EQ(split.GetRegion().color.a, 0);

    // A fitted sub layout is centred in its cell.
    UI::Layout fitted = UI::Layout(region).Split(0.5f, true).SubFitted(1.0f);
    ExpectRect(fitted.GetRegion(), {0, 0, 200, 200}, "fitted, already square");
    // Aspect 1 in a cell of 400 x 200 keeps the height and narrows the width to 200; the 200 left
    // over are shared, so x is 100.
    UI::Layout wide = UI::Layout(region).SubFitted(1.0f);
    ExpectRect(wide.GetRegion(), {100, 0, 200, 200}, "fitted into a wide cell");
    // An aspect of 0 means no fitting, and the sub layout keeps the whole cell.
    UI::Layout unchanged = UI::Layout(region).SubFitted(0.0f);
    ExpectRect(unchanged.GetRegion(), {0, 0, 400, 200}, "aspect 0");
}
