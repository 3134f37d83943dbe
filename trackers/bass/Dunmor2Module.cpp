/*
 * Runs the audio side of a threaded bass tracker. The constructor seeds the knobs from the API;
 * ProcessAudioFrame then scales and meters each block before the base class takes it. AnalyseBlock
 * passes blocks to the embedded tracker and publishes its notes in atomics that the panel reads.
 */
#include "trackers/bass/Dunmor2Module.h"

#include "core/CanvasColor.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>

Dunmor2Module::Dunmor2Module(ModuleAPI& moduleApi, bool forcedThreading)
    : ThreadedOndrelModule(moduleApi, kModuleKindTracker, 1, forcedThreading), tracker(moduleApi, kLowestNote, 1024.0f)
{
    labelTexture = api.CreateTexture(1);
    helpTexture = api.CreateTexture(1);
    channelTexture = api.CreateTexture(1);
    api.SetNoteRange(kLowestNote, kHighestNote);
    api.SetInstrumentKind(kInstrumentBass);

    modulations[kAlwaysOne].SetValue(1.0);
    const double gain = std::clamp(static_cast<double>(api.GetInputGain()), -20.0, 20.0);
    // Inverse of the dB mapping used in ProcessAudioFrame: 0 dB becomes 0.5, -20 dB becomes 0.
    modulations[kInputGain].SetValue(std::clamp((gain + 20.0) / 40.0, 0.0, 1.0));
    modulations[kGate].SetValue(std::clamp(static_cast<double>(api.GetGate()), 0.0, 1.0));

    if (labelTexture != nullptr)
        labelTexture->DrawBanner("NOT USABLE YET!");
}

Dunmor2Module::~Dunmor2Module()
{
    // Must happen here, because AnalyseBlock uses tracker and hopFrame, which are destroyed before
    // the base class destructor runs.
    StopTracking();
}

void Dunmor2Module::Prepare(bool flag, int32_t sampleRate, int32_t blockSize)
{
    preparedRate = sampleRate;
    tracker.Prepare(flag, sampleRate, blockSize);
    // Comes last so that tracking starts with a tracker that already knows its rate.
    StartTrackingIfThreaded();
}

OndrelFrame* Dunmor2Module::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    inputChannels.store(ChannelCount(block.kind), std::memory_order_relaxed);
    const auto decibels = static_cast<float>(modulations[kInputGain].Value() * 40.0 - 20.0);
    // Applied before the mix, so the meter and the tracker both see the amplified signal. A knob
    // at 0.75 gives +10 dB.
    block.ApplyGain(DBToGain(decibels, -100.0f));

    const int n = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    std::fill(monoMix, monoMix + SignalBlock::kMaxFrames, 0.0f);
    block.MixToMono(monoMix);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(monoMix[i]) * monoMix[i];
    // An empty block reports silence instead of dividing by zero.
    inputRms.store(n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f, std::memory_order_relaxed);

    return ThreadedOndrelModule::ProcessAudioFrame(block, frame);
}

OndrelFrame* Dunmor2Module::AnalyseBlock(SignalBlock& block, OndrelFrame&)
{
    // Worked out per call because the tracker may change rate between hops; 256 samples at 44100
    // Hz last about 5.8 ms.
    hopFrame.durationInMs = static_cast<float>(static_cast<double>(kHop) / tracker.RateOfNextHop() * 1000.0);
    tracker.SetGate(static_cast<float>(modulations[kGate].Value()));
    OndrelFrame* frame = tracker.ProcessAudioFrame(block, &hopFrame);
    if (frame == nullptr)
    {
        // Without a frame the display is emptied, so old notes do not linger.
        shownVoices.store(0, std::memory_order_relaxed);
        return nullptr;
    }
    const int count = std::min(frame->notes.LiveCount(), kShownVoices);
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& v = frame->notes.voices[i];
        shownAge[static_cast<size_t>(i)].store(v.age, std::memory_order_relaxed);
        shownPitch[static_cast<size_t>(i)].store(v.pitch.Newest(), std::memory_order_relaxed);
        shownAmplitude[static_cast<size_t>(i)].store(std::max(v.amplitude.Newest(), 1.0f), std::memory_order_relaxed);
    }
    shownVoices.store(count, std::memory_order_relaxed);
    return frame;
}

float Dunmor2Module::GetMeterValue() const
{
    // A level of -20 dB gives 40 / 60 = 0.67.
    return (GainToDB(GetInputRms(), -60.0f) + 60.0f) / 60.0f;
}
