#pragma once

#include "instruments/samplers/SfzBank.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Which notes a layer of the layered sampler answers by how they were joined.
enum LayerArticulation : int32_t
{
    kArticulationAny = 0,
    kArticulationStaccato = 1, // never chosen
    kArticulationLegato = 2,   // only notes joined legato
};

// One layer of an instrument list: the regions of one source group, played
// for notes in [pitchLow, pitchHigh) struck in [strikeLow, strikeHigh).
// Delay, attack and gain are kept as the list gives them.
struct SamplerLayer
{
    juce::String program;
    int32_t pitchLow = 0, pitchHigh = 0;
    int32_t strikeLow = 0, strikeHigh = 0;
    double delay = 0.0;  // seconds, 0..10
    double attack = 0.0; // seconds, 0..10
    double gain = 1.0;   // linear
    int32_t articulation = kArticulationAny;
    std::vector<SfzRegion> regions; // with sample data once the module is built
};
