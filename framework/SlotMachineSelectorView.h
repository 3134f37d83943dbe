#pragma once

#include "framework/ListView.h"
#include "framework/SlotMachineSelector.h"

#include <string>

// The full list of a panel selector's options, one column beside the rack:
// the current option is shaded and has the focus; a click (or Enter) applies
// the option through the selector's DoAction, sets the reel up again at it
// and closes the list. A module opens it (typically from its selector's
// OnClicked) with RenderLoop::OpenView, which then owns it; the selector must
// outlive the view.
//
// Threads: the render thread, as View.
class SlotMachineSelectorView : public ListView
{
public:
    // side: the column on the right.
    SlotMachineSelectorView(ModuleAPI& parent, OndrelModule::SlotMachineSelector& selector, bool side);

    int GetItemCount(int column) override;
    bool DrawItem(Texture& texture, int item, int column) override;
    // Applies the option; always closes the list.
    bool SelectItem(int item, int column, float x) override;

private:
    std::string currentText;
    OndrelModule::SlotMachineSelector* selector = nullptr; // not owned
};
