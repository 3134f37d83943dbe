#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

// Decodes a FLAC file frame by frame with libFLAC, handing out only samples
// that frames of the file actually carry. The sample count of the stream
// header (STREAMINFO) is reported but never used to size or stop anything:
// the data ends where libFLAC finds no more frames.
//
// One thread at a time; DecodedAudioReader is its only user.
class FlacFileDecoder
{
public:
    FlacFileDecoder();
    ~FlacFileDecoder();

    // Opens the file and reads its metadata; false when it is no FLAC stream
    // or declares no channels or no sample rate.
    bool Open(const juce::File& file);

    double GetSampleRate() const { return sampleRate; }
    int GetChannels() const { return channels; }
    // What STREAMINFO claims (0 when unknown).
    int64_t GetClaimedLength() const { return claimedLength; }

    // Copies up to `frames` decoded frames into channels 0 .. GetChannels()-1
    // of destination from startFrame on, as floats in -1..1; returns how many
    // frames were copied (0 once the stream has no more frames).
    int Read(juce::AudioBuffer<float>& destination, int startFrame, int frames);

private:
    struct Callbacks;

    void* decoder = nullptr; // FLAC__StreamDecoder
    double sampleRate = 0.0;
    int channels = 0;
    int64_t claimedLength = 0;
    bool ended = false;

    // The last decoded frame, handed out piece by piece.
    juce::AudioBuffer<float> pending;
    int pendingStart = 0;
    int pendingCount = 0;

    JUCE_DECLARE_NON_COPYABLE(FlacFileDecoder)
};
