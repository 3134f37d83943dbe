#pragma once

#include "framework/Scroller.h"
#include "framework/View.h"

#include <cstdint>

class Texture;

// A page of items in one to three columns: each column scrolls on its own
// (drag, wheel, glide), shows the row under the pointer and the focus row,
// and a click on an item picks it (SelectItem). Keys move the focus: up,
// down, page up and down (12 rows per rack row), home, end, left and right
// between columns, Enter picks the focus item, a letter asks FindItemByKey.
// A one-column list sits on the left (or on the right, side flag) and closes
// on a click beside it.
//
// Subclasses count the items of a column (GetItemCount), draw one item into a
// texture (DrawItem), act on a pick (SelectItem: false closes the list) and
// fill the next column for the focused entry (FocusItem); they call
// ResetItemTextures when their items change. Each column keeps one texture
// per visible row and draws an item only when it comes into view.
//
// A page holds 12 rows per rack row of the current patch (1 to 3 rows, read
// from the API at construction). Keep the order of the virtual operations.
//
// Threads: the render thread, as View.
class ListView : public View
{
public:
    static constexpr int kColumns = 3;
    static constexpr int kSlots = 100;

    struct ColumnState
    {
        ColumnState();

        bool filled = false;                // set up on the column's first draw
        int32_t slotItem[kSlots];           // the item each texture shows; -1 none
        Texture* spareTextures[3] = {};     // made at set-up for subclasses
        Texture* itemTextures[kSlots] = {}; // rowsPerColumn + 2 of them are made
        OndrelModule::Scroller scroller;    // position in items; no nudging, no snapping
        float drawnPosition = 0.0f;         // the position at the last draw
        int32_t slotCount = 0;              // rowsPerColumn + 2
    };

    // columns: 1 to 3. side: a one-column list on the right.
    ListView(ModuleAPI& parent, int columns, bool side);
    ~ListView() override = default;

    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;

    // 15: true (and the colour) to draw the item in a colour of its own.
    virtual bool GetItemColour(int item, CanvasColor& colour) { return false; }
    // 16: draws item of column into the cleared texture.
    virtual bool DrawItem(Texture& texture, int item, int column) = 0;
    // 17: the item was picked; x is the pointer's place across the row (0
    // left, 1 right; 0 from the Enter key). False closes the list.
    virtual bool SelectItem(int item, int column, float x) = 0;
    // 18: the keyboard focus moved there (item -1 for an empty column).
    virtual bool FocusItem(int item, int column) { return true; }
    // 19: draws column c into its rectangle and handles its pointer; false
    // closes the list.
    virtual bool DrawColumn(const Sprite& column, MouseState& mouse, ColumnState& state, int c);
    // 20
    virtual int GetItemCount(int column) = 0;
    // 21: the item to focus for a typed capital letter, or -1.
    virtual int FindItemByKey(int column, int startItem, int keyCode) { return -1; }

    // Moves the focus to item (limited to the focus column) and scrolls it
    // into the middle row when the column's limits allow.
    void ScrollToItem(int item);
    // Every visible item is drawn again in the next frame.
    void ResetItemTextures();
    // Clears the slot's texture and draws item into it.
    void RenderItem(ColumnState& state, int slot, int item, int column);
    // The first-draw set-up of a column: limits, start position (focus in the
    // middle row when the limits allow) and the item textures.
    void SetUpColumn(ColumnState& state, int itemCount, int rows, int focus, ModuleAPI& api);

    // The page limits of a column of n items on rows rows: one that fits
    // stands still between a third of the way down and three rows above the
    // bottom; a longer one scrolls between those two places.
    static void ColumnLimits(int n, int rows, double& low, double& high);

    int32_t GetRowsPerColumn() const { return rowsPerColumn; }
    int32_t GetFocusItem() const { return focusItem; }
    int32_t GetFocusColumn() const { return focusColumn; }
    ColumnState& GetColumnState(int c) { return columns[c]; }

protected:
    Texture* hoverTexture = nullptr;
    Texture* backdropTexture = nullptr;
    Texture* focusTexture = nullptr;
    ColumnState columns[kColumns];
    int32_t columnCount = 1;
    bool side = false;
    int32_t rowsPerColumn = 24;
    int32_t focusItem = -1;
    int32_t focusColumn = 0;

private:
    // 12 rows per rack row, the rack's rows limited to 1..3.
    int RowsFromRack();
    // The focus item for item in the focus column: the last item when beyond
    // it, else at least 0 (-1 for an empty column).
    int LimitToFocusColumn(int item);
    void CentreFocus();
    void MoveFocusColumn(int to);
    void FillBackdrop();

    Texture* shadeTexture = nullptr; // handed to the column rectangles, never drawn
    bool shadeFilled = false;
};
