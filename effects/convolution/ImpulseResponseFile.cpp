/*
 * Decodes an audio file into memory under a length and a size limit. Read checks the file,
 * collects decoded pieces until the decoder stops or a limit is passed, and only then joins them
 * into one buffer. Each refusal returns before the caller's buffer and rate are touched, with its
 * reason in the message.
 */
#include "effects/convolution/ImpulseResponseFile.h"

#include "core/juce/DecodedAudioReader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace
{
constexpr int kPieceSamples = 1 << 16;

juce::String Named(const juce::File& file)
{
    return "Impulse response " + file.getFullPathName().quoted();
}
} // namespace

juce::File ImpulseResponseFile::FileForPath(const juce::String& path)
{
    // An empty or relative path gives the empty File, which Read refuses as missing, so a relative
    // path is not resolved against the working directory.
    if (!juce::File::isAbsolutePath(path))
        return {};
    return juce::File(path);
}

bool ImpulseResponseFile::Read(const juce::File& file, juce::AudioBuffer<float>& destination, int& rate,
                               juce::String& message) const
{
    message.clear();
    if (file == juce::File() || !file.existsAsFile())
    {
        message = Named(file) + ": no such file";
        return false;
    }
    try
    {
        DecodedAudioReader reader;
        if (!reader.Open(file))
        {
            message = Named(file) + ": not a readable audio file";
            return false;
        }
        const double sampleRate = reader.GetSampleRate();
        const int channels = reader.GetChannels();
        // Keeps the quotient kMaxSamples / channels below at 1 or more.
        if (channels > kMaxSamples)
        {
            message = Named(file) + ": " + juce::String(channels) + " channels are too many";
            return false;
        }
        // Frames of 30 s or more are refused; so are more samples than the
        // budget allows.
        const int64_t refuseFrom = static_cast<int64_t>(std::ceil(kMaxSeconds * sampleRate));
        // Stereo at 44100 Hz: refuseFrom is 1323000 and the budget 4194304 frames, so maxFrames is
        // 1322999. Eight channels at 48000 Hz: the budget of 1048576 frames is the smaller one and
        // decides.
        const int64_t maxFrames = std::min<int64_t>(refuseFrom - 1, kMaxSamples / channels);

        // Pieces as the decoder delivers them; one extra frame tells a file at
        // the limit from one beyond it.
        const int pieceFrames = std::max(1, kPieceSamples / channels);
        std::vector<juce::AudioBuffer<float>> pieces;
        std::vector<int> pieceLengths;
        int64_t total = 0;
        while (total <= maxFrames)
        {
            // The last request is cut so that total cannot pass maxFrames + 1, however long the
            // file is.
            const int want = static_cast<int>(std::min<int64_t>(pieceFrames, maxFrames + 1 - total));
            juce::AudioBuffer<float> piece(channels, want);
            const int got = reader.Read(piece, 0, want);
            if (got <= 0)
                break;
            // The decoder may deliver less than was asked for. The piece keeps its full size, so
            // the valid length is stored beside it and bounds the copy below.
            pieces.push_back(std::move(piece));
            pieceLengths.push_back(got);
            total += got;
        }
        // Tested before the claimed length, since a loop stopped by the limit has left the rest of
        // the file unread. With the eight channels above, total is 1048577, below refuseFrom, so
        // the message names the sample budget.
        if (total > maxFrames)
        {
            message = total >= refuseFrom
                          ? Named(file) + " is " + juce::String(kMaxSeconds, 0) + " seconds or longer: not loaded"
                          : Named(file) + " holds more than " + juce::String(kMaxSamples) + " samples: not loaded";
            return false;
        }
        if (reader.EndedBeforeClaimedLength())
        {
            message = Named(file) + " ends after " + juce::String(reader.GetFramesRead()) + " of the " +
                      juce::String(reader.GetClaimedLength()) + " frames its header claims (cut or forged): not loaded";
            return false;
        }
        if (total == 0)
        {
            message = Named(file) + " holds no audio: not loaded";
            return false;
        }

        int64_t keep = total;
        // Trimming comes after the checks, so a file over the limits is refused even if only its
        // start is wanted. 0.25 s at 48000 Hz keeps 12000 frames; a shorter file is not padded.
        if (keepSeconds > 0.0)
            keep = std::min(keep, static_cast<int64_t>(keepSeconds * sampleRate));
        juce::AudioBuffer<float> samples(channels, static_cast<int>(keep));
        int64_t at = 0;
        for (size_t i = 0; i < pieces.size() && at < keep; ++i)
        {
            const int n = static_cast<int>(std::min<int64_t>(pieceLengths[i], keep - at));
            for (int ch = 0; ch < channels; ++ch)
                samples.copyFrom(ch, static_cast<int>(at), pieces[i], ch, 0, n);
            at += n;
        }
        // Nothing after this move can refuse the file, so buffer and rate change together.
        destination = std::move(samples);
        rate = juce::roundToInt(sampleRate);
        return true;
    }
    catch (const std::exception&)
    {
        message = Named(file) + ": could not be read";
        return false;
    }
}
