#include "effects/convolution/ImpulseResponseFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <exception>
#include <memory>

namespace
{
// Uncompressed formats hold every frame in the file: a header that claims more
// data than the file has bytes is truncated or forged.
bool ClaimsMoreThanTheFileHolds(const juce::AudioFormatReader& reader, const juce::File& file)
{
    const juce::String format = reader.getFormatName();
    if (!format.startsWithIgnoreCase("WAV") && !format.startsWithIgnoreCase("AIFF"))
        return false;
    const int bytesPerSample = juce::jmax(1, static_cast<int>(reader.bitsPerSample) / 8);
    const double claimed = static_cast<double>(reader.lengthInSamples) * reader.numChannels * bytesPerSample;
    return claimed > static_cast<double>(file.getSize());
}
} // namespace

juce::File ImpulseResponseFile::FileForPath(const juce::String& path)
{
    if (!juce::File::isAbsolutePath(path))
        return {};
    return juce::File(path);
}

bool ImpulseResponseFile::Read(const juce::File& file, juce::AudioBuffer<float>& destination, int& rate) const
{
    if (file == juce::File() || !file.existsAsFile())
        return false;
    try
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
            return false;
        const double sampleRate = reader->sampleRate;
        const int channels = static_cast<int>(reader->numChannels);
        juce::int64 length = reader->lengthInSamples;
        if (channels < 1 || length < 0 || !std::isfinite(sampleRate) || sampleRate <= 0.0)
            return false;
        if (refuseFromSeconds > 0.0 && !(static_cast<double>(length) < refuseFromSeconds * sampleRate))
            return false;
        if (ClaimsMoreThanTheFileHolds(*reader, file))
            return false;
        if (keepSeconds > 0.0)
            length = juce::jmin(length, static_cast<juce::int64>(keepSeconds * sampleRate));
        if (length > std::numeric_limits<int>::max())
            return false;
        juce::AudioBuffer<float> samples(channels, static_cast<int>(length));
        samples.clear();
        if (length > 0 && !reader->read(&samples, 0, static_cast<int>(length), 0, true, true))
            return false;
        destination = std::move(samples);
        rate = juce::roundToInt(sampleRate);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
