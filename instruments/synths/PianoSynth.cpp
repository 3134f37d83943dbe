/*
 * Ties the mdaPiano engine to its host name and category, and lays out its parameters for the
 * editor.
 */
#include "instruments/synths/PianoSynth.h"

PianoSynth::PianoSynth(const LoadData& data) : MdaPianoHost<mdaPiano>("MDA Piano", "Piano", data)
{
}

void PianoSynth::GetParameterGroups(int columns, std::vector<int>& groups)
{
    // Entries from 0 up are parameter indices; -1 stands for the header's "|" and -2 for its "/".
    if (columns == 3)
        groups.insert(groups.end(), {0, 1, -1, 2, 3, -2, 4, 5, -1, 6, 7, -2, 8, -1, 9, 10, 11});
    else if (columns == 2)
        groups.insert(groups.end(), {0, 1, -1, 2, 3, -1, 4, 5, -2, 6, -1, 7, -1, 9, 10, 11});
    else
        Processor2::GetParameterGroups(columns, groups);
}
