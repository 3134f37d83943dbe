/*
 * Turns 256-frame hops of guitar, bass or cello input into frames of recognised notes.
 * ProcessAudioFrame gains and measures the block and posts settings as atomics, then the base
 * class brings the audio to AnalyseBlock. That adopts recognisers, runs the spectral front end,
 * the recogniser and in some modes the post-stage, and publishes the voices for the panel.
 * MakeRecognizers builds a whole set for one mode and rate, called from Prepare or from the hop,
 * and one hand-over object carries the set to the analysis.
 */
#include "trackers/modules/Tonvik2Module.h"
#include "trackers/modules/TrackerParameters.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/StateTextNode.h"
#include "core/StringTuning.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "recognition/GuitarMonoRecognitionProcessor.h"
#include "recognition/GuitarRecognitionProcessor7.h"
#include "recognition/HopReport.h"
#include "trackers/base/DFTModule.h"
#include "trackers/poststages/HighwayTrackerModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kDefaultRate = 44100;
// The recognisers hear the input at a tenth; the second opinion at a further half.
constexpr float kRecogniserScale = 0.1f;
constexpr float kSecondOpinionScale = 0.5f;
// A second-opinion voice at or below this pitch gives no hint.
constexpr float kLowestHintPitch = 39.67f;
constexpr int kLowestTrackedNote = 38;
constexpr int kHighestTrackedNote = 102;
} // namespace

