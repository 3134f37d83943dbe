#pragma once

#include "framework/SlotMachineSelector.h"

// The reel in the dark look: with a style that is not flat its options are
// drawn in the style's second grey (the middle row) and that grey less 0.1
// (the others), always in font 1; with a flat style it draws like the base.
// Threads and use as OndrelModule::SlotMachineSelector.
class OndrelModule::DarkSlotMachineSelector : public OndrelModule::SlotMachineSelector
{
public:
    void DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style) override;
};
