#pragma once

#include "instruments/samplers/SfzBank.h"

// Reads an EXS instrument (ReadEXSInstrument, ExsInstrument.h) and appends one
// group per EXS group, in group-index order, also for groups without zones.
// Each zone becomes a region of its group: sample path "<folder>/<file>",
// root key, key and velocity ranges, sample start and end, gain from the
// volume (-100 dB or less is silent) and, for looped zones, the loop points
// with the loop end no later than the sample end. Zones naming no group are
// left out. False, with the bank unchanged, when the file cannot be read.
// Any thread.
bool LoadEXSBank(const juce::String& path, SFZBank& bank);
