#pragma once

#include "framework/ListView.h"
#include "framework/SlotMachineSelector.h"

#include <memory>
#include <string>

// The full list of a panel selector's options, one column beside the rack:
// the current option is shaded and has the focus; a click (or Enter) applies
// the option through the selector's DoAction, sets the reel up again at it
// and closes the list. A module opens it (typically from its selector's
// OnClicked) with RenderLoop::OpenView, which then owns it. The list closes,
// without asking the selector anything more, once the module that owns the
// selector is retired from the rack or its host ends its life: each frame
// holds the owner's ModuleLife while it uses the selector.
//
// Threads: the render thread, as View. A selector's DoAction runs while the
// owner's life is held: it takes neither the engine's nor the rack's lock.
class SlotMachineSelectorView : public ListView
{
public:
    // owner: the module that owns selector; side: the column on the right.
    SlotMachineSelectorView(ModuleAPI& parent, OndrelModule& owner, OndrelModule::SlotMachineSelector& selector,
                            bool side);

    // False (closes) once the owner is retired or gone; otherwise the list's
    // frame, with the owner's life held throughout.
    bool Draw(const Sprite& layout, const Sprite& second, MouseState& mouse, const KeyState& keys) override;

    int GetItemCount(int column) override;
    bool DrawItem(Texture& texture, int item, int column) override;
    // Applies the option; always closes the list.
    bool SelectItem(int item, int column, float x) override;

private:
    std::string currentText;
    OndrelModule* owner = nullptr; // read only while life is live
    std::shared_ptr<ModuleLife> life;
    OndrelModule::SlotMachineSelector* selector = nullptr; // not owned
};
