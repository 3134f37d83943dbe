#include "tracks/LiveAudio.h"

#include <cmath>

LiveAudio::LiveAudio(int rate) : sampleRate(rate), bufferA(kBufferSize, true), bufferB(kBufferSize, true)
{
}

LiveAudio::~LiveAudio()
{
    Rewind();
    reader.reset();
    writer.reset();
}

void LiveAudio::StartRecording(int offsetMs)
{
    Rewind();
    // The stream writes from the start of the block; the writer owns it.
    auto* stream = new juce::MemoryOutputStream(data, false);
    std::unique_ptr<juce::AudioFormatWriter> made(
        wavFormat.createWriterFor(stream, static_cast<double>(sampleRate), 2, 16, {}, 5));
    if (made == nullptr)
        delete stream; // the format did not take the stream
    writer = std::move(made);
    recording = true;
    writePosition =
        -static_cast<int>(std::floor(static_cast<float>(sampleRate) * static_cast<float>(offsetMs) / 1000.0f + 0.5f));
}

void LiveAudio::Rewind()
{
    playing = false;
    recording = false;
    if (writer == nullptr)
        return;
    writer.reset(); // completes the WAV header in the memory block
    auto* stream = new juce::MemoryInputStream(data, true);
    std::unique_ptr<juce::AudioFormatReader> made(wavFormat.createReaderFor(stream, true));
    // With deleteStreamIfOpeningFails the format deleted the stream already.
    reader = std::move(made);
}
