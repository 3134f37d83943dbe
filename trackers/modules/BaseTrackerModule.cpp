/*
 * Conditions the input of a tracker module and runs its two analysis stages, a DFT front end
 * followed by one final tracker chosen by instrument kind. ProcessAudioFrame applies the gain,
 * measures the level and publishes the noise floor before passing the block to the
 * ThreadedOndrelModule base. AnalyseBlock is the analysis step: it runs the DFT first, then the
 * tracker that was built with a pointer to it. Atomics carry the noise floor into the analysis and
 * the levels and voice display out of it.
 */
#include "trackers/modules/BaseTrackerModule.h"

#include "core/CanvasColor.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/FinalTracker3Module.h"
#include "trackers/final/FinalTrackerModule.h"
#include "trackers/modules/TrackerParameters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kDefaultRate = 44100;
constexpr int kReportedLowestNote = 38;
constexpr int kReportedHighestNote = 102;
constexpr float kDefaultNoiseFloor = 0.5f; // -80 dB
} // namespace

BaseTrackerModule::BaseTrackerModule(int kindOfInstrument, ModuleAPI& moduleApi, int lowest, int highest,
                                     bool forcedThreading)
    : ThreadedOndrelModule(moduleApi, kModuleKindTracker, 1, forcedThreading), lowestNote(lowest), highestNote(highest),
      instrumentKind(kindOfInstrument)
{
    iconTexture = api.CreateTexture(1);
    helpTexture = api.CreateTexture(1);
    bannerTexture = api.CreateTexture(1);
    api.SetInstrumentKind(instrumentKind);

    modulations[kPolyphony].SetValue(1.0f);
    // Stores a gain of 0..20 dB as 0..1, so 5 dB becomes 0.25; ProcessAudioFrame multiplies by 20
    // to undo it.
    modulations[kInputGain].SetValue(std::clamp(api.GetInputGain() / 20.0f, 0.0f, 1.0f));
    modulations[kGate].SetValue(std::clamp(api.GetGate(), 0.0f, 1.0f));
    modulations[kNoiseFloor].SetValue(kDefaultNoiseFloor);
    // Maps the 0..1 setting to -90..-70 dB. ProcessAudioFrame repeats this formula, so both must
    // change together.
    noiseFloorDb.store(kDefaultNoiseFloor * 20.0f - 90.0f);

    // Must exist before either tracker, which receives its raw pointer along with the addresses of
    // the two note limits.
    dft = std::make_unique<DFTModule>(api);
    if (instrumentKind == kInstrumentBass)
        finalTracker = std::make_shared<FinalTrackerModule>(api, dft.get(), &lowestNote, &highestNote);
    else
    {
        finalTracker3 = std::make_shared<FinalTracker3Module>(api, dft.get(), &lowestNote, &highestNote);
        finalTracker3->SetGate(static_cast<float>(modulations[kGate].Value()));
    }
    api.SetPortType(api.GetHost().host, kPolyphony, 3); // the program-wide API reads 0 as host 0
}

BaseTrackerModule::~BaseTrackerModule()
{
    // Nothing the analysis uses may go while a hop still runs.
    StopTracking();
    // The trackers were given a raw pointer to the DFT module, so they are released before it.
    finalTracker.reset();
    finalTracker3.reset();
    dft.reset();
}

void BaseTrackerModule::Prepare(bool flag, int32_t rate, int32_t blockSize)
{
    // A rate of zero or less leaves the stored rate alone, though the stages and the base below
    // still receive the value as passed.
    if (rate > 0)
        sampleRate.store(rate, std::memory_order_relaxed);
    // The reported range is fixed at 38..102 and does not follow lowestNote and highestNote.
    api.SetNoteRange(kReportedLowestNote, kReportedHighestNote);
    dft->Prepare(false, rate, blockSize);
    if (finalTracker != nullptr)
        finalTracker->Prepare(flag, rate, blockSize);
    else if (finalTracker3 != nullptr)
        finalTracker3->Prepare(flag, rate, blockSize);
    // The base comes last, so both stages are prepared by the time its own preparation runs.
    ThreadedOndrelModule::Prepare(flag, rate, blockSize);
}

OndrelFrame* BaseTrackerModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    // Changes the block in place, so the level below and the later analysis both see the amplified
    // signal. A setting of 0.5 means 10 dB, about 3.16 times the amplitude.
    block.ApplyGain(DBToGain(static_cast<float>(modulations[kInputGain].Value()) * 20.0f, -100.0f));

    const int frames = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    std::fill(std::begin(mixBuffer), std::end(mixBuffer), 0.0f);
    block.MixToMono(mixBuffer);
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += static_cast<double>(mixBuffer[i]) * static_cast<double>(mixBuffer[i]);
    // Root mean square of the mono mix; an empty block stores 0 instead of dividing by zero.
    inputLevel.store(frames > 0 ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f, std::memory_order_relaxed);
    noiseFloorDb.store(static_cast<float>(modulations[kNoiseFloor].Value()) * 20.0f - 90.0f, std::memory_order_relaxed);

    return ThreadedOndrelModule::ProcessAudioFrame(block, frame);
}

OndrelFrame* BaseTrackerModule::AnalyseBlock(SignalBlock& block, OndrelFrame& work)
{
    // Any other block length returns before the stages run and before PublishDisplay, so the
    // display keeps the values of the last full hop.
    if (block.frames != kHop)
        return nullptr;
    // Loaded once per hop, so one floor holds for the whole DFT pass.
    dft->noiseFloor = noiseFloorDb.load(std::memory_order_relaxed);
    dft->ProcessAudioFrame(block, &work);
    frontEndLevel.store(dft->level, std::memory_order_relaxed);

    OndrelFrame* result = nullptr;
    if (finalTracker != nullptr)
        result = finalTracker->ProcessAudioFrame(block, &work);
    else if (finalTracker3 != nullptr)
        result = finalTracker3->ProcessAudioFrame(block, &work);
    // Also called with a null result, which clears the display.
    PublishDisplay(result);
    return result;
}

void BaseTrackerModule::PublishDisplay(const OndrelFrame* result)
{
    if (result == nullptr)
    {
        displayCount.store(0, std::memory_order_relaxed);
        return;
    }
    // Voices beyond kDisplayVoices are left out of the display only; the returned frame keeps
    // them.
    const int count = std::min(result->notes.LiveCount(), kDisplayVoices);
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& v = result->notes.voices[i];
        displayPitch[i].store(v.pitch.Newest(), std::memory_order_relaxed);
        // Levels are raised to at least 1, so an amplitude of 0.2 is shown as 1 while 3 stays 3.
        displayLevel[i].store(std::max(v.amplitude.Newest(), 1.0f), std::memory_order_relaxed);
    }
    displayCount.store(count, std::memory_order_relaxed);
}

float BaseTrackerModule::GetLevelIndicator() const
{
    if (finalTracker != nullptr)
        return finalTracker->GetLevelIndicator();
    return finalTracker3 != nullptr ? finalTracker3->GetLevelIndicator() : 0.0f;
}

// Only one of the two trackers is created, so the value reaches a single stage.
void BaseTrackerModule::SetStageGate(float value)
{
    if (finalTracker != nullptr)
        finalTracker->SetGate(value);
    if (finalTracker3 != nullptr)
        finalTracker3->SetGate(value);
}

void BaseTrackerModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawTrackerParameter(*this, i, texture, selected);
}

PanelAppearance BaseTrackerModule::GetPanelStyle()
{
    return TrackerPanelAppearance();
}
