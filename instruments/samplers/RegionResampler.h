#pragma once

#include "instruments/samplers/SfzBank.h"

#include <vector>

// Moves regions to another sample rate or key centre ahead of playback, on the
// thread that builds an instrument.

// Source frames per output frame when a region of key centre sourceKey at
// sourceRate is played at targetKey at targetRate.
float RegionStep(int32_t sourceKey, float sourceRate, int32_t targetKey, float targetRate);

// A copy of the region at key centre targetKey and rate targetRate: offset,
// end and loop points scaled by 1 / step, each channel resampled by a
// five-point Lagrange interpolator (JUCE's polynomial; its two-frame delay
// removed) and, when step < 0.9, low-passed at step / 2 of the new rate. The
// new arrays (owned by the caller) hold max(end, loopEnd) frames and a zero
// tail of kRegionTailFrames. A rate below 10,000 Hz gives an unchanged copy
// (sharing the arrays); a region without left data gives a copy without data,
// and so does one whose new length would pass 2^24 frames (play positions are
// floats).
SfzRegion ResampleRegion(const SfzRegion& source, int32_t targetKey, float targetRate);

// Every region with data whose rate, rounded, is not the rounded output rate
// is replaced by ResampleRegion at its own key centre; the replaced region's
// arrays are freed (the list owns its arrays: convert before anything copies
// them). Order is kept.
void ConvertRegionsToSampleRate(std::vector<SfzRegion>& regions, float outputRate);

// Second-order Butterworth low-pass at fc (a fraction of the sample rate;
// 0.001 when lower) over samples in place, outputs within 1e-8 of 0 stored
// and fed back as 0.
void LowPassRegionSamples(float* samples, int64_t count, double fc);