Tonvik2Module::Tonvik2Module(ModuleAPI& moduleApi, int kindOfInstrument, bool forcedThreading, const LoadData& data)
    : ThreadedOndrelModule(moduleApi, kModuleKindTracker, 1, forcedThreading), instrumentKind(kindOfInstrument)
{
    helpTexture = api.CreateTexture(1);
    channelsTexture = api.CreateTexture(1);
    api.SetInstrumentKind(instrumentKind);

    // 1.0 maps to index 2, the expressive mode, which therefore applies when a saved state names
    // nothing else.
    modulations[kPolyphony].SetValue(1.0f);
    // The host's gain of 0 to 20 dB is kept as 0 to 1: 5 dB becomes 0.25, and ProcessAudioFrame
    // multiplies by 20 again.
    modulations[kInputGain].SetValue(std::clamp(api.GetInputGain(), 0.0f, 20.0f) / 20.0f);
    modulations[kGate].SetValue(std::clamp(api.GetGate(), 0.0f, 1.0f));
    modulations[kNoiseFloor].SetValue(1.0f);
    gate.store(static_cast<float>(modulations[kGate].Value()));

    dft = std::make_unique<DFTModule>(api);
    // The post-stage is handed the front end's raw pointer, so dft is made first and the
    // destructor drops it last.
    highway = std::make_unique<HighwayTrackerModule>(api, dft.get(), kPostStageVoices);
    api.SetPortType(api.GetHost().host, kPolyphony, 3); // the program-wide API reads 0 as host 0

    // LoadState returns true for any non-null state, so the raw bytes count only when there is no
    // state.
    const bool loaded = data.state != nullptr && LoadState(data);
    if (!loaded && data.begin != nullptr && data.end != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

Tonvik2Module::~Tonvik2Module()
{
    // Nothing the analysis uses may go while a hop still runs.
    StopTracking();
    highway.reset();
    // These pointers are borrowed from recognizerSets; clearing them frees nothing.
    recogniser = nullptr;
    secondOpinion = nullptr;
    dft.reset();
}

int Tonvik2Module::PolyphonyIndex(double value)
{
    // Rounds to the nearest half: 0.2 gives 0, 0.25 to just under 0.75 gives 1, and 0.75 upwards
    // gives 2.
    return static_cast<int>(std::floor(value * 2.0 + 0.5));
}

int Tonvik2Module::ModeOfIndex(int index)
{
    return index <= 0 ? kModeMonophonic : index == 1 ? kModePolyphonic : kModeExpressive;
}

void Tonvik2Module::CreateRecognizers()
{
    const int next = ModeOfIndex(PolyphonyIndex(modulations[kPolyphony].Value()));
    if (next == mode.load())
        return;
    // The gate goes first: an analysis that sees the new mode sees it too.
    gate.store(static_cast<float>(modulations[kGate].Value()));
    mode.store(next);
}

std::shared_ptr<Tonvik2Module::Recognizers> Tonvik2Module::MakeRecognizers(int newMode, int rate) const
{
    auto made = std::make_shared<Recognizers>();
    made->mode = newMode;
    made->rate = rate;
    std::shared_ptr<RecognitionProcessor>& primary = made->main;
    const float g = gate.load() * 0.5f;
    if (instrumentKind == kInstrumentGuitar || instrumentKind == kInstrumentBass)
    {
        StringTuning tuning;
        tuning.SetStandard();
        auto mono = std::make_shared<GuitarMonoRecognitionProcessor>(instrumentKind, rate);
        if (newMode != kModeMonophonic)
        {
            // mono is configured before the move empties it; the SetGate after the branches
            // reaches only the primary.
            mono->SetTrackingMode(2, 2);
            mono->SetGate(g);
            made->second = std::move(mono);
            primary = std::make_shared<GuitarRecognitionProcessor7>(tuning, rate);
            primary->SetTrackingMode(0, 0);
        }
        else
        {
            mono->SetTrackingMode(2, 2);
            primary = std::move(mono);
        }
        primary->SetGate(g);
    }
    else if (instrumentKind == kInstrumentCello)
    {
        // Cello gets this recogniser in every mode and no second opinion. A kind matched by
        // neither branch leaves main null, and the analysis then yields no frames.
        primary = std::make_shared<GuitarMonoRecognitionProcessor>(kInstrumentCello, rate);
        primary->SetTrackingMode(0, 0);
        primary->SetGate(g);
    }
    return made;
}

void Tonvik2Module::TakeUpRecognizers()
{
    int64_t tag = 0;
    if (!recognizerSets.Adopt(tag))
        return;
    const Recognizers* taken = recognizerSets.Active();
    // The raw pointers must change together with the active set, since the set let go may be freed
    // afterwards.
    recogniser = taken->main.get();
    secondOpinion = taken->second.get();
    builtMode = taken->mode;
    builtRate = taken->rate;
    // -1 lies outside the 0 to 1 range, so AnalyseBlock sets the gate again in case it moved while
    // the set was being built.
    appliedGate = -1.0f; // the gate as it is now, at this hop
}

void Tonvik2Module::CollectRetired()
{
    dft->CollectRetired();
    recognizerSets.CollectRetired();
}

void Tonvik2Module::Prepare(bool flag, int32_t rate, int32_t blockSize)
{
    // A rate of zero or below leaves the previous one in force, 44100 at first.
    if (rate > 0)
        sampleRate.store(rate);
    api.SetNoteRange(kLowestTrackedNote, kHighestTrackedNote);
    CreateRecognizers();
    // The recognisers for the new rate are built here, not in the hop.
    // A Prepare at the same rate keeps the recognisers (and what they heard).
    const int wanted = mode.load();
    // Compared with Prepare's own record, because builtMode and builtRate belong to the analysis
    // thread.
    if (rate > 0 && wanted != kModeNone && (wanted != preparedMode || rate != preparedRate))
    {
        preparedMode = wanted;
        preparedRate = rate;
        recognizerSets.Publish(MakeRecognizers(wanted, rate), wanted);
    }
    dft->Prepare(false, rate, blockSize);
    highway->Prepare(false, rate, blockSize);
    // The base goes last: the tracking thread may run from here on, and by now everything it uses
    // is prepared.
    ThreadedOndrelModule::Prepare(flag, rate, blockSize);
}

OndrelFrame* Tonvik2Module::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    inputChannels.exchange(ChannelCount(block.kind));
    CreateRecognizers();
    // Applied before the mix, so level and analysis both see the gained signal. A value of 0.25
    // means 5 dB, about 1.78 times; 0 leaves the block unchanged.
    block.ApplyGain(DBToGain(static_cast<float>(modulations[kInputGain].Value()) * 20.0f, -100.0f));

    const int frames = std::clamp(static_cast<int>(block.frames), 0, static_cast<int>(SignalBlock::kMaxFrames));
    block.MixToMono(mixBuffer);
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += static_cast<double>(mixBuffer[i]) * static_cast<double>(mixBuffer[i]);
    // Root mean square of the mix; an empty block reads 0 instead of dividing by zero.
    inputLevel.exchange(frames > 0 ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f);
    // Spans -90 dB at 0 to -70 dB at 1, so 0.5 gives -80.
    noiseFloorDb.store(static_cast<float>(modulations[kNoiseFloor].Value()) * 20.0f - 90.0f, std::memory_order_relaxed);

    return ThreadedOndrelModule::ProcessAudioFrame(block, frame);
}

OndrelFrame* Tonvik2Module::AnalyseBlock(SignalBlock& block, OndrelFrame& work)
{
    // Any other length returns no frame and leaves the analysis state and the display untouched.
    if (block.frames != kHop)
        return nullptr;

    // Mode is read before gate, the reverse of the order CreateRecognizers stores them in, so a
    // new mode seen here comes with its gate.
    const int wanted = mode.load();
    const int rate = sampleRate.load();
    TakeUpRecognizers();
    // Tested after the take-up, so a set Prepare already posted for this mode and rate is not
    // built twice.
    if (wanted != kModeNone && (wanted != builtMode || rate != builtRate))
    {
        // A mode change: built here, as the hop that follows must use them.
        recognizerSets.Publish(MakeRecognizers(wanted, rate), wanted);
        TakeUpRecognizers();
    }
    // kModeNone also lands on 2, without effect, as recogniser is still null then.
    const int p = builtMode == kModeMonophonic ? 0 : builtMode == kModePolyphonic ? 1 : 2;
    const float g = gate.load();
    if (g != appliedGate)
    {
        appliedGate = g;
        if (recogniser != nullptr)
            recogniser->SetGate(g * 0.5f);
        if (secondOpinion != nullptr)
            secondOpinion->SetGate(g * 0.5f);
    }

    // 256 samples last about 5.8 ms at 44100 and 5.33 ms at 48000.
    recogniserFrame.durationInMs = static_cast<float>(static_cast<double>(kHop) / rate * 1000.0);

    dft->noiseFloor = noiseFloorDb.load(std::memory_order_relaxed);
    // Runs before the hint is written below, so this call can see only the hint left by an earlier
    // hop.
    dft->ProcessAudioFrame(block, &work);

    OndrelFrame* result = nullptr;
    if (recogniser != nullptr)
    {
        block.MixToMono(hopSamples);
        for (float& s : hopSamples)
            s *= kRecogniserScale;
        HopReport report;
        if (recogniser->Process(hopSamples, kHop, 0, &recogniserFrame, &report))
        {
            recogniserFrames.fetch_add(1, std::memory_order_relaxed);
            // Works on a copy, so the flags and squared amplitudes stay out of the frame handed to
            // the recogniser again next hop.
            resultFrame = recogniserFrame;
            resultFrame.flags = kFrameFlags;
            dft->monoHintAge = 0;
            dft->monoHintPitch = 0.0f;

            if (secondOpinion != nullptr)
            {
                // Scales the same buffer again, to 0.1 x 0.5 = 0.05 of the block, so the main
                // recogniser must have run first.
                for (float& s : hopSamples)
                    s *= kSecondOpinionScale;
                HopReport secondReport;
                secondOpinion->Process(hopSamples, kHop, 0, &secondOpinionFrame, &secondReport);
                // Exactly one voice gives a hint; silence or a chord leaves the hint at the zeros
                // set above.
                if (secondOpinionFrame.notes.count == 1)
                {
                    const FrameVoice& v = secondOpinionFrame.notes.voices[0];
                    if (v.pitch.Newest() > kLowestHintPitch)
                    {
                        dft->monoHintAge = v.age;
                        dft->monoHintPitch = v.pitch.Newest();
                    }
                }
            }

            if (p == 0)
                for (int v = 0; v < resultFrame.notes.LiveCount(); ++v)
                    for (FramePartial& partial : resultFrame.notes.voices[v].partials)
                        partial.amplitude *= partial.amplitude;

            // Cello passes through the post-stage in every mode. The note scores go into the front
            // end first, because the post-stage holds a pointer to it.
            if (p == 2 || instrumentKind == kInstrumentCello)
            {
                std::copy(std::begin(report.noteScore), std::end(report.noteScore), std::begin(dft->noteTable));
                result = highway->ProcessAudioFrame(emptyBlock, &resultFrame);
            }
            else
            {
                // Points at a member that the next recognised hop overwrites.
                result = &resultFrame;
            }
        }
        // Updated even when the hop made no frame, so the gate's indicator keeps following the
        // input.
        triggerLevel.store(recogniser->GetTriggerLevel(), std::memory_order_relaxed);
    }
    else
    {
        triggerLevel.store(0.0f, std::memory_order_relaxed);
    }

    PublishDisplay(result);
    return result;
}

void Tonvik2Module::PublishDisplay(const OndrelFrame* result)
{
    if (result == nullptr)
    {
        // Clearing the count is enough: the panel reads voices only below it.
        displayCount.store(0, std::memory_order_relaxed);
        return;
    }
    const int count = std::min(result->notes.LiveCount(), kDisplayVoices);
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& v = result->notes.voices[i];
        displayAge[i].store(v.age, std::memory_order_relaxed);
        displayPitch[i].store(v.pitch.Newest(), std::memory_order_relaxed);
        displayLevel[i].store(std::max(v.amplitude.Newest(), 1.0f), std::memory_order_relaxed);
    }
    displayCount.store(count, std::memory_order_relaxed);
}

bool Tonvik2Module::SaveState(ByteBuffer& writer, FileTree*)
{
    const int current = mode.load();
    // Both polyphonic modes write 6 and are told apart by bends. Monophonic writes bends as "yes",
    // which LoadState ignores because it tests polyphony first.
    writer.WriteKeyInt("polyphony : ", current == kModeMonophonic ? 1 : 6, true);
    writer.WriteKeyText("bends : ", current == kModePolyphonic ? "no" : "yes", true);
    return true;
}

bool Tonvik2Module::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const int polyphony = data.state->GetInt("polyphony", 0);
    const std::string bends = data.state->GetValue("bends", true);
    // 0.0 and 0.5 are the values PolyphonyIndex maps to 0 and 1. The mode itself follows at the
    // next CreateRecognizers call.
    if (polyphony == 1)
        modulations[kPolyphony].SetValue(0.0f);
    else if (bends == "no")
        modulations[kPolyphony].SetValue(0.5f);
    return true;
}

PanelAppearance Tonvik2Module::GetPanelStyle()
{
    return TrackerPanelAppearance();
}
