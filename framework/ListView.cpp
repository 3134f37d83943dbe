/*
 * Draws a scrolling list of one or more columns and handles its keys and clicks. _Draw works
 * through the keys first, so focus and scroll positions are settled before DrawColumn lays out the
 * rows; a false result asks for the view to be closed. A scroller's position is the row on which
 * item 0 lies, so item i appears at row i + position, and limits, focus moves and slot reuse all
 * rest on that. Items are rendered into textures when they take a slot, so changed items show only
 * after ResetItemTextures.
 */
#include "framework/ListView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cmath>

ListView::ColumnState::ColumnState()
{
    // -1 marks a slot without an item; DrawColumn fills such slots before it takes one from
    // another item.
    std::fill(std::begin(slotItem), std::end(slotItem), -1);
    scroller.nudgeUponClick = false;
}

ListView::ListView(ModuleAPI& parent, int columnsWanted, bool sideFlag)
    : View(parent, 1), columnCount(std::clamp(columnsWanted, 1, kColumns)), side(sideFlag)
{
    // Hover and focus are single translucent sheets drawn over whichever row needs them, so they
    // are filled once here. Backdrop and shade get their content in the first _Draw.
    hoverTexture = api->CreateTexture(1);
    backdropTexture = api->CreateTexture(1);
    focusTexture = api->CreateTexture(1);
    shadeTexture = api->CreateTexture(1);
    if (hoverTexture != nullptr)
        hoverTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0x60ffffff));
    if (focusTexture != nullptr)
        focusTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xa0ffffff));
    rowsPerColumn = RowsFromRack();
}

int ListView::RowsFromRack()
{
    return 12 * std::clamp(api->GetRackRows(), 1, 3);
}

// Sets the range of the scroll position. With 12 rows and 30 items it runs from -21, where the
// last item lies on row 8, to 4, where the first item lies on row 4. With 3 items d = 6 exceeds e
// = 4, so both limits become 5 and the short list can't scroll.
void ListView::ColumnLimits(int n, int rows, double& low, double& high)
{
    const int d = rows - n - 3;
    const int e = rows / 3;
    if (d > e)
        low = high = (d + e) / 2;
    else
    {
        low = d;
        high = e;
    }
}

void ListView::SetUpColumn(ColumnState& state, int itemCount, int rows, int focus, ModuleAPI& owner)
{
    OndrelModule::Scroller& s = state.scroller;
    state.filled = true;
    s.numVisibleItems = rows;
    ColumnLimits(itemCount, rows, s.low, s.high);
    s.position = std::min(s.high, std::max(s.low, static_cast<double>(rows / 2 - focus)));
    s.lastYield = s.position;
    s.speed = 0.0;
    s.snap = false;
    // Up to rows + 1 items can show at once while the list rests between two rows, so rows + 2
    // slots leave one over unless kSlots is the smaller.
    state.slotCount = std::min(rows + 2, kSlots);
    for (int i = 0; i < std::max(1, state.slotCount); ++i)
        if (state.itemTextures[i] == nullptr)
            state.itemTextures[i] = owner.CreateTexture(1);
    for (Texture*& spare : state.spareTextures)
        if (spare == nullptr)
            spare = owner.CreateTexture(1);
}

void ListView::RenderItem(ColumnState& state, int slot, int item, int column)
{
    Texture* texture = state.itemTextures[slot];
    if (texture == nullptr)
        return; // the view's texture pool is used up: the row stays blank
    // The slot's texture may still show the item that held it before.
    texture->Clear();
    texture->GetLayer(0)->changed = 1;
    DrawItem(*texture, item, column);
}

// Keeps the textures and only forgets what they show, so the next DrawColumn finds no match and
// renders each visible item again.
void ListView::ResetItemTextures()
{
    for (ColumnState& state : columns)
        std::fill(std::begin(state.slotItem), std::end(state.slotItem), -1);
}

