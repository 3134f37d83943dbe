#pragma once

#include "instruments/synths/MdaPianoHost.h"
#include "instruments/synths/mdaEPiano.h"

// The rack's "mda ePiano" ("MDA E-Piano"): the sampled electric piano as a
// chain processor, category text "E-Piano/Rhodes". Threads as MdaPianoHost.
class EPianoSynth : public MdaPianoHost<mdaEPiano>
{
public:
    // The engine at program 0, then the state of data (a patch's entry or a
    // raw 76-byte record).
    explicit EPianoSynth(const LoadData& data);

    // 2 columns: 0 1 / 2 3 / 4 / 5 | 6 / 7 / 9 10 / 11; any other count:
    // 0 1 / 6 7 | 2 3 / 4 5 | 9 10 / 11 / 8.
    void GetParameterGroups(int columns, std::vector<int>& groups) override;
};
