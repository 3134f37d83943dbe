#pragma once

#include "ui/GridLayout.h"

namespace UI
{
// n columns of one row, left to right. It never wraps: after the n-th column
// the cells go on to the right, outside the region.
//
// Threads: the render thread, as every layout.
class ColumnLayout : public GridLayout
{
public:
    ColumnLayout(const Sprite& region, int32_t n, float marginX, float marginY)
        : GridLayout(region, n, 1, marginX, marginY, true)
    {
    }

    void Next() override { ++column; }
};
} // namespace UI
