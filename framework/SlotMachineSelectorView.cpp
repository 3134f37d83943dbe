/*
 * Shows a selector's options as a one-column list and applies the picked one. The selector
 * supplies the count, the names and the action, while the list keeps only the text that was
 * current when it was made. Draw checks the owner's life before it reads owner, and holds it while
 * the base class draws.
 */
#include "framework/SlotMachineSelectorView.h"

#include "core/DrawList.h"
#include "core/Texture.h"

SlotMachineSelectorView::SlotMachineSelectorView(ModuleAPI& parent, OndrelModule& ownerModule,
                                                 OndrelModule::SlotMachineSelector& s, bool sideFlag)
    : ListView(parent, 1, sideFlag), owner(&ownerModule), life(ownerModule.GetLife()), selector(&s)
{
    const int selected = s.SelectedIndex();
    currentText = s.GetItemName(selected);
    focusItem = selected;
    focusColumn = 0;
}

bool SlotMachineSelectorView::Draw(const Sprite& layout, const Sprite& second, MouseState& mouse, const KeyState& keys)
{
    // The lock lasts until the return, so it also covers the whole of ListView::Draw.
    const std::unique_lock<std::mutex> held = life->Hold();
    if (!life->IsLive(held) || owner->retired.load() != 0)
        return false;
    return ListView::Draw(layout, second, mouse, keys);
}

int SlotMachineSelectorView::GetItemCount(int column)
{
    return column == 0 ? selector->GetNumItems() : 0;
}

bool SlotMachineSelectorView::DrawItem(Texture& texture, int item, int)
{
    const std::string text = selector->GetItemName(item);
    DrawList& layer = *texture.GetLayer(0);
    // Compared by text, not by index: options that share the current name are all shaded, and an
    // empty name is not.
    if (!text.empty() && text == currentText)
        layer.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0x80808080));
    layer.SetColour(ColorGrey(1.0f));
    layer.Text(text.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
    return true;
}

bool SlotMachineSelectorView::SelectItem(int item, int, float)
{
    selector->DoAction(item);
    // Makes the next DrawSelector set the reel up again, at SelectedIndex when it gets no redraw
    // index.
    selector->initialised = false;
    return false;
}
