#pragma once

#include "tracks/LoopEvent.h"

#include <cstdint>

struct FrameVoice;

namespace LiveTracks
{
// One note being recorded: the voice it follows (id 0: the slot is free), the
// block it began on (from the loop start) and its frames so far. Fixed room
// of kFrames frames, so recording never allocates. Audio thread.
struct RecordingSlot
{
    static constexpr int32_t kFrames = 10000;
    // A note is cut here: frames beyond are not recorded.
    static constexpr int32_t kLongestNote = 9998;

    int32_t id = 0;
    int32_t start = 0;
    int32_t count = 0;
    float pitch[kFrames] = {};
    float level[kFrames] = {};
    float harmonics[kFrames][kLoopHarmonics] = {};

    bool IsFree() const { return id == 0; }
    // The voice's newest pitch, its newest amplitude (at least 1.0) and the
    // measured amplitudes of its 11 partials become frame `count`; nothing
    // once the note is kLongestNote frames long.
    void AppendFrame(const FrameVoice& voice);
    void Free()
    {
        id = 0;
        start = 0;
        count = 0;
    }
};
} // namespace LiveTracks
