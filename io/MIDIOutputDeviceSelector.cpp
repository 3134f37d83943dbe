/*
 * Passes the port reel's questions and choices on to the MIDI output module for as long as that
 * exists. After construction, module is read only under lock, which is held for the whole call, so
 * Detach waits for a call in progress and later calls find null. The module's namesLock is taken
 * inside this lock, an order that code in the module must not reverse.
 */
#include "io/MIDIOutputDeviceSelector.h"

#include <utility>

MIDIOutputModule::DeviceSelector::DeviceSelector(MIDIOutputModule& owner, int nameCount)
    : module(&owner), cachedCount(nameCount)
{
}

float MIDIOutputModule::DeviceSelector::Meter(const Sprite& parent, const MouseState& mouse)
{
    const juce::ScopedLock hold(lock);
    const bool inside = mouse.Over(parent);
    if (module == nullptr)
        return inside ? 1.0f : 0.0f;
    const int count = module->GetDeviceCount();
    if (inside && count != cachedCount)
    {
        cachedCount = count;
        initialised = false;
    }
    return module->IsActive() || inside ? 1.0f : 0.0f;
}

int MIDIOutputModule::DeviceSelector::GetNumItems()
{
    const juce::ScopedLock hold(lock);
    return module != nullptr ? module->GetDeviceCount() : 0;
}

std::string MIDIOutputModule::DeviceSelector::GetItemName(int i)
{
    const juce::ScopedLock hold(lock);
    return module != nullptr ? module->GetOptionText(i) : std::string();
}

bool MIDIOutputModule::DeviceSelector::OnClicked()
{
    const juce::ScopedLock hold(lock);
    if (module != nullptr)
        module->listRequest = 1;
    return true;
}

void MIDIOutputModule::DeviceSelector::DoAction(int i)
{
    const juce::ScopedLock hold(lock);
    // Ports are closed and opened within this call, so lock stays held through the wait for the
    // audio thread as well.
    if (module != nullptr)
        module->ChooseDevice(i);
}

int MIDIOutputModule::DeviceSelector::SelectedIndex()
{
    const juce::ScopedLock hold(lock);
    const int found = module != nullptr ? module->FindDevice(module->chosenName) : -1;
    return found >= 0 ? found : 0;
}

bool MIDIOutputModule::DeviceSelector::IsAttached()
{
    const juce::ScopedLock hold(lock);
    return module != nullptr;
}

void MIDIOutputModule::DeviceSelector::Detach()
{
    const juce::ScopedLock hold(lock);
    module = nullptr;
}

// The base binds to the selector before the move empties the pointer, since bases are built before
// members. shared then keeps the selector alive after the module drops its own pointer.
MIDIOutputModule::DeviceListView::DeviceListView(ModuleAPI& parent, OndrelModule& owner,
                                                 std::shared_ptr<DeviceSelector> selector)
    : SlotMachineSelectorView(parent, owner, *selector, false), shared(std::move(selector))
{
}

bool MIDIOutputModule::DeviceListView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys)
{
    if (!shared->IsAttached())
        return false;
    return SlotMachineSelectorView::_Draw(layout, mouse, keys);
}
