// The MIDI device module's selectors: controller and mode of each row (the
// device reel is a MidiInputSelector).
#include "io/MIDIDeviceModule.h"

#include <cstdio>

// Option numbers are controller numbers, so DoAction and SelectedIndex pass them on unchanged: 7
// reads "CC 007", while 0 and anything outside 1..127 read as learning.
std::string MIDIDeviceModule::CCSelector::GetItemName(int i)
{
    if (i <= 0 || i > 127)
        return "LEARN CC";
    char text[16];
    std::snprintf(text, sizeof text, "CC %03d", i);
    return text;
}

// Leaves only the row's index behind; PaintBody opens the list, as it is the one that gets the
// render loop.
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
    // A record without a controller reports option 0 whatever its targetMode holds.
    const ParameterRecord& record = module->modulations[index];
    return IsControllerRecord(record) ? record.targetMode : 0;
}
