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

bool MIDIControlModule::DeviceSelector::OnClicked()
{
    module->openDeviceList = true;
    return true;
}
