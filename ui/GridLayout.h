#pragma once

#include "ui/Layout.h"

#include <cstdint>

namespace UI
{
// columns x rows equal cells. The margins are fractions of one cell taken off
// both of its sides, so a margin of 0.1 leaves the middle 80 % of the cell.
// Row-major walks along a row and then wraps to the next row; column-major
// walks down a column and then wraps to the next column. Nothing stops the
// walk after the last cell: the index that does not wrap keeps growing and
// the cells after the last lie outside the region (below it row-major, right
// of it column-major).
//
// Threads: the render thread, as every layout.
class GridLayout : public Layout
{
public:
    GridLayout(const Sprite& region, int32_t columns, int32_t rows, float marginX, float marginY, bool rowMajor);

    void Next() override;
    Cell GetCell() const override;
    void Reset() override;

protected:
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t column = 0;
    int32_t row = 0;
    float marginX = 0.0f;
    float marginY = 0.0f;
    bool rowMajor = true;
};
} // namespace UI
