/*
 * Scans the live voices of a frame once for the loudest and can copy it out, so the caller's voice
 * outlives the frame.
 */
#include "modules/audio/LoudestVoice.h"

#include <algorithm>

const FrameVoice* FindLoudestVoice(const OndrelFrame& frame)
{
    const FrameVoice* loudest = nullptr;
    float level = 0.0f;
    const int count = frame.notes.LiveCount();
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& voice = frame.notes.voices[i];
        // With 1 as the first argument, a NaN amplitude also counts as 1.
        const float amplitude = std::max(1.0f, voice.amplitude.Newest());
        if (loudest == nullptr || amplitude > level)
        {
            loudest = &voice;
            level = amplitude;
        }
    }
    return loudest;
}

bool KeepLoudestVoice(const OndrelFrame& frame, FrameVoice& kept)
{
    const FrameVoice* loudest = FindLoudestVoice(frame);
    if (loudest == nullptr)
        return false;
    kept = *loudest;
    return true;
}
