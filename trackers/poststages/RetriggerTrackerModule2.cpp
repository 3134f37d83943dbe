/*
 * Follows an earlier stage's voices into its own output frame and decides hop by hop which of them
 * have been struck again. A hop stores the input partials in per-voice histories, drops output
 * voices whose input is gone, then starts, updates or restarts the output voice paired with an
 * input voice. Two id maps tie both sides together and must change in pairs, because a restart
 * gives the output voice a new id. The per-note loudness hold is renewed last, so a re-attack is
 * judged against earlier hops. A separate free function filters spectral peaks against a spectrum.
 */
#include "trackers/poststages/RetriggerTrackerModule2.h"

#include "core/PitchRounding.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "trackers/base/DFTModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kNotes = 128;
constexpr int kMaxOutputVoices = kMaxAddedVoices;
constexpr float kUpdateDecay = 1.03f;
constexpr double kGrowthRatio = 1.01;
constexpr double kGrowthThreshold = 1.575;
constexpr double kReattackFloorDb = 6.0;
constexpr float kReattackMargin = 1.1f;
// Up to this age a different rounded pitch counts as a new note; later the same movement is
// followed as a bend. Without a note change, a restart has to wait until kReattackAge.
constexpr int kNoteChangeAge = 9;
constexpr int kReattackAge = 11;
constexpr float kHoldDecay = 0.95f;

float Frequency(float pitch)
{
    return static_cast<float>(NoteToFrequency(pitch));
}
} // namespace

RetriggerTrackerModule2::RetriggerTrackerModule2(ModuleAPI& moduleApi, DFTModule* dft)
    : OndrelModule(moduleApi, kModuleKindInstrument), frontEnd(dft)
{
    panelTexture = api.CreateTexture(1);
}

void RetriggerTrackerModule2::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

void RetriggerTrackerModule2::BuildPanel(const std::string&)
{
    if (panelTexture == nullptr)
        return;
    panelTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.5f);
    panelTexture->SetBoxLevel(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.01f);
}

void RetriggerTrackerModule2::PaintBody(const Sprite&, MouseState&, RenderLoop*)
{
}

OndrelFrame* RetriggerTrackerModule2::ProcessNoteFrame(OndrelFrame* frame)
{
    return frame;
}

// ---------------------------------------------------------------------------
// Fixed tables

void RetriggerTrackerModule2::PartialHistory::Push(const FrameVoice& voice)
{
    // The index moves before the write, so Newest reads what was just pushed. In a cleared history
    // FiveBack reads 0 until the sixth push, which keeps IsGrowing false for the first five hops.
    index = (index + 1) % kHistoryLength;
    rings[0][index] = 0.0f;
    for (int k = 1; k < kHistoryRings; ++k)
        rings[k][index] = voice.partials[k - 1].amplitude;
}

bool RetriggerTrackerModule2::IdMap::Find(int32_t key, int32_t& value) const
{
    for (int i = 0; i < count; ++i)
        if (entries[static_cast<size_t>(i)].key == key)
        {
            // On a miss, value keeps what the caller put there.
            value = entries[static_cast<size_t>(i)].value;
            return true;
        }
    return false;
}

void RetriggerTrackerModule2::IdMap::Set(int32_t key, int32_t value)
{
    for (int i = 0; i < count; ++i)
        if (entries[static_cast<size_t>(i)].key == key)
        {
            entries[static_cast<size_t>(i)].value = value;
            return;
        }
    // A new key is dropped silently when the table is full, so callers that depend on the entry
    // have to look it up again.
    if (count < kMaxFollowed)
        entries[static_cast<size_t>(count++)] = Entry{key, value};
}

void RetriggerTrackerModule2::IdMap::Erase(int32_t key)
{
    for (int i = 0; i < count; ++i)
        if (entries[static_cast<size_t>(i)].key == key)
        {
            // The last entry fills the gap, so the order of entries is not kept.
            entries[static_cast<size_t>(i)] = entries[static_cast<size_t>(count - 1)];
            --count;
            return;
        }
}

