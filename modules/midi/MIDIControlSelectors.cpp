// The MIDI control module's selectors: the controller of each line (the
// two patch controllers, then the ten outputs), the outputs' modes and the
// device.
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

#include <cstdio>

std::string MIDIControlModule::CCSelector::GetItemName(int i)
{
    if (i <= 0 || i > 127)
        return "LEARN CC";
    char text[16];
    std::snprintf(text, sizeof text, "CC %03d", i);
    return text;
}

bool MIDIControlModule::CCSelector::OnClicked()
{
    module->selectorToOpen = line;
    return true;
}

void MIDIControlModule::CCSelector::DoAction(int v)
{
    const int cc = v >= 0 && v <= 127 ? v : 0;
    if (line == 0)
        module->processor->previousController.exchange(cc);
    else if (line == 1)
        module->processor->nextController.exchange(cc);
    else
        module->SetOutputController(line - 2, cc);
}

int MIDIControlModule::CCSelector::SelectedIndex()
{
    if (line == 0)
        return module->processor->previousController.load();
    if (line == 1)
        return module->processor->nextController.load();
    return module->GetOutputController(line - 2);
}

std::string MIDIControlModule::LatchSelector::GetItemName(int i)
{
    static const char* const names[] = {" - ", "INVERT", "LATCH"};
    return i >= 0 && i < 3 ? names[i] : "";
}

void MIDIControlModule::LatchSelector::DoAction(int v)
{
    if (line >= 2 && v >= 0 && v <= kModeLatch)
        module->SetOutputMode(line - 2, v);
}

int MIDIControlModule::LatchSelector::SelectedIndex()
{
    return line >= 2 ? module->GetOutputMode(line - 2) : 0;
}

int MIDIControlModule::DeviceSelector::GetNumItems()
{
    const juce::ScopedLock hold(module->deviceLock);
    return static_cast<int>(module->deviceList.size());
}

std::string MIDIControlModule::DeviceSelector::GetItemName(int i)
{
    const juce::ScopedLock hold(module->deviceLock);
    return i >= 0 && i < static_cast<int>(module->deviceList.size()) ? module->deviceList[static_cast<size_t>(i)]
                                                                     : std::string();
}

bool MIDIControlModule::DeviceSelector::OnClicked()
{
    module->openDeviceList = true;
    return true;
}

void MIDIControlModule::DeviceSelector::DoAction(int v)
{
    const juce::ScopedLock hold(module->deviceLock);
    if (v < 0 || v >= static_cast<int>(module->deviceList.size()))
        return;
    module->SetDeviceName(juce::String(module->deviceList[static_cast<size_t>(v)]));
}

int MIDIControlModule::DeviceSelector::SelectedIndex()
{
    const juce::ScopedLock hold(module->deviceLock);
    const std::string name = module->deviceName.toStdString();
    for (size_t i = 0; i < module->deviceList.size(); ++i)
        if (module->deviceList[i] == name)
            return static_cast<int>(i);
    return 0;
}

float MIDIControlModule::DeviceSelector::Meter(const Sprite& parent, const MouseState& mouse)
{
    const int count = GetNumItems();
    if (count != knownCount && mouse.Over(parent))
    {
        knownCount = count;
        initialised = false;
    }
    return OndrelModule::SlotMachineSelector::Meter(parent, mouse);
}
