/*
 * Loads the part of an audio file that a region plays and rebases the region's points onto it.
 * LoadRegionSamples works out the span, has ReadData decode it into new arrays with a zero tail,
 * and then shifts end and loop points so that frame 0 is the old offset. The arrays belong to the
 * region until FreeRegionSamples releases them.
 */
#include "instruments/samplers/RegionSamples.h"

#include "core/juce/DecodedAudioReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
constexpr int kPieceFrames = 1 << 15;

int32_t Saturated(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Decodes `skip` frames to nowhere, then `count` frames into the channels;
// false when the data ends first.
bool Decode(DecodedAudioReader& reader, int64_t skip, int64_t count, std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> piece(static_cast<int>(channels.size()), kPieceFrames);
    // The offset is reached by decoding and discarding, piece by piece; a read may return fewer
    // frames than asked.
    while (skip > 0)
    {
        const int got = reader.Read(piece, 0, static_cast<int>(std::min<int64_t>(skip, kPieceFrames)));
        if (got <= 0)
            return false;
        skip -= got;
    }
    int64_t done = 0;
    while (done < count)
    {
        const int got = reader.Read(piece, 0, static_cast<int>(std::min<int64_t>(count - done, kPieceFrames)));
        if (got <= 0)
            return false;
        for (size_t c = 0; c < channels.size(); ++c)
        {
            const float* from = piece.getReadPointer(static_cast<int>(c));
            channels[c].insert(channels[c].end(), from, from + got);
        }
        done += got;
    }
    return true;
}

float* WithTail(const std::vector<float>& samples)
{
    float* array = new float[samples.size() + kRegionTailFrames];
    std::copy(samples.begin(), samples.end(), array);
    std::fill(array + samples.size(), array + samples.size() + kRegionTailFrames, 0.0f);
    return array;
}

bool Clipped(const std::vector<float>& samples)
{
    // Written as a negation so that NaN counts as clipped too.
    return std::any_of(samples.begin(), samples.end(), [](float s) { return !(std::fabs(s) <= 1.0f); });
}

// Leaves null arrays and rate 0 when the span is under 101 frames, too long, or not fully
// decodable. Each channel is judged by itself, so one clipped channel is dropped without the
// other.
void ReadData(SfzRegion& r, DecodedAudioReader& reader, int64_t count)
{
    r.left = r.right = nullptr;
    r.sampleRate = 0.0f;
    const int channelCount = std::min(reader.GetChannels(), 2);
    if (count < 101 || count >= kMaxLoadedFrames || channelCount < 1 || r.offset < 0)
        return;
    std::vector<std::vector<float>> channels(static_cast<size_t>(channelCount));
    if (!Decode(reader, r.offset, count, channels))
        return;
    r.sampleRate = static_cast<float>(reader.GetSampleRate());
    if (!Clipped(channels[0]))
        r.left = WithTail(channels[0]);
    if (channelCount > 1 && !Clipped(channels[1]))
        r.right = WithTail(channels[1]);
}
} // namespace

// True means that the span was acceptable, not that data was loaded: callers have to look at the
// arrays. False leaves the region unchanged.
bool LoadRegionSamples(SfzRegion& r, DecodedAudioReader& reader)
{
    int64_t end = r.end;
    // An end of 0 stands for the length the reader claims.
    if (end == 0)
        end = std::min<int64_t>(reader.GetClaimedLength(), std::numeric_limits<int32_t>::max());
    // The span covers a loop that ends after the region's end.
    const int64_t count = std::max<int64_t>(end, r.loopEnd) - r.offset;
    if (count > kMaxRegionSpan || count < 0)
        return false;
    r.end = static_cast<int32_t>(end);

    // Has to run before the offset is set to 0 below, because it skips that many frames.
    ReadData(r, reader, count);

    const int64_t o = r.offset;
    int64_t loopStart = r.loopStart, loopEnd = r.loopEnd;
    end -= o;
    if (loopStart != 0 || loopEnd != 0)
    {
        // Offset 1000 with loop 2000 to 40000 gives 1000 to 39000.
        if (o <= loopStart && loopStart < loopEnd)
        {
            loopStart -= o;
            loopEnd -= o;
        }
        else
        {
            // A loop starting before the offset starts at the first loaded frame: offset 1000 with
            // loop 500 to 3000 gives 0 to 2000.
            loopStart = 0;
            if (loopEnd > o)
                loopEnd -= o;
        }
        if (loopEnd >= kMaxLoadedFrames)
        {
            loopStart = 0;
            loopEnd = 48000;
        }
    }
    if (loopStart + kRegionTailFrames >= count)
        loopStart = 0;
    // Keeps the loop end within the decoded frames, also after the replacement value above.
    if (loopEnd > count)
        loopEnd = count;
    r.offset = 0;
    r.end = Saturated(end);
    r.loopStart = Saturated(loopStart);
    r.loopEnd = Saturated(loopEnd);
    return true;
}

// Region copies share these arrays, so no copy may still be in use. Nulling the pointers makes a
// second call harmless.
void FreeRegionSamples(SfzGroup& group)
{
    for (SfzRegion& region : group.regions)
    {
        delete[] region.left;
        delete[] region.right;
        region.left = region.right = nullptr;
    }
}