RetriggerTrackerModule2::PartialHistory* RetriggerTrackerModule2::HistoryOf(int32_t inputId)
{
    // One pass looks for the id and remembers the first free slot in case there is no match. The
    // result is null when the table is full.
    PartialHistory* unused = nullptr;
    for (PartialHistory& history : histories)
    {
        if (history.used && history.inputId == inputId)
            return &history;
        if (!history.used && unused == nullptr)
            unused = &history;
    }
    if (unused == nullptr)
        return nullptr;
    *unused = PartialHistory();
    unused->used = true;
    unused->inputId = inputId;
    return unused;
}

// A history lives while its input voice is in the input frame; this also
// drops the histories of voices that never got an output voice.
void RetriggerTrackerModule2::ForgetAbsentInputs(const OndrelFrame& input)
{
    for (PartialHistory& history : histories)
        if (history.used && input.notes.FindVoice(history.inputId) == nullptr)
            history.used = false;
}

// ---------------------------------------------------------------------------
// Block pass

OndrelFrame* RetriggerTrackerModule2::ProcessAudioFrame(SignalBlock& block, OndrelFrame* input)
{
    const float hopMs = sampleRate > 0.0 ? static_cast<float>(block.frames / sampleRate * 1000.0) : 0.0f;
    outputFrame.durationInMs = hopMs;
    outputFrame.flags = 2;

    // The reset comes before the early return below, so the first call clears the stage even while
    // there are no spectra.
    if (resetPending)
    {
        resetPending = false;
        outputFrame.notes.count = 0;
        voiceOfInput.Clear();
        inputOfVoice.Clear();
        for (PartialHistory& history : histories)
            history.used = false;
    }

    if (input == nullptr || frontEnd == nullptr || frontEnd->spectra == nullptr || !(sampleRate > 0.0))
        return input;
    const float* spectrum = frontEnd->spectra->bins[DFTModule::kShort];
    // At 44100 Hz this is about 0.0929 bins per Hz, which puts 440 Hz near bin 40.87.
    const double binsPerHz = 4096.0 / sampleRate;

    // Slots of vanished inputs are freed before new ones are claimed. The pushes then come before
    // FollowVoice, whose growth test expects this hop's partials as the newest entry.
    ForgetAbsentInputs(*input);
    for (int i = 0; i < input->notes.LiveCount(); ++i)
        if (PartialHistory* history = HistoryOf(input->notes.voices[i].id))
            history->Push(input->notes.voices[i]);

    // Ended voices leave before new ones start, so their places count as free in this same hop.
    RemoveEndedVoices(*input);

    for (int i = 0; i < input->notes.LiveCount(); ++i)
        FollowVoice(input->notes.voices[i], spectrum, binsPerHz, hopMs);

    UpdateLoudnessHold(spectrum, binsPerHz);
    return &outputFrame;
}

void RetriggerTrackerModule2::RemoveEndedVoices(const OndrelFrame& input)
{
    int32_t ended[kMaxFrameVoices];
    int endedCount = 0;
    for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
    {
        const int32_t outputId = outputFrame.notes.voices[i].id;
        int32_t inputId = 0;
        // An output voice without a map entry ends too, not just one whose input voice has gone.
        if (!inputOfVoice.Find(outputId, inputId) || input.notes.FindVoice(inputId) == nullptr)
            ended[endedCount++] = outputId;
    }
    if (endedCount == 0)
        return;
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
    {
        const int32_t outputId = outputFrame.notes.voices[i].id;
        if (std::find(ended, ended + endedCount, outputId) == ended + endedCount)
            kept[keptCount++] = outputId;
    }
    for (int i = 0; i < endedCount; ++i)
    {
        int32_t inputId = 0;
        // The input id can be read only while the inputOfVoice entry exists, so that entry is
        // erased second.
        if (inputOfVoice.Find(ended[i], inputId))
            voiceOfInput.Erase(inputId);
        inputOfVoice.Erase(ended[i]);
    }
    outputFrame.notes.KeepOnly(kept, keptCount);
}