bool ListView::DrawColumn(const Sprite& column, MouseState& mouse, ColumnState& state, int c)
{
    const int n = GetItemCount(c);
    const int rows = rowsPerColumn;
    if (!state.filled)
        SetUpColumn(state, n, rows, focusItem, *api);

    OndrelModule::Scroller& s = state.scroller;
    // Worked out anew on each draw because the item count may have changed; a position now outside
    // the range is pulled back in.
    ColumnLimits(n, rows, s.low, s.high);
    if (s.position < s.low || s.position > s.high)
        s.position = std::clamp(s.position, s.low, s.high);

    // Works on a copy, so clearing the movement for a column the pointer isn't over leaves the
    // caller's mouse state intact for the other columns.
    MouseState local = mouse;
    if (!mouse.Over(column))
    {
        local.wy = 0.0f;
        local.ddy = 0;
    }
    const double p = s.Drag(local, true, column, true);

    const bool click = mouse.mute == 0 && mouse.clicked > 0;
    bool keepOpen = true;
    bool focusDrawn = false;
    // With 12 rows and p = -3.2, items 3 to 15 are drawn, the first at row -0.2 and the last at
    // row 11.8. An empty column gives an empty range.
    const int first = std::max(0, static_cast<int>(-p));
    const int end = std::min(n, static_cast<int>(rows - p) + 1);
    for (int i = first; i < end; ++i)
    {
        const Sprite row(column, 0.0f, static_cast<float>((i + p) / rows), 1.0f, 1.0f / static_cast<float>(rows));

        int slot = -1;
        for (int k = 0; k < state.slotCount && slot < 0; ++k)
            if (state.slotItem[k] == i)
                slot = k;
        if (slot < 0)
        {
            for (int k = 0; k < state.slotCount && slot < 0; ++k)
                if (state.slotItem[k] == -1)
                    slot = k;
            if (slot < 0)
            {
                // Reuse the texture of the item farthest from the middle row.
                const int shift = static_cast<int>(std::floor(p + 0.5));
                // With 12 rows and p = -3.2, shift is -3: item 2 lies on row -1 at distance 7 from
                // row 6, item 15 at distance 6, so item 2 loses its texture first.
                int farthest = -1;
                for (int k = 0; k < state.slotCount; ++k)
                {
                    const int distance = std::abs(rows / 2 - (state.slotItem[k] + shift));
                    if (distance > farthest)
                    {
                        farthest = distance;
                        slot = k;
                    }
                }
            }
            if (slot < 0)
                continue; // no slots at all
            state.slotItem[slot] = i;
            RenderItem(state, slot, i, c);
        }

        CanvasColor colour = Color(0xff000000);
        if (GetItemColour(i, colour))
            api->SetColour(colour);

        if (mouse.DragOver(row))
        {
            api->DrawSprite(row, hoverTexture, 0.0f, 0.0f);
            if (click)
            {
                // The focus moves before SelectItem runs and before the focus test below, so the
                // clicked row is highlighted in this same pass. A false result doesn't end the
                // loop; the remaining rows are still drawn.
                focusColumn = c;
                focusItem = i;
                const float x = row.PointerToRelative(mouse, true).x;
                if (!SelectItem(i, c, x))
                    keepOpen = false;
            }
        }

        api->DrawSprite(row, state.itemTextures[slot], 0.0f, 0.0f);

        if (i == focusItem && c == focusColumn)
        {
            api->DrawSprite(row, focusTexture, 0.0f, 0.0f);
            focusDrawn = true;
        }
    }
    state.drawnPosition = static_cast<float>(p);

    if (!keepOpen)
        return false;
    // A click on a row has just moved the focus there, so focusDrawn is true and this test lets it
    // pass.
    if (click && mouse.Over(column) && !focusDrawn)
        return false; // a click on the empty part of a column without the focus
    return true;
}

// For an item of 0 or more in an empty column the result is -1, which the Enter key checks for.
int ListView::LimitToFocusColumn(int item)
{
    const int count = GetItemCount(focusColumn);
    return item >= count ? count - 1 : std::max(0, item);
}

// Puts the focused item on the middle row as far as the limits allow: with 12 rows and 30 items,
// item 20 gives 6 - 20 = -14, while item 0 gives 6 and is held at 4. Zeroing the speed stops a
// scroll still in motion.
void ListView::CentreFocus()
{
    OndrelModule::Scroller& s = columns[focusColumn].scroller;
    s.position = std::min(s.high, std::max(s.low, static_cast<double>(rowsPerColumn / 2 - focusItem)));
    s.lastYield = s.position;
    s.speed = 0.0;
}

void ListView::ScrollToItem(int item)
{
    focusItem = LimitToFocusColumn(item);
    CentreFocus();
    FocusItem(focusItem, focusColumn);
}

void ListView::MoveFocusColumn(int to)
{
    if (to >= 0 && to < columnCount && to != focusColumn && GetItemCount(to) > 0)
    {
        // Keeps the focus on the same screen row: item 5 at position 1 lies on row 6, and in a
        // column at position -3 that row holds item 5 + 4 = 9. An empty column is never entered.
        const double shift = columns[focusColumn].scroller.position - columns[to].scroller.position;
        focusColumn = to;
        focusItem = LimitToFocusColumn(static_cast<int>(focusItem + shift));
    }
    FocusItem(focusItem, focusColumn);
}

