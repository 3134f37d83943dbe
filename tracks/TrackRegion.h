#pragma once

#include <cstdint>

// One box the user drew on the track module's note view: from quarter beat
// `start` (on the song-position axis) for `length` quarter beats, over
// `rows` of the view's 15 rows from row `row` down.
struct TrackRegion
{
    int32_t start = 0;
    int32_t row = 0;
    int32_t length = 0;
    int32_t rows = 0;
};
