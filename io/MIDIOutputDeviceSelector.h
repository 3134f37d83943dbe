#pragma once

#include "framework/SlotMachineSelector.h"
#include "framework/SlotMachineSelectorView.h"
#include "io/MIDIOutputModule.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// The port reel of the MIDI output module: its options are the module's port
// names, settling on one opens that port, and a click asks the module's next
// paint for the full list instead of stepping. It lights while MIDI flows.
//
// The module and the list view share the selector: the view may outlive the
// module, so the module detaches itself (under lock) when it goes, and a
// detached selector offers nothing and does nothing.
//
// Threads: the render thread (reel and list); the module's destructor
// detaches from whatever thread deletes it.
class MIDIOutputModule::DeviceSelector : public OndrelModule::DarkSlotMachineSelector
{
public:
    DeviceSelector(MIDIOutputModule& owner, int nameCount);

    // While the pointer is over the reel a changed number of names makes the
    // reel read its option again. 1 while MIDI flows, else the hover result.
    float Meter(const Sprite& parent, const MouseState& mouse) override;
    int GetNumItems() override;
    std::string GetItemName(int i) override;
    // Asks for the full list; the reel itself does not step.
    bool OnClicked() override;
    void DoAction(int i) override;
    // The chosen port's place in the list; 0 (no output) when it is not listed.
    int SelectedIndex() override;

    bool IsAttached();
    void Detach();

private:
    juce::CriticalSection lock;
    MIDIOutputModule* module; // null once detached
    int32_t cachedCount;
};

// The full list of ports beside the rack; closes once the module is gone.
class MIDIOutputModule::DeviceListView : public SlotMachineSelectorView
{
public:
    DeviceListView(ModuleAPI& parent, OndrelModule& owner, std::shared_ptr<DeviceSelector> selector);
    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;

private:
    std::shared_ptr<DeviceSelector> shared;
};