void ListView::FillBackdrop()
{
    backdropTexture->SetReduction(8, 8); // a gradient needs no more than an 8 x 8 grid
    GradientSpec g;
    g.stops = 2;
    // Several columns get a radial gradient, half transparent at the centre and opaque outwards.
    // One column gets a horizontal one that is opaque on the list's own side and fades out across
    // the rest.
    if (columnCount > 1)
    {
        g.x1 = 0.5f;
        g.y1 = 0.5f;
        g.x2 = 1.0f;
        g.y2 = 0.5f;
        g.radial = 1;
        g.colours[0] = Color(0x80000000);
        g.colours[1] = Color(0xff000000);
    }
    else
    {
        g.x1 = 0.0f;
        g.y1 = 0.5f;
        g.x2 = 1.0f;
        g.y2 = 0.5f;
        g.radial = 0;
        g.colours[0] = side ? Color(0x00000000) : Color(0xff000000);
        g.colours[1] = side ? Color(0xff000000) : Color(0x00000000);
    }
    g.positions[0] = 0;
    g.positions[1] = 100;
    DrawList& layer = *backdropTexture->GetLayer(0);
    layer.SetGradient(g);
    layer.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    layer.placeholder = 0;
}

bool ListView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys)
{
    for (const Keys::KeyPress& key : keys.keys)
    {
        const int32_t code = key.keyCode;
        if (key.modifiers == 0)
        {
            if (code == kKeyEscape)
                continue; // View::Draw closes the view
            // Returns at once, so later keys of this frame are dropped and nothing is drawn.
            // Without a focused item the view just stays open.
            if (code == kKeyEnter)
                return focusItem < 0 ? true : SelectItem(focusItem, focusColumn, 0.0f);
            if (code == kKeyUp || code == kKeyDown)
            {
                ScrollToItem(focusItem + (code == kKeyUp ? -1 : 1));
                continue;
            }
            if (code == kKeyPageUp || code == kKeyPageDown)
            {
                const int page = RowsFromRack();
                ScrollToItem(focusItem + (code == kKeyPageUp ? -page : page));
                continue;
            }
            if (code == kKeyHome)
            {
                ScrollToItem(0);
                continue;
            }
            if (code == kKeyEnd)
            {
                ScrollToItem(GetItemCount(focusColumn) - 1);
                continue;
            }
            if (code == kKeyLeft || code == kKeyRight)
            {
                MoveFocusColumn(focusColumn + (code == kKeyLeft ? -1 : 1));
                continue;
            }
        }
        if (code >= 'A' && code <= 'Z')
        {
            // The search starts from the current focus. Even without a match the list scrolls back
            // to the focused item.
            const int k = FindItemByKey(focusColumn, focusItem, code);
            if (k >= 0)
            {
                focusItem = k;
                FocusItem(k, focusColumn);
            }
            CentreFocus();
        }
    }

    SetColour(ColorGrey(0.25f));

    if (mouse.mute == 0 && mouse.clicked > 0 && columnCount == 1)
    {
        const float x = layout.PointerToRelative(mouse, false).x;
        // The list covers x from 0.67 to 1 or from 0 to 0.33, so a strip of 0.01 beside it doesn't
        // count as outside.
        if (side ? x < 0.66f : x >= 0.34f)
            return false; // a click beside a one-column list
    }

    api->AddCircle(0.5f, -0.01f, 0.5f, 0.5f);

    if (shadeTexture != nullptr && !shadeFilled)
    {
        shadeTexture->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xa0000000));
        shadeFilled = true;
    }
    if (backdropTexture != nullptr && backdropTexture->IsEmpty())
        FillBackdrop();
    api->DrawSprite(layout, backdropTexture, 0.0f, 0.0f);

    bool open = true;
    if (columnCount > 1)
    {
        // DrawColumn stands before && open, so short-circuiting can't skip a column after another
        // has asked to close.
        open = DrawColumn(Sprite(layout, shadeTexture, 1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f), mouse, columns[1], 1) &&
               open;
        open = DrawColumn(Sprite(layout, shadeTexture, 0.0f, 0.0f, 1.0f / 3.0f, 1.0f), mouse, columns[0], 0) && open;
        if (columnCount > 2)
            open =
                DrawColumn(Sprite(layout, shadeTexture, 2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f), mouse, columns[2], 2) &&
                open;
    }
    else
    {
        open = DrawColumn(Sprite(layout, shadeTexture, side ? 0.67f : 0.0f, 0.0f, 0.33f, 1.0f), mouse, columns[0], 0) &&
               open;
    }
    return open;
}
