// What the MIDI control module's controller reels read and set: the two
// patch controllers, then the ten outputs.
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/MIDIControlModuleProcessor.h"

int MIDIControlModule::LineController(int line) const
{
    if (line == 0)
        return processor->previousController.load();
    if (line == 1)
        return processor->nextController.load();
    return GetOutputController(line - 2);
}

void MIDIControlModule::SetLineController(int line, int cc)
{
    if (line == 0)
        processor->previousController.exchange(cc);
    else if (line == 1)
        processor->nextController.exchange(cc);
    else
        SetOutputController(line - 2, cc);
}
