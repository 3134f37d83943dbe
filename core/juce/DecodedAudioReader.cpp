#include "core/juce/DecodedAudioReader.h"

#include "core/juce/CafAudioFormat.h"
#include "core/juce/FlacFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The file stream under JUCE's reader, counting the bytes asked for and the
// bytes the file gave: an uncompressed reader asks for exactly the bytes of
// the frames it decodes, so a short read shows where the data really ends.
class DecodedAudioReader::CountingStream : public juce::InputStream
{
public:
    explicit CountingStream(std::unique_ptr<juce::InputStream> in) : source(std::move(in)) {}

    int read(void* destination, int bytes) override
    {
        const int got = source->read(destination, bytes);
        asked += std::max(bytes, 0);
        given += std::max(got, 0);
        return got;
    }
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    void StartCounting() { asked = given = 0; }
    int64_t Asked() const { return asked; }
    int64_t Given() const { return given; }

private:
    std::unique_ptr<juce::InputStream> source;
    int64_t asked = 0;
    int64_t given = 0;
};

DecodedAudioReader::DecodedAudioReader() = default;
DecodedAudioReader::~DecodedAudioReader() = default;

bool DecodedAudioReader::Open(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    auto in = file.createInputStream();
    if (in == nullptr)
        return false;
    auto counting = std::make_unique<CountingStream>(std::move(in));
    CountingStream* const counter = counting.get();

    juce::AudioFormatManager formats;
    // CAF first: it is told by its magic, while the MP3 reader takes any
    // stream in which it finds a frame sync (a CAF's samples can hold one).
    formats.registerFormat(new CafAudioFormat(), false);
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> found(formats.createReaderFor(std::move(counting)));
    if (found == nullptr)
        return false;

    const juce::String format = found->getFormatName();
    if (format.startsWithIgnoreCase("FLAC"))
    {
        // JUCE's FLAC reader pads to the STREAMINFO length with silence, so
        // FLAC goes through a decoder that stops at the last real frame.
        found.reset();
        flac = std::make_unique<FlacFileDecoder>();
        if (!flac->Open(file))
            return false;
        sampleRate = flac->GetSampleRate();
        channels = flac->GetChannels();
        claimedLength = flac->GetClaimedLength();
    }
    else
    {
        reader = std::move(found);
        stream = counter;
        countsBytes = format.startsWithIgnoreCase("WAV") || format.startsWithIgnoreCase("AIFF");
        sampleRate = reader->sampleRate;
        channels = static_cast<int>(reader->numChannels);
        claimedLength = std::max<int64_t>(0, reader->lengthInSamples);
    }
    return channels > 0 && std::isfinite(sampleRate) && sampleRate > 0.0;
}

int DecodedAudioReader::Read(juce::AudioBuffer<float>& destination, int startFrame, int frames)
{
    if (ended || frames <= 0 || channels <= 0)
        return 0;
    const int count = std::min(channels, destination.getNumChannels());
    int decoded = 0;
    if (flac != nullptr)
    {
        decoded = flac->Read(destination, startFrame, frames);
    }
    else if (reader != nullptr && count > 0)
    {
        // Never past the header's length: JUCE's readers answer that with
        // silence rather than data.
        const int wanted = static_cast<int>(std::min<int64_t>(frames, claimedLength - framesRead));
        if (wanted > 0)
        {
            std::vector<float*> pointers(static_cast<size_t>(count));
            for (int ch = 0; ch < count; ++ch)
                pointers[static_cast<size_t>(ch)] = destination.getWritePointer(ch, startFrame);
            stream->StartCounting();
            if (reader->read(pointers.data(), count, framesRead, wanted))
            {
                decoded = wanted;
                // An uncompressed reader asked for wanted x frame-size bytes;
                // a short read ends the data inside this piece.
                if (countsBytes && stream->Given() < stream->Asked())
                {
                    const int64_t bytesPerFrame = stream->Asked() / wanted;
                    decoded = bytesPerFrame > 0 ? static_cast<int>(stream->Given() / bytesPerFrame) : 0;
                    ended = true;
                }
            }
            else
            {
                ended = true;
            }
        }
    }
    framesRead += decoded;
    if (decoded < frames)
        ended = true;
    return decoded;
}
