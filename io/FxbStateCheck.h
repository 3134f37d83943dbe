#pragma once

#include <cstddef>
#include <string>

// A hosted VST2 plug-in's state comes from a patch, and JUCE's VST2 host
// (loadFromFXBFile) trusts the sizes and counts an "fxb"/"fxp" chunk states:
// a bank whose program or parameter counts reach past the data is read past
// its end, and large counts overflow its int arithmetic. This check accepts
// only a chunk whose every read by that loader stays inside size bytes, for a
// plug-in whose current program is currentProgram (the loader reads that
// program of a bank as well): a "CcnK" chunk of version 0 or 1 holding a
// program bank ("FxBk"), a single program ("FxCk"), a bank chunk ("FBCh") or
// a program chunk ("FPCh"). On refusal, why says what did not fit. Pure; any
// thread.
bool FxbStateFits(const void* data, size_t size, int currentProgram, std::string& why);
