// Re-tracking: an audio file named in a loop module's state, run through a
// cello and violin tracker of the module's own and recorded into the loop.
#include "core/SignalBlock.h"
#include "core/TransportState.h"
#include "core/juce/DecodedAudioReader.h"
#include "framework/ModuleAPI.h"
#include "framework/SecretModuleAPI.h"
#include "trackers/modules/Sorrin1Module.h"
#include "tracks/LiveTracksModule.h"

#include <algorithm>
#include <cstring>

namespace LiveTracks
{
namespace
{
// A tracker frame lasts one 256-sample hop at 44,100 Hz.
constexpr float kHopMs = 5.804989f;

// The tracker's API while it re-tracks: the module's own host (the same
// records and ports), answering that the player runs on one thread, so the
// tracker analyses every hop inline and each frame it returns belongs to the
// hop just read. Its textures go with it.
class InlineTrackerAPI : public SecretModuleAPI
{
public:
    using SecretModuleAPI::SecretModuleAPI;
    bool IsMultiThreaded() override { return false; }
};

std::unique_ptr<InlineTrackerAPI> TrackerAPIFor(ModuleAPI& api)
{
    if (auto* own = dynamic_cast<SecretModuleAPI*>(&api))
        return std::make_unique<InlineTrackerAPI>(own->GetParent(), api.GetHost().host);
    return std::make_unique<InlineTrackerAPI>(&api, 0);
}

// Fills the block with the next whole hop of the reader's first channel;
// false when fewer than kRetrackHop samples remain.
bool ReadHop(DecodedAudioReader& reader, juce::AudioBuffer<float>& buffer, SignalBlock& block)
{
    constexpr int hop = LiveTracksModule::kRetrackHop;
    buffer.clear();
    int filled = 0;
    while (filled < hop)
    {
        const int got = reader.Read(buffer, filled, hop - filled);
        if (got <= 0)
            return false;
        filled += got;
    }
    auto* mono = static_cast<SignalBlock::MonoArea*>(block.MakeCleared(SignalBlock::kMono));
    block.frames = hop;
    mono->count = hop;
    std::memcpy(mono->samples, buffer.getReadPointer(0), sizeof(float) * hop);
    return true;
}
} // namespace

void LiveTracksModule::RetrackRecording(const juce::File& file)
{
    const PassThrough hold(*this);
    DecodedAudioReader reader;
    if (reader.Open(file))
    {
        OndrelFrame frame;
        frame.durationInMs = kHopMs;
        // The tracker shares this module's host: its defaults and ports land
        // on this module's records, which are set again below.
        const std::unique_ptr<InlineTrackerAPI> trackerApi = TrackerAPIFor(api);
        auto tracker = std::make_unique<Sorrin1Module>(*trackerApi, false);
        tracker->Prepare(false, static_cast<int32_t>(sampleRate), kRetrackHop);
        juce::AudioBuffer<float> buffer(std::max(1, reader.GetChannels()), kRetrackHop);
        SignalBlock block(kRetrackHop);
        int32_t blocks = 0;
        while (blocks < kRetrackBlocks && ReadHop(reader, buffer, block))
        {
            const OndrelFrame* tracked = tracker->ProcessAudioFrame(block, &frame);
            RecordFrame(tracked != nullptr ? *tracked : frame, true, blocks);
            ++blocks;
        }
        tracker.reset();
        loopLength.store(blocks);
        savedSampleRate.store(44100);
        savedBpm.store(static_cast<double>(api.GetPosition().tempo));
    }
    SetParameterPorts(kTable);
    modulations[kPlayback].SetValue(1.0);
    modulations[kRecord].SetValue(0.0);
    modulations[kClear].SetValue(0.0);
    modulations[kKnob].SetValue(0.5);
    for (int i = kRecordInputA; i <= kPlayInputB; ++i)
        modulations[i].SetValue(0.0);
}
} // namespace LiveTracks
