#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

// Plays one audio file at the engine's rate, decoding in the audio pass: the
// reader is read block by block (no read-ahead thread), resampled with a
// Lagrange interpolator when the file's rate differs from the engine's, at
// most two channels (a mono file on both sides). It does not loop: reading
// past the end of the file stops it.
//
// It stands where a juce::AudioTransportSource would, because that class takes
// a critical section in every callback and posts change messages (which lock
// and allocate) from the audio thread when it starts and when the stream ends.
//
// Threads: the constructor on any thread but the audio thread (it allocates
// the decoding buffers for blocks of up to kMaxBlock frames); afterwards
// SetPosition, Start, IsPlaying and Read on the audio thread only (they
// neither allocate nor lock; the reader itself may read its file).
class MediaTransport
{
public:
    static constexpr int kMaxBlock = 256;

    // Takes the reader (may be null: a transport of length 0 that never
    // plays). engineRate must be above 0.
    MediaTransport(std::unique_ptr<juce::AudioFormatReader> reader, double engineRate);

    // The file's length in seconds; 0 without a reader.
    double GetLengthInSeconds() const { return length; }
    bool HasReader() const { return reader != nullptr; }

    // Moves to t seconds into the file (whole engine samples, as the engine
    // counts them); keeps the playing state.
    void SetPosition(double seconds);
    // Marks the transport as playing; nothing happens without a reader.
    void Start();
    bool IsPlaying() const { return playing; }
    // Writes n (<= kMaxBlock) frames into the two channels while playing and
    // advances; past the end of the file it writes silence and stops.
    // Returns false (and writes nothing) when it is not playing.
    bool Read(float* left, float* right, int n);

    // The file's next sample to be decoded (source samples), for tests.
    int64_t GetReadPosition() const { return filePosition; }

private:
    void Decode(int64_t needed);

    std::unique_ptr<juce::AudioFormatReader> reader;
    double engineRate = 0.0;
    double ratio = 1.0; // file samples per engine sample
    double length = 0.0;
    int64_t totalLength = 0;
    int64_t filePosition = 0; // next file sample to decode
    bool playing = false;

    // Resampling only: decoded file samples not yet consumed, per channel.
    juce::AudioBuffer<float> decoded;
    int decodedCount = 0;
    juce::LagrangeInterpolator interpolators[2];
};
