#pragma once

#include <cstdint>

// The tracking front end's values kept between runs in the preferences file:
// input gain, noise gate, dynamics and the MIDI channel of each string
// (string 1 first). The module host services read and write them through the
// controller.
struct TrackingSettings
{
    static constexpr int kStrings = 6;

    float inputGain = 0.0f;
    float gate = 0.14f;
    float dynamics = 0.33f;
    int32_t stringChannels[kStrings] = {7, 6, 5, 4, 3, 2};
};
