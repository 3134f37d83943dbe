#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Reads an impulse response from an audio file in one of the basic formats
// (WAV, AIFF, FLAC, Ogg Vorbis, MP3) into a buffer of the file's channels.
//
// The destination changes only on success: a file that opens no reader,
// declares no channels, is refused by the length rule, claims more sample data
// than an uncompressed file holds (a truncated or forged header) or fails to
// read leaves it as it was.
struct ImpulseResponseFile
{
    // 0: no limit. refuseFromSeconds: a file of that length or more is refused.
    // keepSeconds: only the first (integer part of keepSeconds x rate) frames
    // are read.
    double refuseFromSeconds = 0.0;
    double keepSeconds = 0.0;

    // On success: destination holds the samples and rate the file's sample rate
    // rounded to an integer.
    bool Read(const juce::File& file, juce::AudioBuffer<float>& destination, int& rate) const;

    // A file object for a saved or given path; a path that is not absolute
    // gives a file that does not exist.
    static juce::File FileForPath(const juce::String& path);
};
