// The CAF reader fed whole files: each input is opened as a stream by
// CafAudioFormat and, written as a ".caf", by DecodedAudioReader, the reader
// the sample loaders use (which may also take the input for another
// format); every frame either claims is read in pieces. The CAF reader may
// refuse the input, but never read outside its data or claim more frames
// than the input's bytes can hold.
#include "core/juce/CafAudioFormat.h"
#include "core/juce/DecodedAudioReader.h"

#include <cstdlib>
#include <memory>

namespace
{
constexpr int kPiece = 4096;

void ReadAll(juce::AudioFormatReader& reader, size_t size)
{
    // Every frame takes at least one byte.
    if (reader.lengthInSamples < 0 || reader.lengthInSamples > static_cast<juce::int64>(size))
        std::abort();
    juce::AudioBuffer<float> piece(static_cast<int>(reader.numChannels), kPiece);
    for (juce::int64 start = 0; start < reader.lengthInSamples + kPiece; start += kPiece)
        reader.read(&piece, 0, kPiece, start, true, true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return -1;
    CafAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(data, size, false), true));
    if (reader != nullptr)
        ReadAll(*reader, size);

    static const juce::File file = juce::File::createTempFile(".caf");
    if (!file.replaceWithData(data, size))
        return 0;
    DecodedAudioReader decoded;
    if (decoded.Open(file))
    {
        juce::AudioBuffer<float> piece(decoded.GetChannels(), kPiece);
        while (decoded.Read(piece, 0, kPiece) > 0)
        {
        }
    }
    return 0;
}
