#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The samplers' description of an instrument: named groups of sample regions,
// read from SFZ text (SfzTextParser.h) or made by other readers.

// One sample region. Copies share the sample arrays: the arrays belong to the
// set of regions that loaded them and are freed with it (FreeRegionSamples,
// RegionSamples.h), never by a copy. Once loaded, left and right hold at
// least max(end, loopEnd) + 300 frames, the last 300 of them zero.
struct SfzRegion
{
    juce::String sample;   // path of the sample file
    uint8_t flag = 0;      // option flag of instrument files that carry one
    int32_t keyCentre = 0; // MIDI note at which the sample sounds unshifted
    int32_t offset = 0;    // first frame to play
    int32_t end = 0;       // end frame; 0 = the whole file
    int32_t lokey = 0;     // key range, inclusive
    int32_t hikey = 0;
    int32_t lovel = 0; // velocity range, inclusive
    int32_t hivel = 0;
    int32_t loopStart = 0; // loop points in frames; both 0 = no loop
    int32_t loopEnd = 0;
    float* left = nullptr;   // loaded frames, or null
    float* right = nullptr;  // null for a mono region
    float sampleRate = 0.0f; // rate of the loaded frames; 0 = not loaded
    float gain = 1.0f;       // linear
};

struct SfzGroup
{
    juce::String label;
    std::vector<SfzRegion> regions;
};

// Loaders append groups; none clears a bank.
struct SFZBank
{
    std::vector<SfzGroup> groups;
};
