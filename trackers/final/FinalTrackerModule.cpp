/*
 * Runs one hop of the one-note tracker from spectra to voices. TrackHop picks peaks in three
 * windows, builds the candidate lists, fills the note tables, decides on one note and passes it to
 * the voice tracking, each step reading what the one before left in the members. The frame is not
 * cleared between hops, so its voices carry over, while the note tables start empty each time.
 */
#include "trackers/final/FinalTrackerModule.h"

#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "trackers/base/DFTModule.h"
#include "trackers/final/FinalTrackerVoices.h"

#include <algorithm>

namespace
{
constexpr float kPanelGrey = 0.8f;
constexpr int kBassVoiceCap = 2;
constexpr int kOtherVoiceCap = 1;
constexpr int kLastNote = FinalTrackerState::kNotes - 1;
} // namespace

FinalTrackerModule::FinalTrackerModule(ModuleAPI& moduleApi, DFTModule* dft, const std::atomic<int32_t>* lowest,
                                       const std::atomic<int32_t>* highest)
    : OndrelModule(moduleApi, kModuleKindInstrument), lowestNote(lowest), highestNote(highest), frontEnd(dft),
      instrumentKind(moduleApi.GetInstrumentKind())
{
    widgetTexture = api.CreateTexture(1);
}

FinalTrackerModule::~FinalTrackerModule() = default;

int FinalTrackerModule::VoiceCap() const
{
    // Only the bass kind may hold two voices after a hop, for instance an old one still ending
    // beside a new one.
    return instrumentKind == kInstrumentBass ? kBassVoiceCap : kOtherVoiceCap;
}

void FinalTrackerModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (widgetTexture != nullptr)
        widgetTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, kPanelGrey);
}

void FinalTrackerModule::PaintWithEvents(const Sprite&, MouseState&, const KeyState&, RenderLoop*)
{
    hopGate.WaitForHop();
}

void FinalTrackerModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = static_cast<double>(rate);
}

OndrelFrame* FinalTrackerModule::ProcessNoteFrame(OndrelFrame* incoming)
{
    return incoming;
}

OndrelFrame* FinalTrackerModule::ProcessAudioFrame(SignalBlock&, OndrelFrame*)
{
    // Without a rate or spectra the hop is skipped altogether, since TrackHop would divide by the
    // rate and follow these pointers.
    if (!(sampleRate > 0.0) || frontEnd == nullptr || frontEnd->spectra == nullptr)
        return &frame;
    const DFTModule::Spectra& spectra = *frontEnd->spectra;
    TrackHop(spectra.bins[DFTModule::kLong], spectra.bins[DFTModule::kMedium], spectra.bins[DFTModule::kShort]);
    return &frame;
}

void FinalTrackerModule::TrackHop(const float* longSpectrum, const float* mediumSpectrum, const float* shortSpectrum)
{
    // The gate is entered and left by hand, so a return added between the two calls would leave it
    // entered and painting would wait on a hop that never ends.
    hopGate.Enter();

    const float frameMs = static_cast<float>(256.0 / sampleRate * 1000.0);
    frame.lowestNote = kFrameLowestNote;
    frame.highestNote = kFrameHighestNote;
    frame.flags = kFrameFlags;
    frame.durationInMs = frameMs;

    // Peaks.
    regionWalk.Build(mediumSpectrum, mediumRegions);
    // Needs the region map built just before, and supplies the whole against which DecideNote
    // measures the note's share.
    regionTotal = RegionEnergyTotal(mediumSpectrum, mediumRegions);
    // Width of one bin of a 4096-point transform, about 10.8 Hz at 44100 Hz.
    const double hzPerBin = sampleRate / 4096.0;
    PickParabolicPeaks(mediumSpectrum, hzPerBin, mediumPeaks);
    PickParabolicPeaks(longSpectrum, hzPerBin, longPeaks);
    PickParabolicPeaks(shortSpectrum, hzPerBin, shortPeaks);
    const CandidateSources sources{&longPeaks, &mediumPeaks, &shortPeaks, mediumSpectrum, shortSpectrum, sampleRate};
    // Only the bass kind gets a long-window list. For other kinds it is empty, so the long-window
    // chains score 0 and the medium and short windows decide.
    BuildCandidateLists(sources, instrumentKind == kInstrumentBass, *frontEnd, lists);

    // Candidates and the note of the hop.
    state.ClearHopTables();
    // Notes outside 0..127 have no table rows to land on.
    const int lowest =
        std::max(lowestNote != nullptr ? lowestNote->load(std::memory_order_relaxed) : kFrameLowestNote, 0);
    // If the owner's lowest note lies above the highest, the scan has no candidates, the tables
    // stay empty and no note sounds.
    const int highest =
        std::min(highestNote != nullptr ? highestNote->load(std::memory_order_relaxed) : kFrameHighestNote, kLastNote);
    const CandidateSpectra spectra{&lists, longSpectrum, mediumSpectrum, shortSpectrum, sampleRate};
    // The gate is read once, so all candidates of a hop meet the same value.
    ScanCandidateNotes(*frontEnd, spectra, lowest, highest, gate.load(std::memory_order_relaxed), state);
    decision = DecideNote(mediumSpectrum, mediumRegions, regionTotal, sampleRate, state);

    // Voices.
    const OneNoteVoiceInputs voiceInputs{&state,     mediumSpectrum, shortSpectrum, &longPeaks,
                                         sampleRate, frameMs,        VoiceCap()};
    // The call is made on hops without a note too, with 0 standing for none, so that voices
    // already in the frame are still processed.
    TrackOneNoteVoices(decision.sounds ? decision.strongest : 0, voiceInputs, frame.notes);

    hopGate.Leave();
}
