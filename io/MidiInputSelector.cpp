/*
 * Forwards the reel's questions and choices to selection, which must be set before use because no
 * method here checks it.
 */
#include "io/MidiInputSelector.h"

int MidiInputSelector::GetNumItems()
{
    return selection->ListSize();
}

std::string MidiInputSelector::GetItemName(int i)
{
    return selection->ListEntry(i);
}

void MidiInputSelector::DoAction(int v)
{
    selection->ChooseListed(v);
}

int MidiInputSelector::SelectedIndex()
{
    return selection->SelectedIndex();
}

float MidiInputSelector::Meter(const Sprite& parent, const MouseState& mouse)
{
    const int count = GetNumItems();
    // knownCount moves only when this passes, so a change skipped while the pointer was elsewhere
    // is still noticed later.
    if (count != knownCount && (!countUnderPointer || mouse.Over(parent)))
    {
        knownCount = count;
        initialised = false;
    }
    return OndrelModule::SlotMachineSelector::Meter(parent, mouse);
}