bool RetriggerTrackerModule2::IsGrowing(const PartialHistory& history, const FrameVoice& voice) const
{
    double weights = 0.0, weightedRatios = 0.0, product = 1.0;
    int taken = 0;
    for (int k = 1; k < kHistoryRings; ++k)
    {
        const float now = history.Newest(k);
        const float before = history.FiveBack(k);
        // A zero on either side has no usable ratio: it would divide by zero or pull the whole
        // product to 0.
        if (now == 0.0f || before == 0.0f)
            continue;
        const double w = frontEnd->LevelAboveFloor(now);
        const double r = double(now) / double(before);
        weights += w;
        weightedRatios += w * r;
        product *= r;
        ++taken;
    }
    // The level-weighted mean lets partials well above the noise floor decide whether there is
    // growth at all. The taken test also protects the 1 / taken exponent below.
    if (taken == 0 || !(weights > 0.0) || !(weightedRatios / weights > kGrowthRatio))
        return false;
    const float f = Frequency(voice.pitch.Newest());
    const float f5 = Frequency(voice.pitch.Back(5));
    // Taking the larger quotient makes the glide at least 1 whether the pitch rose or fell.
    // Partials that grew by 1.5 fail alone, but with a frequency change of 1.06 they give 1.59 and
    // pass 1.575.
    const double glide = std::max(double(f) / double(f5), double(f5) / double(f));
    return std::pow(product, 1.0 / taken) * glide > kGrowthThreshold;
}

void RetriggerTrackerModule2::FollowVoice(const FrameVoice& voice, const float* spectrum, double binsPerHz, float hopMs)
{
    const int32_t inputId = voice.id;
    const float pitch = voice.pitch.Newest();

    // The history was already filled in this pass. It is null when the table was full, and then
    // the voice can still be restarted by its age or a note change.
    const PartialHistory* history = HistoryOf(inputId);
    const bool growing = history != nullptr && IsGrowing(*history, voice);

    FramePartial measured[kFramePartialCount];
    const float loudness = MeasurePartialsMax(pitch, spectrum, nullptr, binsPerHz, 1.0, measured);

    int32_t outputId = 0;
    if (!voiceOfInput.Find(inputId, outputId))
    {
        const int32_t id = TakeVoiceId();
        // An input voice that fails these limits gets no output voice now, but is tried again on
        // the next hop while it stays in the input.
        if (loudness > 0.0f && loudness <= 10000.0f && voice.note >= 11 && voice.note <= 127 &&
            outputFrame.notes.count < kMaxOutputVoices)
        {
            if (FrameVoice* started = outputFrame.notes.AppendVoice())
            {
                started->Start(id, voice.note, static_cast<float>(voice.note), loudness, 0.5f, 0, 0);
                started->age = 0;
                voiceOfInput.Set(inputId, id);
                inputOfVoice.Set(id, inputId);
            }
        }
        // Still missing means the start was refused. A voice that did start carries on below and
        // is updated in the same hop.
        if (!voiceOfInput.Find(inputId, outputId))
            return;
    }

    FrameVoice* followed = outputFrame.notes.FindVoice(outputId);
    if (followed == nullptr)
        return;

    // A voice started as note 64 whose pitch reads 65.2 at age 6 rounds to 65 and counts as
    // changed; at age 12 it would not.
    const bool noteChanged = followed->age <= kNoteChangeAge && followed->note != RoundPitchAway(pitch);
    const bool candidate = growing || voice.age == 1 || noteChanged;

    if (candidate && retriggerEnabled)
    {
        const float f0 = Frequency(pitch);
        FramePartial again[kFramePartialCount];
        const float loudnessAgain = MeasurePartials(f0, spectrum, binsPerHz, 1.0, again);
        const double floorGain = frontEnd->FloorGain(kReattackFloorDb);
        const bool audible =
            again[0].amplitude >= floorGain || again[1].amplitude >= floorGain || again[2].amplitude >= floorGain;
        // Notes outside 0..127 have no hold entry and are never restarted.
        const int note = RoundPitchAway(FrequencyToNote(f0));
        // With a hold of 2.0 the new loudness must exceed 2.2. The range test comes first because
        // it guards the array index.
        const bool louder = note >= 0 && note < kNotes && loudnessAgain > kReattackMargin * noteLoudnessHold[note];
        if (audible && louder && (noteChanged || followed->age >= kReattackAge))
        {
            // Restart changes the id, so the old key has to go first; afterwards both maps are
            // written with the new id.
            inputOfVoice.Erase(followed->id);
            followed->Restart(pitch, loudness, hopMs, measured);
            inputOfVoice.Set(followed->id, inputId);
            voiceOfInput.Set(inputId, followed->id);
            return;
        }
    }

    // The voice goes on as the same note, with its pitch and partials following the input.
    followed->UpdateFromSpectrum(pitch, spectrum, static_cast<float>(binsPerHz), 1.0f, hopMs, kUpdateDecay);
    followed->extra = voice.extra;
}

