#pragma once

#include "ui/ChainLayout.h"

// The rack in two rows: in every group the first panel goes to the upper row
// and all others to the lower one, unless the first panel is the "Mixer",
// which keeps its whole group in the upper row. The row index never changes.
// The side column, the colours, the switched-off "Chain" groups and the
// module views are those of ChainLayout; the panel after the mixer carries
// the slot column.
//
// Threads: the render thread, as every layout.
class TwoRowsLayout : public ChainLayout
{
public:
    explicit TwoRowsLayout(ModuleAPI& parent);

    void Measure(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth) override;
    bool Arrange(const RouteNode& node, Cursors& cursors, const Pass& pass, bool gap, int depth) override;

private:
    // Whether the module just placed is the mixer: a mixer keeps the group up
    // (answers true and marks it seen), anything else ends the upper row.
    bool IsMixer(int32_t moduleId);

    uint8_t mixerSeen = 0;
};
