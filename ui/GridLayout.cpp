/*
 * Walks equal cells with a column and a row index: Next moves them, GetCell turns them into
 * fractions of the region.
 */
#include "ui/GridLayout.h"

namespace UI
{
GridLayout::GridLayout(const Sprite& r, int32_t c, int32_t n, float mx, float my, bool byRow)
    : Layout(r), columns(c), rows(n), marginX(mx), marginY(my), rowMajor(byRow)
{
}

void GridLayout::Next()
{
    if (rowMajor)
    {
        if (++column >= columns)
        {
            column = 0;
            ++row;
        }
    }
    else if (++row >= rows)
    {
        row = 0;
        ++column;
    }
}

Layout::Cell GridLayout::GetCell() const
{
    const float c = static_cast<float>(columns);
    const float r = static_cast<float>(rows);
    Cell cell;
    // Neither count may be 0. With 4 columns and a margin of 0.1, column 1 starts at 0.25 + 0.025
    // = 0.275 and is 0.2 wide.
    cell.x = static_cast<float>(column) / c + marginX / c;
    cell.y = static_cast<float>(row) / r + marginY / r;
    cell.w = (1.0f - 2.0f * marginX) / c;
    cell.h = (1.0f - 2.0f * marginY) / r;
    return cell;
}

void GridLayout::Reset()
{
    column = 0;
    row = 0;
}
} // namespace UI
