#pragma once

#include "ui/GridLayout.h"

namespace UI
{
// n rows of one column, top to bottom. It never wraps: after the n-th row the
// cells go on downwards, outside the region.
//
// Threads: the render thread, as every layout.
class RowLayout : public GridLayout
{
public:
    RowLayout(const Sprite& region, int32_t n, float marginX, float marginY)
        : GridLayout(region, 1, n, marginX, marginY, false)
    {
    }

    void Next() override { ++row; }
};
} // namespace UI
