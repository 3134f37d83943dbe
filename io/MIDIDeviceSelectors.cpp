// The MIDI device module's selectors: controller and mode of each row, and
// the device.
#include "io/MIDIDeviceModule.h"

#include <cstdio>

std::string MIDIDeviceModule::CCSelector::GetItemName(int i)
{
    if (i <= 0 || i > 127)
        return "LEARN CC";
    char text[16];
    std::snprintf(text, sizeof text, "CC %03d", i);
    return text;
}

bool MIDIDeviceModule::CCSelector::OnClicked()
{
    module->pendingSelector = index;
    return true;
}

void MIDIDeviceModule::CCSelector::DoAction(int v)
{
    module->SetController(index, v);
}

int MIDIDeviceModule::CCSelector::SelectedIndex()
{
    const ParameterRecord& record = module->modulations[index];
    return IsControllerRecord(record) ? record.targetNumber : 0;
}

std::string MIDIDeviceModule::LatchSelector::GetItemName(int i)
{
    static const char* const names[] = {" - ", "INVERT", "LATCH"};
    return i >= 0 && i < 3 ? names[i] : "";
}

void MIDIDeviceModule::LatchSelector::DoAction(int v)
{
    module->SetMode(index, v);
}

int MIDIDeviceModule::LatchSelector::SelectedIndex()
{
    const ParameterRecord& record = module->modulations[index];
    return IsControllerRecord(record) ? record.targetMode : 0;
}

int MIDIDeviceModule::DeviceSelector::GetNumItems()
{
    const juce::ScopedLock hold(module->deviceLock);
    return static_cast<int>(module->deviceList.size());
}

std::string MIDIDeviceModule::DeviceSelector::GetItemName(int i)
{
    const juce::ScopedLock hold(module->deviceLock);
    return i >= 0 && i < static_cast<int>(module->deviceList.size()) ? module->deviceList[static_cast<size_t>(i)]
                                                                     : std::string();
}

void MIDIDeviceModule::DeviceSelector::DoAction(int v)
{
    const juce::ScopedLock hold(module->deviceLock);
    if (v < 0 || v >= static_cast<int>(module->deviceList.size()))
        return;
    module->deviceName = juce::String(module->deviceList[static_cast<size_t>(v)]);
    module->OpenInputDevices();
}

int MIDIDeviceModule::DeviceSelector::SelectedIndex()
{
    const juce::ScopedLock hold(module->deviceLock);
    const std::string name = module->deviceName.toStdString();
    for (size_t i = 0; i < module->deviceList.size(); ++i)
        if (module->deviceList[i] == name)
            return static_cast<int>(i);
    return 0;
}

float MIDIDeviceModule::DeviceSelector::Meter(const Sprite& parent, const MouseState& mouse)
{
    const int count = GetNumItems();
    if (count != knownCount)
    {
        knownCount = count;
        initialised = false;
    }
    return OndrelModule::SlotMachineSelector::Meter(parent, mouse);
}
