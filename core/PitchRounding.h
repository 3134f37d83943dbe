#pragma once

#include <cmath>

// Rounding of fractional MIDI pitches to note numbers, for the trackers' note
// tables and for everything that reads a frame's pitches as notes. A pitch
// that is no number, or lies far outside any note, gives kNoNote, which
// equals no real note, indexes no table and starts no voice; no float ever
// reaches an int conversion out of range. Any thread.
constexpr int kNoNote = -1000000;

// floor(pitch + 0.5).
inline int RoundPitchHalfUp(float pitch)
{
    if (!std::isfinite(pitch) || std::fabs(pitch) > 1.0e6f)
        return kNoNote;
    return static_cast<int>(std::floor(pitch + 0.5f));
}

// To the nearest integer, halves away from zero.
inline int RoundPitchAway(float pitch)
{
    if (!std::isfinite(pitch) || std::fabs(pitch) > 1.0e6f)
        return kNoNote;
    return static_cast<int>(std::lround(pitch));
}
