/*
 * Draws one reel option as centred text whose grey depends on whether `ItemRect` reports it as the
 * middle one, unless the flat style hands over to the base class.
 */
#include "modules/midi/NoteOptionSelector.h"

void NoteOptionSelector::DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style)
{
    if (style.flat != 0)
    {
        OndrelModule::SlotMachineSelector::DrawItem(i, y, texture, style);
        return;
    }
    bool middle = false;
    const Texture::Rect r = ItemRect(i, y, middle);
    const float grey = middle ? style.labelColor : style.labelColor - 0.1f;
    texture.DrawText(GetItemName(i), r, grey, 1, 1);
}
