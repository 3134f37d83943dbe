#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

// Reads an impulse response from an audio file in one of the basic formats
// (WAV, AIFF, FLAC, Ogg Vorbis, MP3) into a buffer of the file's channels.
//
// Only samples the file really holds count: the buffer grows piece by piece
// from what the decoder delivers and is never sized from the header, so a
// forged or cut header cannot make it large. Every impulse response is
// limited to kMaxSeconds (a longer file is refused) and kMaxSamples over all
// its channels.
//
// The destination changes only on success: a file that opens no reader,
// decodes no audio, ends before the length its header claims (cut or forged)
// or passes the limits leaves it as it was, and `message` says why, for the
// log.
struct ImpulseResponseFile
{
    // Reverb tails of a large hall end well within 30 s; a cabinet lasts a
    // few milliseconds.
    static constexpr double kMaxSeconds = 30.0;
    // 32 MB of float samples: 30 s of stereo at 96 kHz, 30 s of four
    // channels at 48 kHz.
    static constexpr int64_t kMaxSamples = int64_t{1} << 23;

    // 0: the whole file. Otherwise only the first (integer part of
    // keepSeconds x rate) frames are kept.
    double keepSeconds = 0.0;

    // On success: destination holds the samples, rate the file's sample rate
    // rounded to an integer and message is empty. On failure message says
    // why.
    bool Read(const juce::File& file, juce::AudioBuffer<float>& destination, int& rate, juce::String& message) const;

    // A file object for a saved or given path; a path that is not absolute
    // gives a file that does not exist.
    static juce::File FileForPath(const juce::String& path);
};