void RetriggerTrackerModule2::UpdateLoudnessHold(const float* spectrum, double binsPerHz)
{
    float hold[kNotes];
    for (int n = 0; n < kNotes; ++n)
        hold[n] = kHoldDecay * noteLoudnessHold[n];
    for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
    {
        const FrameVoice& voice = outputFrame.notes.voices[i];
        const float pitch = voice.pitch.Newest();
        const int note = RoundPitchAway(pitch);
        // The limits 1 to 126 keep both neighbours written below inside the table.
        if (note < 1 || note > kNotes - 2)
            continue;
        const float loudness = MeasurePartials(Frequency(pitch), spectrum, binsPerHz, 1.0, nullptr);
        // A voice of age 0 or 1 can raise the hold to its loudness, while an older one can only
        // lower it. The hold therefore keeps falling by 5 percent a hop under a sustained note:
        // 1.0 is at most about 0.57 after 11 hops.
        for (int n = note - 1; n <= note + 1; ++n)
            hold[n] = voice.age > 1 ? std::min(hold[n], loudness) : std::max(hold[n], loudness);
    }
    std::copy(hold, hold + kNotes, noteLoudnessHold);
}

void ConfirmPeaksAgainstSpectrum(const DFTModule& frontEnd, const std::vector<SpectralPeak>& peaks,
                                 const float* spectrum, int spectrumLength, double sampleRate,
                                 std::vector<SpectralPeak>& out, float maxFrequency)
{
    if (spectrum == nullptr || !(sampleRate > 0.0))
        return;
    for (const SpectralPeak& peak : peaks)
    {
        // Written as a negation so that a frequency that is not a number is rejected as well.
        if (!(peak.frequency <= maxFrequency))
            continue;
        const double position = peak.frequency * 4096.0 / sampleRate;
        // The last bin is excluded because the interpolation also reads bin + 1.
        if (!(position >= 0.0) || position >= spectrumLength - 1)
            continue;
        const int bin = static_cast<int>(position);
        const double q = position - bin;
        // Position 40.87 mixes 13 percent of bin 40 with 87 percent of bin 41.
        const double s = spectrum[bin] * (1.0 - q) + spectrum[bin + 1] * q;
        // Testing both quotients limits the deviation in either direction: for a magnitude of 1.0,
        // s must lie between about 0.77 and 1.3.
        if (frontEnd.LevelAboveFloor(s) > 0.01 && std::max(s / peak.magnitude, peak.magnitude / s) < 1.3)
            out.push_back(peak);
    }
}
