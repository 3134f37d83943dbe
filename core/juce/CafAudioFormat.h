#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads Core Audio Format files (".caf") that hold linear PCM: 8, 16, 24 or
// 32-bit integers or 32 or 64-bit floats, big- or little-endian, one frame
// per packet, up to kMaxChannels interleaved channels. Compressed content
// (any format but "lpcm") is refused. JUCE reads CAF only through Apple's
// decoders, so every audio format manager of the program registers this one
// beside the basic formats.
//
// What the file says is checked before it is used: the "desc" chunk must come
// first, the chunks before "data" must fit in the file, and the frame count
// is taken from the bytes the "data" chunk really holds (a "data" chunk whose
// size is unknown, -1, runs to the end of the file; one cut short keeps the
// whole frames left). A file that breaks any of this
// gives no reader. Reading past the data gives silence.
//
// Writing is not supported. A reader is used by one thread at a time.
class CafAudioFormat : public juce::AudioFormat
{
public:
    static constexpr unsigned int kMaxChannels = 64;

    CafAudioFormat();
    ~CafAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // Null when the stream is not a linear-PCM CAF file; the stream is then
    // left to the caller when deleteStreamIfOpeningFails is false.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    // Always null: the program writes no CAF files.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                             unsigned int numberOfChannels, int bitsPerSample,
                                             const juce::StringPairArray& metadataValues,
                                             int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;
};
