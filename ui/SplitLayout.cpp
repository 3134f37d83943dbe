/*
 * Turns a cell index into region fractions; Next advances one index and the other stays 0.
 */
#include "ui/SplitLayout.h"

namespace UI
{
SplitLayout::SplitLayout(const Sprite& r, float f, bool side) : Layout(r), fraction(f), sideBySide(side)
{
}

void SplitLayout::Next()
{
    if (sideBySide)
        ++column;
    else
        ++row;
}

Layout::Cell SplitLayout::GetCell() const
{
    Cell cell;
    // Side by side with fraction 0.3, column 0 spans 0 to 0.3 and column 1 spans 0.3 to 1.
    cell.x = column != 0 ? fraction : 0.0f;
    cell.y = row != 0 ? fraction : 0.0f;
    if (sideBySide)
    {
        cell.w = column == 0 ? fraction : 1.0f - fraction;
        cell.h = 1.0f;
    }
    else
    {
        cell.w = 1.0f;
        cell.h = row == 0 ? fraction : 1.0f - fraction;
    }
    return cell;
}

void SplitLayout::Reset()
{
    column = 0;
    row = 0;
}
} // namespace UI
