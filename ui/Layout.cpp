/*
 * Builds every finer layout and every finished sprite on one private step, Take, which places the
 * current cell in the region and moves on. Take calls the virtual GetCell and Next, so a derived
 * layout decides only how its cells are walked and inherits all the takes.
 */
#include "ui/Layout.h"

#include "ui/ColumnLayout.h"
#include "ui/GridLayout.h"
#include "ui/RowLayout.h"
#include "ui/SplitLayout.h"

namespace UI
{
Layout::Layout(const Sprite& r) : region(r)
{
}

Sprite Layout::Take(bool subRect)
{
    // Read before Next, or the first cell would be skipped.
    const Cell cell = GetCell();
    const Sprite taken =
        subRect ? region.SubRect(cell.x, cell.y, cell.w, cell.h) : Sprite(region, cell.x, cell.y, cell.w, cell.h);
    Next();
    return taken;
}

SplitLayout Layout::Split(float fraction, bool sideBySide)
{
    return SplitLayout(Take(false), fraction, sideBySide);
}

GridLayout Layout::Grid(int columns, int rows, float marginX, float marginY, bool rowMajor)
{
    return GridLayout(Take(true), columns, rows, marginX, marginY, rowMajor);
}

ColumnLayout Layout::Columns(int n, float marginX, float marginY)
{
    return ColumnLayout(Take(true), n, marginX, marginY);
}

RowLayout Layout::Rows(int n, float marginX, float marginY)
{
    return RowLayout(Take(true), n, marginX, marginY);
}

Layout Layout::Sub()
{
    return Layout(Take(false));
}

Layout Layout::SubFitted(float aspect)
{
    const Sprite cell = Take(false);
    return Layout(aspect != 0.0f ? cell.FitAspect(aspect) : cell);
}

Sprite Layout::NextSprite()
{
    return Take(false);
}

Sprite Layout::NextSubRect()
{
    return Take(true);
}
} // namespace UI
