#pragma once

#include "core/Sprite.h"

namespace UI
{
class SplitLayout;
class GridLayout;
class ColumnLayout;
class RowLayout;

// Hands out the cells of a region one after another. A view starts with a
// layout over its whole region and takes from it either a finer layout or a
// finished Sprite; every take consumes the current cell and moves the layout
// on by exactly one. Cells are fractions of the region (x, y, width, height)
// and become pixels through the Sprite rules: x = region x + cell x * region
// width, a width above 0 is that fraction of the region's width, below 0 its
// magnitude in pixels, 0 gives 0; heights alike.
//
// This base hands out the whole region as every cell. Layouts are plain values:
// the texture inside the region is borrowed, and a layout is built on the
// stack, copied and dropped without clean-up.
//
// Threads: the render thread; layouts are local values of one draw call.
class Layout
{
public:
    // A cell in fractions of the region.
    struct Cell
    {
        float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    };

    explicit Layout(const Sprite& region);
    Layout(const Layout&) = default;
    Layout& operator=(const Layout&) = default;
    virtual ~Layout() = default;

    // Moves to the next cell.
    virtual void Next() {}
    // The current cell.
    virtual Cell GetCell() const { return Cell{}; }
    // Back to the first cell.
    virtual void Reset() {}

    // The takes. Each turns the current cell into pixels, builds its result
    // over them and advances this layout by one cell.
    //
    // Two cells: the first is `fraction` of the region (left, or top when not
    // side by side), every later one the rest. Region without texture, kind 0,
    // colour 0.
    SplitLayout Split(float fraction, bool sideBySide);
    // columns x rows cells, each with the margins (fractions of one cell) taken
    // off both sides; row-major walks along a row first. The region keeps the
    // kind and colour of this layout's region, without its texture.
    GridLayout Grid(int columns, int rows, float marginX, float marginY, bool rowMajor);
    // n columns of one row, moving right without end.
    ColumnLayout Columns(int n, float marginX, float marginY);
    // n rows of one column, moving down without end.
    RowLayout Rows(int n, float marginX, float marginY);
    // The cell as a layout of its own (kind 0, no texture, colour 0).
    Layout Sub();
    // The same, fitted to width / height = aspect (0 leaves it unchanged).
    Layout SubFitted(float aspect);
    // The cell (kind 0, no texture, colour 0).
    Sprite NextSprite();
    // The cell with this layout's region's kind and colour, no texture.
    Sprite NextSubRect();

    const Sprite& GetRegion() const { return region; }

protected:
    Sprite region;

private:
    // The current cell in pixels: as a fresh Sprite, or (subRect) keeping the
    // region's kind and colour. Then moves on.
    Sprite Take(bool subRect);
};
} // namespace UI
