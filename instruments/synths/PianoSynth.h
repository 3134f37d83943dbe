#pragma once

#include "instruments/synths/MdaPianoHost.h"
#include "instruments/synths/mdaPiano.h"

// The rack's "mda Piano" ("MDA Piano"): the sampled acoustic piano as a chain
// processor, category text "Piano". Its generic editor shows the twelve
// parameters in three columns of grouped rows. Threads as MdaPianoHost.
class PianoSynth : public MdaPianoHost<mdaPiano>
{
public:
    // The engine at program 0, then the state of data (a patch's entry or a
    // raw 76-byte record).
    explicit PianoSynth(const LoadData& data);

    // 3 columns: 0 1 | 2 3 / 4 5 | 6 7 / 8 | 9 10 11; 2 columns leave
    // parameter 8 out; other counts take the chain's layout.
    void GetParameterGroups(int columns, std::vector<int>& groups) override;
};
