/*
 * Paints a reel of options into a texture and turns clicks and drags over it into a chosen option.
 * The reel's state is one offset in rows: option i stands in row i + offset, so option s is in the
 * middle at numVisibleItems / 2 - s. DrawSelector offers a click to OnClicked first, then sets up,
 * repaints and draws the reel, and lastly handles the drag and the option it settles on.
 */
#include "framework/SlotMachineSelector.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <cmath>

void OndrelModule::SlotMachineSelector::DrawBackground(Texture& texture, const Canvas2::Style& style)
{
    texture.Clear();
    texture.DrawDisplayPanel(style, false);
}

Texture::Rect OndrelModule::SlotMachineSelector::ItemRect(int i, float y, bool& middle) const
{
    const float rows = static_cast<float>(numVisibleItems > 0 ? numVisibleItems : 1);
    // With 3 rows the middle is row 1: option 4 at offset -3 is in it, and its top is (4 - 3) / 3
    // of the height.
    middle = i + static_cast<int>(std::round(y)) == numVisibleItems / 2;
    return {0.05f, (static_cast<float>(i) + y) / rows, 0.9f, 1.0f / rows};
}

void OndrelModule::SlotMachineSelector::DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style)
{
    bool middle = false;
    const Texture::Rect r = ItemRect(i, y, middle);
    float grey = 0.0f;
    if (style.flat != 0)
        grey = middle ? style.knobTextColor : (style.knobTextColor + style.backgroundColor) * 0.5f;
    else
        grey = middle ? style.labelColor : style.labelColor * 0.5f;
    texture.DrawText(GetItemName(i), r, grey, 3, style.font);
}

float OndrelModule::SlotMachineSelector::Meter(const Sprite& parent, const MouseState& mouse)
{
    return mouse.Over(parent) ? 1.0f : 0.0f;
}

void OndrelModule::SlotMachineSelector::DrawVisibleItems(Texture& texture, const Canvas2::Style& style, float y)
{
    const int n = GetNumItems();
    const int offset = static_cast<int>(std::round(y));
    for (int i = 0; i < n; ++i)
    {
        // The rounded offset decides which options are drawn, but DrawItem gets the unrounded y,
        // so the text can stand between two rows during a drag.
        const int row = i + offset;
        if (row >= 0 && row < scroller.numVisibleItems)
            DrawItem(i, y, texture, style);
    }
}

void OndrelModule::SlotMachineSelector::DrawSelector(ModuleAPI& api, const Sprite& parent, Texture& texture,
                                                     MouseState& mouse, const Canvas2::Style& style, int redraw)
{
    const bool click = mouse.mute == 0 && mouse.clicked > 0 && mouse.Over(parent);
    if (click && OnClicked())
        return;

    const bool jump = redraw >= 0 && redraw != currentlyDrawnIndex;
    if (jump || !initialised)
    {
        const int s = redraw >= 0 ? redraw : SelectedIndex();
        const int n = GetNumItems();
        // Stored even when s is out of range, so the same redraw value does not set the reel up
        // again on the next frame.
        currentlyDrawnIndex = s;
        scroller.numVisibleItems = numVisibleItems;
        if (s >= 0 && s < n)
            scroller.SetPosition(numVisibleItems / 2 - s);
        else
            api.Assert(false); // the owner's option is not one of the list: keep the reel
        // For 3 rows and 5 options the limits are -3 and 1, the offsets that put option 4 and
        // option 0 in the middle row.
        scroller.SetLimits(numVisibleItems - numVisibleItems / 2 - n, numVisibleItems / 2);
        texture.Clear();
        initialised = true;
    }

    if (texture.IsEmpty())
    {
        const float y = static_cast<float>(scroller.GetPosition());
        DrawBackground(texture, style);
        DrawVisibleItems(texture, style, y);
    }

    api.DrawSprite(api.LayoutRect(parent, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f), &texture, 0.0f, Meter(parent, mouse));

    const float y = static_cast<float>(scroller.Drag(mouse, true, parent, false));
    if (scroller.JustMoved())
    {
        DrawBackground(texture, style);
        DrawVisibleItems(texture, style, y);
    }

    if (scroller.hasYield)
    {
        // Cleared before the option is applied, so one settling of the reel calls DoAction once.
        scroller.hasYield = false;
        const int k = static_cast<int>(std::round(scroller.GetPosition()));
        DrawBackground(texture, style);
        DrawVisibleItems(texture, style, static_cast<float>(scroller.GetPosition()));
        const int n = GetNumItems();
        if (n > 0)
        {
            // The inverse of the setup above: 3 rows, 5 options and k = -3 give (1 + 3) % 5 = 4.
            const int selected = (numVisibleItems / 2 - k) % n;
            if (selected >= 0) // the reel's limits keep it so while the option count stands
            {
                DoAction(selected);
                // A later redraw with this same option is then no jump and leaves the reel where
                // it is.
                currentlyDrawnIndex = selected;
            }
        }
    }
}
