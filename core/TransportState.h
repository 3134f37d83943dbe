#pragma once

#include "core/SeqLock.h"

#include <cstdint>

// What a module asks of the engine's own transport (ModuleAPI::SetPlayRequest);
// the engine acts at the end of its next block.
enum TransportRequest : int32_t
{
    kTransportNone = 0,
    kTransportStart = 1,
    kTransportStop = 2,
    kTransportStopAlso = 3 // stops as 2 does
};

// The transport as modules see it. The engine rebuilds it every block; it is
// copied as a whole (module API position queries, globalTransport).
struct TransportState
{
    int32_t blockIndex = 0; // engine block number
    int32_t tempo = 120;    // beats per minute
    bool playing = false;
    int32_t recording = 0; // 0 or 1
    uint8_t numerator = 4; // time signature, only changed by a running host
    uint8_t denominator = 4;
    double ppqPosition = 0.0;  // transport position in quarter notes
    double songPosition = 4.0; // song position in quarter notes that modulators follow
};

// Process-wide copy of the transport, published by the engine in every block
// that was given a host play head and read by modulators for the song
// position, on the audio thread and on the threads that load patches and draw
// panels. A reader always gets one block's transport whole. With several
// engines in one process the last block written wins; a block that meets
// another engine's write under way leaves its copy out (the audio thread never
// waits).
extern SeqLock<TransportState> globalTransport;
