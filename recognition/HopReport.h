#pragma once

#include <cstdint>

#include "core/NoteMask.h"

// What a recogniser reports about one analysed hop. The caller clears it before
// every call; Process fills it only when it returns true.
struct HopReport
{
    NoteMask mask = 0; // output note set of the hop
    int32_t spareInt = 0;
    float inputRms = 0.0f; // RMS of the analysis window (after the input gain)
    uint64_t spareWord = 0;
    double hopPeriodMs = 0.0;  // audio since the previous analysed hop
    bool changed = false;      // output set differs from the previous hop's
    float noteScore[128] = {}; // by MIDI note: score of every accepted candidate
    float spectralChange = 0.0f;
    float clarity = 0.0f;
};
