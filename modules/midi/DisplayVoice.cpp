/*
 * Finds the loudest voice in one pass and returns a copy, so the result stays valid when the frame
 * changes.
 */
#include "modules/midi/DisplayVoice.h"

#include <algorithm>

FrameVoice PickDisplayVoice(const OndrelFrame& frame)
{
    int loudest = -1;
    float best = 0.0f;
    for (int i = 0; i < frame.notes.count; ++i)
    {
        const float a = std::max(1.0f, frame.notes.voices[i].amplitude.Newest());
        if (loudest < 0 || a > best)
        {
            loudest = i;
            best = a;
        }
    }
    return loudest >= 0 ? frame.notes.voices[loudest] : FrameVoice{};
}
