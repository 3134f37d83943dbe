#pragma once

#include "framework/SlotMachineSelector.h"

// The option reel of the note modules' panels (chromatic module, note and
// bass filters): one visible option, drawn in font 1 on one line, the centred
// option in the style's label grey and its neighbours 0.1 darker; the flat
// style keeps the standard drawing. Render thread only, like every selector.
class NoteOptionSelector : public OndrelModule::SlotMachineSelector
{
public:
    void DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style) override;
};
