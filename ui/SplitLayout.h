#pragma once

#include "ui/Layout.h"

#include <cstdint>

namespace UI
{
// Two cells: the first is `fraction` of the region, left of the rest (side by
// side) or above it; every cell after the first is the rest again.
//
// Threads: the render thread, as every layout.
class SplitLayout : public Layout
{
public:
    SplitLayout(const Sprite& region, float fraction, bool sideBySide);

    void Next() override;
    Cell GetCell() const override;
    void Reset() override;

private:
    float fraction = 0.5f;
    bool sideBySide = false;
    int32_t column = 0;
    int32_t row = 0;
};
} // namespace UI
