#pragma once

#include "framework/SlotMachineSelector.h"
#include "io/MidiInputSelection.h"

#include <functional>

// The reel of a module's MIDI input list: shows the selection's device list
// and chooses an entry (which reopens the inputs). Meter notices a list of
// another length and draws the reel anew; with countUnderPointer only while
// the pointer is over the reel.
//
// Threads: the render thread, as every selector; the selection takes its
// own lock.
class MidiInputSelector : public OndrelModule::SlotMachineSelector
{
public:
    int GetNumItems() override;
    // Empty outside the list.
    std::string GetItemName(int i) override;
    void DoAction(int v) override;
    // The first entry equal to the chosen name; 0 when none is.
    int SelectedIndex() override;
    float Meter(const Sprite& parent, const MouseState& mouse) override;
    // A click over the reel goes to `clicked` first, which takes it by
    // returning true (the owner opens the full list); without it the reel steps.
    bool OnClicked() override { return clicked ? clicked() : false; }

    std::function<bool()> clicked;

    MidiInputSelection* selection = nullptr;
    bool countUnderPointer = false;
    int knownCount = 0;
};
