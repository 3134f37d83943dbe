#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The audio store beside a live track: a 2-channel 16-bit WAV held in memory,
// started and rewound together with the track. Starting makes a WAV writer on
// the memory block; rewinding finishes the WAV data and opens a reader on a
// copy of it. Message thread only.
class LiveAudio : public juce::ReferenceCountedObject
{
public:
    static constexpr int kBufferSize = 6000;

    explicit LiveAudio(int sampleRate);
    // Rewinds (which finishes the WAV data).
    ~LiveAudio() override;

    // Rewinds, then records from the start of the memory block: the write
    // position starts offsetMs before zero.
    void StartRecording(int offsetMs);
    // Stops playing and recording; a running recording becomes a finished WAV
    // in the memory block and a reader over a copy of it.
    void Rewind();

    int GetSampleRate() const { return sampleRate; }
    bool IsPlaying() const { return playing; }
    bool IsRecording() const { return recording; }
    int GetWritePosition() const { return writePosition; }
    int GetReadPosition() const { return readPosition; }
    // Where reading the recording goes on, in samples (message thread).
    void SetReadPosition(int samples) { readPosition = samples; }
    // The recorded WAV bytes (complete after Rewind).
    const juce::MemoryBlock& GetData() const { return data; }
    juce::AudioFormatReader* GetReader() const { return reader.get(); }
    juce::AudioFormatWriter* GetWriter() const { return writer.get(); }

private:
    int sampleRate = 0;
    bool playing = false;
    bool recording = false;
    int writePosition = 0;
    int readPosition = 0;
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::CriticalSection lock;
    juce::HeapBlock<float> bufferA;
    juce::HeapBlock<float> bufferB;
    juce::MemoryBlock data;

    JUCE_DECLARE_NON_COPYABLE(LiveAudio)
};
