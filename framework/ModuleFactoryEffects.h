#pragma once

// The reverb and cabinet hosts the module factory makes itself: a plain
// module host with the module built on the host's own API.
#include "framework/LoadData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

class ModuleAPI;
class VSTHostProcessor;

// Host "Reverb" / "Reverb" with a reverb restored from data.
std::unique_ptr<VSTHostProcessor> MakeReverbHost(ModuleAPI& api, int host, const LoadData& data);
// Host "Cabinet" / "Cabinet" with a cabinet restored from data.
std::unique_ptr<VSTHostProcessor> MakeCabinetHost(ModuleAPI& api, int host, const LoadData& data);
// Host named by the impulse-response file's name, descriptive name
// "Cabinet", with a cabinet made from that file (mode 1). The file exists.
std::unique_ptr<VSTHostProcessor> MakeCabinetFromFileHost(ModuleAPI& api, int host, const juce::File& impulse);
// Host "Cabinet" / "Cabinet" with the numbered cabinet "My Cab" (mode 1,
// the number as seed); seed is never 0.
std::unique_ptr<VSTHostProcessor> MakeNumberedCabinetHost(ModuleAPI& api, int host, uint64_t seed);
