#pragma once

#include "core/Texture.h"
#include "framework/OndrelModule.h"
#include "framework/Scroller.h"

#include <string>

// The slot-machine reel of a module panel: a texture that shows the owner's
// current option in its middle row (and the neighbours when it has more
// rows). A click steps to the next option, wrapping from the last to the
// first; a vertical drag turns the reel, which glides to the nearest option on
// release and applies it through DoAction at once.
//
// Concrete selectors are nested classes of modules: they keep a pointer to
// their owner and override GetNumItems, GetItemName, OnClicked, DoAction and
// SelectedIndex (some also Meter). The defaults here are those of
// LayerSelector. Keep the order of the virtual operations: module libraries
// are built against it.
//
// Threads: the render thread only, inside the owner's paint pass (the
// module host holds the module's lock); DoAction changes the owner's state
// from there. A module that wants the full list of options opens a
// SlotMachineSelectorView for the selector on the render loop.
class OndrelModule::SlotMachineSelector
{
public:
    // 0: clears the texture and draws the display panel.
    virtual void DrawBackground(Texture& texture, const Canvas2::Style& style);
    // 1: option i at reel offset y (row i + y), in the style's greys.
    virtual void DrawItem(int i, float y, Texture& texture, const Canvas2::Style& style);
    // 2: the value of the reel's sprite: 1 while the pointer is over parent.
    virtual float Meter(const Sprite& parent, const MouseState& mouse);
    // 3
    virtual ~SlotMachineSelector() = default;
    // 4
    virtual int GetNumItems() { return 2; }
    // 5
    virtual std::string GetItemName(int) { return "?"; }
    // 6: a click over the reel; true takes the click (the owner opened its
    // own list, say): nothing is drawn in that frame.
    virtual bool OnClicked() { return false; }
    // 7: the user settled on option i.
    virtual void DoAction(int) {}
    // 8: the owner's current option.
    virtual int SelectedIndex() { return 0; }

    // Paints the reel into parent with the texture (one of the owner's, from
    // its API) and handles the frame's pointer. redraw: -1, or the owner's
    // option when it changed behind the reel's back (the reel then jumps to
    // it without calling DoAction).
    void DrawSelector(ModuleAPI& api, const Sprite& parent, Texture& texture, MouseState& mouse,
                      const Canvas2::Style& style, int redraw);

    bool initialised = false; // set up for currentlyDrawnIndex; a list pick clears it
    Scroller scroller;
    int32_t numVisibleItems = 1; // rows of the reel
    int32_t currentlyDrawnIndex = -1;

protected:
    // The rectangle of option i at offset y and whether it is the middle row.
    Texture::Rect ItemRect(int i, float y, bool& middle) const;

private:
    void DrawVisibleItems(Texture& texture, const Canvas2::Style& style, float y);
};
