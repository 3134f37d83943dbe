/*
 * Appends a voice's newest values to the slot's parallel arrays, all at the same index.
 */
#include "tracks/RecordingSlot.h"

#include "core/OndrelFrame.h"

#include <algorithm>

namespace LiveTracks
{
void RecordingSlot::AppendFrame(const FrameVoice& voice)
{
    // Both ends are checked because count is used directly as an index.
    if (count >= kLongestNote || count < 0)
        return;
    pitch[count] = voice.pitch.Newest();
    level[count] = std::max(voice.amplitude.Newest(), 1.0f);
    for (int h = 0; h < kLoopHarmonics; ++h)
        harmonics[count][h] = voice.partials[h].rawAmplitude;
    ++count;
}
} // namespace LiveTracks
