#pragma once

#include "instruments/samplers/SfzBank.h"

class DecodedAudioReader;

// Region sample data. Loading runs on the thread that builds an instrument,
// before the audio thread can see it.

// The most frames a region may span; a longer one is refused untouched.
constexpr int32_t kMaxRegionSpan = 2000000;
// Regions spanning this many frames or more (or 100 or fewer) load no data.
constexpr int32_t kMaxLoadedFrames = 1920000;
// Zero frames after the data of every loaded or converted channel.
constexpr int32_t kRegionTailFrames = 300;

// Reads the frames the region spans from a freshly opened reader (at most two
// channels) and makes its offset, end and loop points relative to the loaded
// data (offset 0). False, with the region unchanged, when it spans more than
// kMaxRegionSpan frames or a negative count. A region that cannot be read (no
// channel, a negative offset, fewer frames in the file than it spans, 100 or
// fewer or kMaxLoadedFrames or more frames) gets no data and rate 0 but its
// points are still made relative; a channel holding a sample of magnitude
// above 1.0 is dropped. Buffers are sized from the frames decoded, never from
// the file's header. Any existing arrays of the region are not freed.
bool LoadRegionSamples(SfzRegion& region, DecodedAudioReader& reader);

// Frees the sample arrays of every region of the group and nulls them (copies
// made earlier keep dangling pointers: free only what nothing plays).
void FreeRegionSamples(SfzGroup& group);
