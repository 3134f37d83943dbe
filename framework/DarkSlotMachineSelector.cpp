/*
 * Draws one row of the reel, handing flat styles to the base and otherwise setting the text
 * brightness by whether ItemRect reports the middle row.
 */
#include "framework/DarkSlotMachineSelector.h"

#include "core/Texture.h"

void OndrelModule::DarkSlotMachineSelector::DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style)
{
    if (style.flat != 0)
    {
        SlotMachineSelector::DrawItem(i, y, texture, style);
        return;
    }
    bool middle = false;
    const Texture::Rect r = ItemRect(i, y, middle);
    texture.DrawText(GetItemName(i), r, middle ? style.labelColor : style.labelColor - 0.1f, 3, 1);
}
