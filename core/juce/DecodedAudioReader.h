#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

class FlacFileDecoder;
namespace juce
{
class AudioFormatReader;
}

// Reads an audio file (the basic formats: WAV, AIFF, FLAC, Ogg Vorbis, MP3;
// and linear-PCM CAF)
// from its start, in pieces the caller sizes, and stops where the decoded
// data ends, whatever the file's header claims. Loaders size their buffers
// from what Read returns, never from GetClaimedLength: a forged or cut header
// can claim billions of frames in a file of a few bytes.
//
// Where the data ends:
// - FLAC: after the last frame libFLAC decodes (FlacFileDecoder).
// - WAV, AIFF: where the file's bytes run out, or at the header's length.
// - CAF: at the whole frames the file's data chunk holds (CafAudioFormat.h).
// - Ogg Vorbis, MP3: at the length JUCE's reader finds from the stream's own
//   pages and frames.
//
// One thread at a time.
class DecodedAudioReader
{
public:
    DecodedAudioReader();
    ~DecodedAudioReader();

    // Opens the file; false when no basic format reads it or it declares no
    // channels or no usable sample rate.
    bool Open(const juce::File& file);

    double GetSampleRate() const { return sampleRate; }
    int GetChannels() const { return channels; }
    // The length the header claims, in frames (0 when it names none).
    int64_t GetClaimedLength() const { return claimedLength; }
    // Frames decoded so far.
    int64_t GetFramesRead() const { return framesRead; }
    // True once the data ended before the length the header claims.
    bool EndedBeforeClaimedLength() const { return ended && framesRead < claimedLength; }

    // Decodes up to `frames` frames into channels 0 .. GetChannels()-1 of
    // destination (channels it lacks are skipped) from startFrame on; returns
    // how many frames hold decoded audio (0 at the end of the data). Frames of
    // the span past that count are left as they were.
    int Read(juce::AudioBuffer<float>& destination, int startFrame, int frames);

private:
    class CountingStream;

    std::unique_ptr<FlacFileDecoder> flac;
    std::unique_ptr<juce::AudioFormatReader> reader;
    CountingStream* stream = nullptr; // owned by reader
    bool countsBytes = false;         // uncompressed: decoded frames follow the bytes read
    double sampleRate = 0.0;
    int channels = 0;
    int64_t claimedLength = 0;
    int64_t framesRead = 0;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE(DecodedAudioReader)
};
