/*
 * Runs one hop of the two-note tracker and owns the data that lives between hops.
 * ProcessAudioFrame hands the front end's spectra to TrackHop, which tracks voices in workFrame,
 * and PublishVoices then derives resultFrame from it. That order matters because publishing also
 * reads mediumRegions, which TrackHop fills for the same medium spectrum. The peak, chain and
 * candidate members are working room for a single hop.
 */
#include "trackers/final/FinalTracker3Module.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/HypothesisSearch.h"
#include "trackers/final/VoicePublication.h"
#include "trackers/final/VoiceTracking.h"

namespace
{
constexpr uint32_t kCelloViolinFlags = 512;
// Independent of the owner's highest note: a lowest note of 36 gives the frame the range 36 to 84,
// while the candidate scan still goes up to the owner's limit.
constexpr int kNoteSpan = 48; // the work frame's note range above its lowest note
constexpr double kPeakFloorDb = 10.0;
constexpr float kPanelGrey = 0.8f;
} // namespace

FinalTracker3Module::FinalTracker3Module(ModuleAPI& moduleApi, DFTModule* dft, const std::atomic<int32_t>* lowest,
                                         const std::atomic<int32_t>* highest)
    : OndrelModule(moduleApi, kModuleKindInstrument), lowestNote(lowest), highestNote(highest), frontEnd(dft)
{
    widgetTexture = api.CreateTexture(1);
}

FinalTracker3Module::~FinalTracker3Module() = default;

void FinalTracker3Module::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (widgetTexture != nullptr)
        widgetTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, kPanelGrey);
}

void FinalTracker3Module::PaintWithEvents(const Sprite&, MouseState&, const KeyState&, RenderLoop*)
{
    hopGate.WaitForHop();
}

void FinalTracker3Module::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = static_cast<double>(rate);
}

OndrelFrame* FinalTracker3Module::ProcessNoteFrame(OndrelFrame* frame)
{
    return frame;
}

OndrelFrame* FinalTracker3Module::ProcessAudioFrame(SignalBlock&, OndrelFrame*)
{
    resultFrame.flags = kCelloViolinFlags;
    // TrackHop divides by the rate and uses the front end and its spectra unchecked, so this test
    // has to come first.
    if (!(sampleRate > 0.0) || frontEnd == nullptr || frontEnd->spectra == nullptr)
        return &resultFrame;
    const DFTModule::Spectra& spectra = *frontEnd->spectra;
    TrackHop(spectra.bins[DFTModule::kLong], spectra.bins[DFTModule::kMedium], spectra.bins[DFTModule::kShort]);
    PublishVoices(spectra.bins[DFTModule::kMedium]);
    return &resultFrame;
}

void FinalTracker3Module::TrackHop(const float* longSpectrum, const float* mediumSpectrum, const float* shortSpectrum)
{
    hopGate.Enter();

    // Each bound is read once, so the whole hop works with the same pair even if the owner changes
    // them meanwhile. A null pointer selects the fixed default.
    const int lowest = lowestNote != nullptr ? lowestNote->load(std::memory_order_relaxed) : 36;
    const int highest = highestNote != nullptr ? highestNote->load(std::memory_order_relaxed) : 100;
    // Length of one 256-sample hop; at 44100 Hz this is about 5.8 ms.
    const float frameMs = static_cast<float>(256.0 / sampleRate * 1000.0);
    workFrame.durationInMs = frameMs;
    workFrame.lowestNote = lowest;
    workFrame.highestNote = lowest + kNoteSpan;
    workFrame.flags = kCelloViolinFlags;

    // Peaks and regions.
    const SpectrumView longView{longSpectrum, nullptr, sampleRate};
    // The views only point at the region maps, so they can be made before the maps are filled
    // below. The long view has no map and carries null.
    const SpectrumView mediumView{mediumSpectrum, mediumRegions.data(), sampleRate};
    const SpectrumView shortView{shortSpectrum, shortRegions.data(), sampleRate};
    regionWalk.Build(shortSpectrum, shortRegions);
    regionWalk.Build(mediumSpectrum, mediumRegions);
    const double hzPerBin = sampleRate / 4096.0;
    const double threshold = frontEnd->FloorGain(kPeakFloorDb);
    // The list in picked is shared by all three windows, so each chain build has to use it before
    // the next pick replaces it.
    PickSpectralPeaks(mediumSpectrum, hzPerBin, threshold, picked);
    chains.medium.Build(picked, kFinalMediumPeaks, mediumView, *frontEnd);
    PickSpectralPeaks(longSpectrum, hzPerBin, threshold, picked);
    chains.longWindow.Build(picked, kFinalLongPeaks, longView, *frontEnd);
    PickSpectralPeaks(shortSpectrum, hzPerBin, threshold, picked);
    chains.shortWindow.Build(picked, kFinalShortPeaks, shortView, *frontEnd);

    // Chains and candidates.
    state.ClearHopTables();
    ScanCandidatePitches(chains, static_cast<float>(lowest), static_cast<float>(highest), state);
    UpdateLeakyChainCounts(state);
    summary = SummariseCandidates(state, lowest, highest);

    // Hypotheses and the path step.
    BuildCandidateMap(summary, state.lastHop, HypothesisSpectra{mediumView, shortView}, candidates);
    StepPaths(candidates, state, mediumView, nextPaths);
    chosen = ChooseAndRotate(nextPaths, state);
    state.levelIndicator.store(LevelIndicatorOf(state), std::memory_order_relaxed);

    // Voices.
    TrackVoices(chosen, VoiceTrackingInputs{mediumView, shortView, frontEnd, frameMs}, workFrame.notes, state.lastHop);

    hopGate.Leave();
}

// The leading :: is needed in the body, because inside the class this method hides the free
// function of the same name. The spectrum must be the one last given to TrackHop, or mediumRegions
// would not match it.
void FinalTracker3Module::PublishVoices(const float* mediumSpectrum)
{
    ::PublishVoices(workFrame, resultFrame, SpectrumView{mediumSpectrum, mediumRegions.data(), sampleRate});
}
