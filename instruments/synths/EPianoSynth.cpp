/*
 * Sets up the piano host for the mdaEPiano engine and picks one of two parameter layouts by column
 * count.
 */
#include "instruments/synths/EPianoSynth.h"

EPianoSynth::EPianoSynth(const LoadData& data) : MdaPianoHost<mdaEPiano>("MDA E-Piano", "E-Piano/Rhodes", data)
{
}

void EPianoSynth::GetParameterGroups(int columns, std::vector<int>& groups)
{
    // In both lists -1 ends a row and -2 a column; parameter 8 is only in the second.
    if (columns == 2)
        groups.insert(groups.end(), {0, 1, -1, 2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 9, 10, -1, 11});
    else
        groups.insert(groups.end(), {0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8});
}
