/*
 * Gives the host its MIDITroubleshootModule; when GetModuleAPI returns null, no module is set
 * here.
 */
#include "io/MIDITroubleshootProcessor.h"

#include "io/MIDITroubleshootModule.h"

MIDITroubleshootProcessor::MIDITroubleshootProcessor(ModuleAPI& parent, OndrelEngine& engine, int hostIndex)
    : ModuleHostProcessor(parent, "MIDI Troubleshooter", "", hostIndex)
{
    if (ModuleAPI* own = GetModuleAPI())
        SetModule(new MIDITroubleshootModule(*own, engine));
}
