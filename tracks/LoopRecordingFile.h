#pragma once

#include "tracks/ByteVector.h"
#include "tracks/LoopEventList.h"

#include <cstdint>
#include <string>

class ByteBuffer;

namespace LiveTracks
{
// The recorded notes of a loop as one binary entry of a patch's folder:
// a format number (1) and the event count, one record per event (its start
// block, two's complement; its frame count n; then n pitches, n levels and
// 11 x n harmonic levels as big-endian 16-bit numbers: pitch and level in
// hundredths, harmonics in dB + 100), then two tables of one byte per loop
// block, each after its count. 32-bit fields are little-endian. Loop length,
// sample rate and tempo are in the module's state text, not here.
//
// Pure functions of their arguments; the module calls them on the thread that
// saves or loads it.
class LoopRecordingFile
{
public:
    static constexpr int32_t kFormat = 1;
    static constexpr int32_t kTableEntries = 20000;
    // Arena bytes a note of n frames must leave free to be placed (the room
    // its three arrays take is 52 n).
    static constexpr int64_t kArenaBytesPerFrame = 56;

    // Appends the entry of the first `count` events and the loop's tables
    // (at most kTableEntries bytes each, however long the loop is).
    static void Write(const LoopEventList& events, int32_t count, const float* tableA, const float* tableB,
                      int32_t loopLength, ByteBuffer& out);

    enum class ReadResult
    {
        kRead,        // every event that fits the arena was appended
        kWrongFormat, // the format number is not 1: nothing was read
        kDamaged      // counts that the bytes cannot hold: nothing was read
    };
    // Appends the entry's events to `events`, their data placed in the arena,
    // and fills the tables from the entry (at most kTableEntries each; a table
    // the entry lacks is left as it is). The whole entry is checked before
    // anything changes: a damaged one changes nothing and says why. An event
    // that does not fit the arena or the list is left out.
    static ReadResult Read(const uint8_t* bytes, int32_t size, ByteVector::Allocator& arena, LoopEventList& events,
                           float* tableA, float* tableB, std::string& why);
};
} // namespace LiveTracks
