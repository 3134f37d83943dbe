/*
 * Merges the analyses of six strings into one note frame per hop and rearranges the audio block
 * for output. AnalyseBlock lets all six trackers finish the hop first, because later stages
 * compare strings. CollectCandidates then lists voices loudest first, the tests withdraw
 * acceptance, UpdateOutputFrame continues or starts notes, EndVoices drops those not renewed and
 * PublishHop writes the panel's values. Acceptance decides only whether a new note may start: a
 * rejected candidate still carries on a note it already feeds. The stages hand results on through
 * candidates, stringFrames, keptIds and aliases, so their order is fixed.
 */
#include "trackers/hex/HexTrackerModule.h"

#include "core/CanvasColor.h"
#include "core/PitchRounding.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>

namespace
{
// Scales the GATE knob to the range of the gate levels: a knob at 0.25 asks for a level of 1.0.
constexpr float kGateFactor = 4.0f;
constexpr float kCrossStringMargin = 0.1f;
// A voice must exceed the loudness of its output note by more than this factor to count as a new
// attack.
constexpr float kRestartFactor = 1.5f;
constexpr int kShortNoteAge = 3;
// Up to this age in the output frame a note takes over its partials freely; afterwards their
// amplitudes can only fall.
constexpr int kYoungAge = 9;
constexpr int kStringRange = 24;

float Clamp01(double value)
{
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}
} // namespace

HexTrackerModule::HexTrackerModule(ModuleAPI& moduleApi, const LoadData&)
    : ThreadedOndrelModule(moduleApi, kModuleKindTracker, kInputChannels, false)
{
    tuning.SetStandard();
    for (Texture*& texture : selectorTextures)
        texture = api.CreateTexture(1);
    for (Texture*& texture : statTextures)
        texture = api.CreateTexture(1);
    stringBlock.Reserve();
    for (int c = 0; c < kInputChannels; ++c)
        std::fill(std::begin(storedInput[c]), std::end(storedInput[c]), 0.0f);

    noInputButton = api.CreateButton("");
    configureButton = api.CreateButton("CONFIGURE");
    iconTexture = api.CreateTexture(1);
    api.SetInstrumentKind(kInstrumentHexGuitar);

    modulations[kNoiseFloor].SetValue(0.5);
    modulations[kGate].SetValue(0.25);
    modulations[kInputGain].SetValue(0.5);
    modulations[kTolerance].SetValue(1.0);
    modulations[kConfidence].SetValue(0.5);
    modulations[kDynamics].SetValue(Clamp01(api.GetDynamics()));
    // The inverse of the mapping in AnalyseBlock: 0 dB becomes 0.5, and gains outside -20..20 dB
    // end at 0 or 1. This replaces the 0.5 set above, as the dynamics and gate lines do for their
    // parameters.
    modulations[kInputGain].SetValue(Clamp01((static_cast<double>(api.GetInputGain()) + 20.0) / 40.0));
    modulations[kGate].SetValue(Clamp01(api.GetGate()));

    for (int s = 0; s < kStrings; ++s)
    {
        stringChannels[static_cast<size_t>(s)].store(ClampChannel(api.GetStringChannel(s)));
        activity[static_cast<size_t>(s)].store(0.0f);
    }
    for (int s = 0; s < kStrings; ++s)
    {
        const auto sounding = [this, s] { return GetStringActivity(s) != 0.0f; };
        auto& channel = channelSelectors[static_cast<size_t>(s)];
        // The callbacks outlive this loop, so they hold the string index by value. A choice goes
        // both to the preferences and to the atomic that the analysis and the audio routing read
        // on their next block.
        channel = std::make_unique<OptionSelector>(
            kInputChannels, [](int i) { return "CH " + std::to_string(i + 1); },
            [this, s] { return GetStringChannel(s); },
            [this, s](int i) {
                api.SetStringChannel(s, i);
                stringChannels[static_cast<size_t>(s)].store(i);
            });
        channel->lit = sounding;
        channelTextures[static_cast<size_t>(s)] = api.CreateTexture(1);
        auto& open = tuningSelectors[static_cast<size_t>(s)];
        open = std::make_unique<OptionSelector>(
            1, [this, s](int) { return OpenNoteName(tuning.OpenNote(static_cast<uint8_t>(s))); });
        open->lit = sounding;
        tuningTextures[static_cast<size_t>(s)] = api.CreateTexture(1);
    }
    if (noInputButton != nullptr)
        noInputButton->DrawText("NO HEX INPUT!", Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, GetStyle().knobTextColor, 3, 1);
}

HexTrackerModule::~HexTrackerModule()
{
    // Nothing the analysis uses may go while a hop still runs.
    StopTracking();
    // The set itself belongs to stringSets and trackers merely points into it, so this empties the
    // six slots, from string 5 down to 0, and leaves the array in place.
    if (trackers != nullptr)
        for (int s = kStrings - 1; s >= 0; --s)
            (*trackers)[static_cast<size_t>(s)].reset();
}

int HexTrackerModule::ClampChannel(int channel)
{
    return std::clamp(channel, 0, kInputChannels - 1);
}

MonoTrackingModule* HexTrackerModule::StringTracker(int s) const
{
    return trackers != nullptr && s >= 0 && s < kStrings ? (*trackers)[static_cast<size_t>(s)].get() : nullptr;
}

void HexTrackerModule::Prepare(bool flag, int32_t rate, int32_t blockSize)
{
    api.SetNoteRange(kLowestNote, kHighestNote);
    // Without a positive rate the trackers in use stay, but tracking is still started below if the
    // module is threaded.
    if (rate > 0)
    {
        sampleRate.store(rate);
        auto set = std::make_shared<StringSet>();
        for (int s = 0; s < kStrings; ++s)
        {
            const int open = tuning.OpenNote(static_cast<uint8_t>(s));
            // Four periods of the open string, in samples: at 44100 Hz an open string of 110 Hz
            // gives about 1604.
            const auto periods = static_cast<float>(rate / NoteToFrequency(open) * 4.0);
            auto tracker = std::make_unique<MonoTrackingModule>(api, open, periods);
            // Each tracker is prepared before the set is published, so the analysis cannot pick up
            // a half-built one.
            tracker->Prepare(flag, rate, blockSize);
            (*set)[static_cast<size_t>(s)] = std::move(tracker);
        }
        // A set the analysis left behind is no longer in use; a posted set it
        // never took up was never used: Publish frees both.
        stringSets.Publish(std::move(set), rate);
    }
    StartTrackingIfThreaded();
}

void HexTrackerModule::TakePendingTrackers()
{
    int64_t rate = 0;
    // The pointer changes only when a new set was adopted; otherwise the hop goes on with the
    // current trackers, or with null if none has been taken up yet.
    if (stringSets.Adopt(rate))
        trackers = stringSets.Active();
}

// Adds the tracker's spectrum at the first kFramePartialCount multiples of the pitch's frequency.
// The gate test, the same-string test and the explained ratio all measure a note's strength this
// way.
float HexTrackerModule::HarmonicSum(MonoTrackingModule& tracker, float pitch) const
{
    const auto f = static_cast<float>(NoteToFrequency(pitch));
    float sum = 0.0f;
    for (int k = 1; k <= kFramePartialCount; ++k)
        sum += tracker.SpectrumAt(static_cast<float>(k) * f);
    return sum;
}

OndrelFrame* HexTrackerModule::AnalyseBlock(SignalBlock& block, OndrelFrame& work)
{
    if (block.frames != kHop)
        return &work;
    hexInput.store(0);
    const SignalBlock::StereoBusArea* buses = block.StereoBuses();
    if (buses == nullptr)
        return &work;
    hexInput.store(1);
    TakePendingTrackers();
    if (trackers == nullptr)
        return &work;

    // Knobs become working values once per hop, so all six strings see the same settings even if
    // the panel changes one meanwhile. At 0.5 the noise floor is -78 dB, and input gain and
    // dynamics are 0 dB; tolerance is squared, so 0.5 gives a margin of 0.125.
    const double floorDb = modulations[kNoiseFloor].Value() * 20.0 - 88.0;
    const auto gate = static_cast<float>(modulations[kGate].Value());
    const double tolerance = modulations[kTolerance].Value();
    const auto margin = static_cast<float>(tolerance * tolerance * 0.5);
    const float inputGain = DBToGain(static_cast<float>(modulations[kInputGain].Value() * 40.0 - 20.0), -100.0f);
    const float harmonicGain = DBToGain(static_cast<float>(modulations[kDynamics].Value() * 20.0 - 10.0), -100.0f);
    // About 5.8 ms for 256 samples at 44100 Hz. The lower bound of 1 avoids dividing by a rate of
    // zero.
    const auto period = static_cast<float>(static_cast<double>(kHop) / std::max(sampleRate.load(), 1) * 1000.0);
    outputFrame.durationInMs = period;
    scratchFrame.durationInMs = period;
    const bool low = GetBlockLow();
    const int strict = GetStrictness();
    const int jitterFlag = GetJitter();

    for (int s = 0; s < kStrings; ++s)
    {
        const int c = ClampChannel(GetStringChannel(s));
        // Two channels share a bus, even ones on the left: channel 5 is the right side of bus 2.
        // Several strings may read the same channel, since each gets its own copy before the gain
        // is applied.
        const SignalBlock::StereoArea& bus = buses->bus[c / 2];
        stringBlock.frames = kHop;
        stringBlock.SetMono((c % 2) == 0 ? bus.left : bus.right);
        stringBlock.ApplyGain(inputGain);
        MonoTrackingModule& tracker = *(*trackers)[static_cast<size_t>(s)];
        tracker.SetTrackingParameters(strict, low, margin, harmonicGain, floorDb);
        tracker.jitterRemoval = jitterFlag;
        // Every entry is rewritten before a later stage reads it, so no frame pointer from an
        // earlier hop or an earlier set is followed. Null means the string has nothing to offer
        // this hop.
        stringFrames[static_cast<size_t>(s)] = tracker.ProcessAudioFrame(stringBlock, &scratchFrame);
        stringLevel[static_cast<size_t>(s)].store(tracker.LevelMeter(), std::memory_order_relaxed);
    }

    CollectCandidates();
    ApplyGateTest(gate);
    ApplyCrossStringTest();
    // Only needed in this mode: otherwise a candidate is accepted only when its string has a
    // single live voice, which leaves no rival on the string.
    if (low)
        ApplySameStringTest();
    const bool started = UpdateOutputFrame();
    EndVoices(started);
    PublishHop();
    outputFrame.flags = kFrameFlags;
    return &outputFrame;
}

// Inserts into a list kept in ascending key order, so the loudest voice comes first and later
// stages meet it first. Amplitudes of 1 or less all share the key -1 and therefore a single entry.
void HexTrackerModule::AddCandidate(const FrameVoice& voice, int string, bool accepted)
{
    Candidate entry;
    entry.voice = voice;
    entry.voice.extra = string;
    entry.accepted = accepted;
    entry.key = -std::max(voice.amplitude.Newest(), 1.0f);
    int at = 0;
    while (at < candidateCount && candidates[static_cast<size_t>(at)].key < entry.key)
        ++at;
    if (at < candidateCount && candidates[static_cast<size_t>(at)].key == entry.key)
    {
        candidates[static_cast<size_t>(at)] = entry; // one entry per key: the later one stays
        return;
    }
    // CollectCandidates adds at most two voices for each of the six strings, which just fits the
    // twelve places.
    if (candidateCount == static_cast<int>(candidates.size()))
        return;
    for (int i = candidateCount; i > at; --i)
        candidates[static_cast<size_t>(i)] = candidates[static_cast<size_t>(i - 1)];
    candidates[static_cast<size_t>(at)] = entry;
    ++candidateCount;
}

void HexTrackerModule::CollectCandidates()
{
    candidateCount = 0;
    const bool low = GetBlockLow();
    for (int s = 0; s < kStrings; ++s)
    {
        const OndrelFrame* frame = stringFrames[static_cast<size_t>(s)];
        if (frame == nullptr || frame->notes.LiveCount() < 1)
            continue;
        MonoTrackingModule& tracker = *(*trackers)[static_cast<size_t>(s)];
        const FrameVoice& first = frame->notes.voices[0];
        const float p = first.pitch.Newest();
        const auto f = static_cast<float>(NoteToFrequency(p));
        // If the first voice fails the level test, the string's second voice is not looked at
        // either.
        if (!tracker.PassesLevelTest(f))
            continue;
        const int n = RoundPitchAway(p);
        const int open = tracker.OpenNote();
        const int now = tracker.SupportCount(0, n);
        // A start needs a pitch from the open note to 24 semitones above it and enough support:
        // counts of 3 and 2 pass, while 3 and 1 or 2 and 4 fail. Unless low is set, the string
        // must also have no second voice.
        const bool accepted = n >= open && n <= open + kStringRange && now >= 3 &&
                              now + tracker.SupportCount(1, n) >= 5 && tracker.Salience(f, 9, 1.0f) > 0.1f &&
                              (low || frame->notes.LiveCount() == 1);
        // Added even when not accepted, because UpdateOutputFrame needs it to keep a sounding note
        // alive.
        AddCandidate(first, s, accepted);

        if (frame->notes.LiveCount() >= 2)
        {
            const FrameVoice& second = frame->notes.voices[1];
            // The second voice can continue an output note but not start one, so it enters as not
            // accepted.
            if (tracker.PassesLevelTest(static_cast<float>(NoteToFrequency(second.pitch.Newest()))))
                AddCandidate(second, s, false);
        }
    }
}

void HexTrackerModule::ApplyGateTest(float gate)
{
    // Candidates arrive loudest first, so the first one met for a string is its strongest. Only
    // that one uses and updates the string's memory; a further one is judged on its level in this
    // hop alone.
    bool seen[kStrings] = {};
    for (int i = 0; i < candidateCount; ++i)
    {
        Candidate& c = candidates[static_cast<size_t>(i)];
        const int s = c.voice.extra;
        MonoTrackingModule& tracker = *(*trackers)[static_cast<size_t>(s)];
        const float pitch = c.voice.pitch.Newest();
        const auto f = static_cast<float>(NoteToFrequency(pitch));
        const float energy = tracker.PeakEnergy();
        // The part of the string's peak energy that lies on the note's harmonics, or 0 for a
        // silent string.
        const float share = energy > 0.0f ? HarmonicSum(tracker, pitch) / energy : 0.0f;
        const float level = tracker.Salience(f, kFramePartialCount, 1.0f) * share * 1.2f;
        if (!seen[s])
        {
            seen[s] = true;
            StringMemory& m = memory[static_cast<size_t>(s)];
            // While the note stays the same, half the old level is carried over, so a steady level
            // builds up towards twice its value. At 0.6 per hop the memory runs 0.6, 0.9, 1.05,
            // and a gate knob at 0.25 (threshold 1.0) first lets the note through on the third
            // hop. A different note starts again from its own level.
            if (c.voice.note == m.note)
                m.level = m.level * 0.5f + level;
            else
            {
                m.note = c.voice.note;
                m.level = level;
            }
            if (kGateFactor * gate > m.level)
                c.accepted = false;
        }
        else if (kGateFactor * gate > level)
        {
            c.accepted = false;
        }
    }
}

bool HexTrackerModule::WinsCrossStringTest(const float saliences[kStrings], int string)
{
    float largest = -1.0f, second = -1.0f;
    int owner = -1;
    for (int s = 0; s < kStrings; ++s)
    {
        const float v = saliences[s];
        if (v > largest)
        {
            second = largest;
            largest = v;
            owner = s;
        }
        else if (v > second)
        {
            second = v;
        }
    }
    return owner == string && second + kCrossStringMargin <= largest;
}

void HexTrackerModule::ApplyCrossStringTest()
{
    for (int i = 0; i < candidateCount; ++i)
    {
        Candidate& c = candidates[static_cast<size_t>(i)];
        if (!c.accepted)
            continue;
        const auto f = static_cast<float>(NoteToFrequency(c.voice.pitch.Newest()));
        float saliences[kStrings];
        // The candidate's pitch is looked up in all six trackers, including its own, so each must
        // have analysed this same hop already.
        for (int s = 0; s < kStrings; ++s)
            saliences[s] = (*trackers)[static_cast<size_t>(s)]->Salience(f, kFramePartialCount, 1.0f);
        if (!WinsCrossStringTest(saliences, c.voice.extra))
            c.accepted = false;
    }
}

void HexTrackerModule::ApplySameStringTest()
{
    for (int i = 0; i < candidateCount; ++i)
    {
        Candidate& c = candidates[static_cast<size_t>(i)];
        if (!c.accepted)
            continue;
        const int s = c.voice.extra;
        MonoTrackingModule& tracker = *(*trackers)[static_cast<size_t>(s)];
        const float own = std::sqrt(std::max(HarmonicSum(tracker, c.voice.pitch.Newest()), 0.0f));
        const OndrelFrame& frame = *stringFrames[static_cast<size_t>(s)];
        for (int v = 0; v < frame.notes.LiveCount(); ++v)
        {
            const float other = std::sqrt(std::max(HarmonicSum(tracker, frame.notes.voices[v].pitch.Newest()), 0.0f));
            // The candidate's own voice is among those compared, so equality must not reject. Both
            // sides are held at 0 or above before the square root, which keeps NaN out of the
            // comparison.
            if (other > own)
            {
                c.accepted = false;
                break;
            }
        }
    }
}

// Maps a string tracker's voice to its output note. A note that began as a copy keeps the
// tracker's id and is found directly; one restarted since then has another id and is reached
// through its alias.
FrameVoice* HexTrackerModule::FindOutputVoice(int32_t sourceId)
{
    if (FrameVoice* voice = outputFrame.notes.FindVoice(sourceId))
        return voice;
    for (int i = 0; i < aliasCount; ++i)
        if (aliases[static_cast<size_t>(i)].source == sourceId)
            return outputFrame.notes.FindVoice(aliases[static_cast<size_t>(i)].output);
    return nullptr;
}

void HexTrackerModule::SetAlias(int32_t source, int32_t output)
{
    // One entry per source: a second restart redirects the existing alias instead of leaving a
    // stale one in front of it.
    for (int i = 0; i < aliasCount; ++i)
        if (aliases[static_cast<size_t>(i)].source == source)
        {
            aliases[static_cast<size_t>(i)].output = output;
            return;
        }
    if (aliasCount < static_cast<int>(aliases.size()))
        aliases[static_cast<size_t>(aliasCount++)] = Alias{source, output};
}

bool HexTrackerModule::UpdateOutputFrame()
{
    const bool low = GetBlockLow();
    bool used[kStrings] = {};
    bool started = false;
    keptCount = 0;
    auto keep = [this](int32_t id) {
        if (keptCount < static_cast<int>(keptIds.size()))
            keptIds[static_cast<size_t>(keptCount++)] = id;
    };

    // The loudest candidates choose first. With low set, a string is used up only once a candidate
    // has continued or started a note, so a quieter one gets its turn after a rejection. Without
    // it, the string's first candidate is its only chance.
    for (int i = 0; i < candidateCount; ++i)
    {
        const Candidate& c = candidates[static_cast<size_t>(i)];
        const int s = c.voice.extra;
        if (used[s])
            continue;
        const float pitch = c.voice.pitch.Newest();
        const float k = std::max(c.voice.amplitude.Newest(), 1.0f);
        // Acceptance is not asked here: the gate and cross-string tests hold back new notes and do
        // not cut off sounding ones.
        if (FrameVoice* out = FindOutputVoice(c.voice.id))
        {
            // With an output loudness of 2, an incoming amplitude above 3 restarts the note, while
            // exactly 3 merely continues it.
            if (k > out->Loudness() * kRestartFactor)
            {
                // A re-attack: the output voice becomes a new note in place
                // and keeps following this string's voice under its new id.
                out->Restart(pitch, k, kMergePeriodMs, c.voice.partials);
                // Read after Restart, so the alias points to the new id.
                SetAlias(c.voice.id, out->id);
                started = true;
            }
            else
            {
                const float l = std::max(out->amplitude.Newest(), 1.0f);
                float b = 0.0f;
                if (out->age <= kYoungAge)
                {
                    out->SetPartials(c.voice.partials);
                    b = out->Brightness();
                }
                else
                {
                    const double f = NoteToFrequency(pitch);
                    for (int h = 0; h < kFramePartialCount; ++h)
                    {
                        FramePartial& partial = out->partials[h];
                        // An older note gets exact multiples of the current pitch as partial
                        // frequencies. Its amplitudes may only fall, while the incoming value is
                        // still recorded as rawAmplitude.
                        partial.frequency = (h + 1) * f;
                        partial.amplitude = std::min(c.voice.partials[h].amplitude, partial.amplitude);
                        partial.rawAmplitude = c.voice.partials[h].amplitude;
                    }
                    b = std::min(out->Brightness(), out->brightness.Newest());
                }
                // Taking the smaller amplitude means a continued note cannot swell: any real rise
                // has to come through the restart branch. With a last amplitude of 4, an incoming
                // 5 is pushed as 4 and an incoming 3 as 3.
                out->PushFrame(pitch, std::min(l, k), b, kMergePeriodMs);
            }
            if (low)
                used[s] = true;
            keep(out->id);
        }
        else if (c.accepted)
        {
            if (outputFrame.notes.Accepts(c.voice.note, k))
            {
                outputFrame.notes.voices[outputFrame.notes.count++] = c.voice;
            }
            // The voice's age in hops is its delay, capped at two periods of the pitch. At 110 Hz
            // the cap is about 18.2 ms: age 3 counts as 11.6 ms, and age 5 as 18.2 instead of
            // 23.2.
            const float latency = std::min((static_cast<float>(c.voice.age) - 1.0f) * kMergePeriodMs,
                                           static_cast<float>(2000.0 / NoteToFrequency(pitch)));
            latencySum.store(latencySum.load(std::memory_order_relaxed) + latency, std::memory_order_relaxed);
            newNotes.fetch_add(1, std::memory_order_relaxed);
            if (low)
                used[s] = true;
            keep(c.voice.id);
            started = true;
        }
        if (!low)
            used[s] = true;
    }
    return started;
}

// Removes the output voices whose ids UpdateOutputFrame did not keep, closing the gaps so that the
// survivors stay in order. It must run after that step, because new and restarted notes also
// survive only through their kept ids.
void HexTrackerModule::EndVoices(bool started)
{
    const bool endedShortBefore = shortEnding.load(std::memory_order_relaxed) != 0;
    bool endedShort = false;
    NoteList& notes = outputFrame.notes;
    int kept = 0;
    for (int v = 0; v < notes.LiveCount(); ++v)
    {
        const FrameVoice& voice = notes.voices[v];
        const bool keepVoice =
            std::find(keptIds.begin(), keptIds.begin() + keptCount, voice.id) != keptIds.begin() + keptCount;
        if (!keepVoice)
        {
            if (voice.age <= kShortNoteAge)
            {
                endedShort = true;
                // A short note's age is added only if no note started in this hop and no short
                // note ended in the hop before. That leaves out a short note replaced at once by
                // another, and all but the first hop in a run of short endings.
                if (!started && !endedShortBefore)
                    shortAgeSum.fetch_add(voice.age, std::memory_order_relaxed);
            }
            endedNotes.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (kept != v)
            notes.voices[kept] = notes.voices[v];
        ++kept;
    }
    notes.count = kept;
    shortEnding.store(endedShort ? 1 : 0, std::memory_order_relaxed);

    // Aliases live as long as their output voice.
    int remaining = 0;
    // Has to follow the removal above, or a voice that just ended would still be found and hold
    // its place in the table.
    for (int i = 0; i < aliasCount; ++i)
        if (notes.FindVoice(aliases[static_cast<size_t>(i)].output) != nullptr)
            aliases[static_cast<size_t>(remaining++)] = aliases[static_cast<size_t>(i)];
    aliasCount = remaining;
}

void HexTrackerModule::PublishHop()
{
    const NoteList& notes = outputFrame.notes;
    double harmonics = 0.0;
    for (int v = 0; v < notes.LiveCount(); ++v)
    {
        const FrameVoice& voice = notes.voices[v];
        const int s = std::clamp(voice.extra, 0, kStrings - 1);
        // Each output note is measured on the string it came from, using that tracker's spectrum
        // of this hop.
        harmonics += HarmonicSum(*(*trackers)[static_cast<size_t>(s)], voice.pitch.Newest());
    }
    double energy = 0.0;
    for (const auto& tracker : *trackers)
        energy += tracker->PeakEnergy();
    const double harmonicSum = harmonicTotal.load(std::memory_order_relaxed) + harmonics;
    const double energySum = energyTotal.load(std::memory_order_relaxed) + energy;
    harmonicTotal.store(harmonicSum, std::memory_order_relaxed);
    energyTotal.store(energySum, std::memory_order_relaxed);
    // A ratio of running totals since the last reset, so one odd hop weighs less the longer it
    // runs. The floor on the divisor gives 0 instead of NaN while everything is silent.
    explainedRatio.store(static_cast<float>(harmonicSum / std::max(energySum, 0.0001)), std::memory_order_relaxed);

    for (int s = 0; s < kStrings; ++s)
    {
        float sounding = 0.0f;
        if (const OndrelFrame* frame = stringFrames[static_cast<size_t>(s)])
            for (int v = 0; v < frame->notes.LiveCount(); ++v)
            {
                // A string is active only if one of its current voices leads to an output note,
                // directly or by alias, and that note carries this string's index. A voice held
                // back by the tests does not light the string.
                const FrameVoice* out = FindOutputVoice(frame->notes.voices[v].id);
                if (out != nullptr && out->extra == s)
                    sounding = 1.0f;
            }
        activity[static_cast<size_t>(s)].store(sounding, std::memory_order_relaxed);
    }

    const int count = std::min(notes.LiveCount(), kDisplayVoices);
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& v = notes.voices[i];
        displayAge[static_cast<size_t>(i)].store(v.age, std::memory_order_relaxed);
        displayPitch[static_cast<size_t>(i)].store(v.pitch.Newest(), std::memory_order_relaxed);
        displayAmplitude[static_cast<size_t>(i)].store(std::max(v.amplitude.Newest(), 1.0f), std::memory_order_relaxed);
    }
    displayCount.store(count, std::memory_order_relaxed);
}

void HexTrackerModule::ResetStatistics()
{
    latencySum.store(0.0f);
    newNotes.store(0);
    shortAgeSum.store(0);
    endedNotes.store(0);
    // Both totals go back together because the explained ratio is their quotient; PublishHop
    // computes it anew from the next hop on.
    harmonicTotal.store(0.0);
    energyTotal.store(0.0);
}

void HexTrackerModule::RouteAudio(SignalBlock& block)
{
    if (SignalBlock::StereoBusArea* buses = block.StereoBuses())
    {
        // All eight channels are copied out before anything is written, because the outputs below
        // land in the same buses. If string 0 used channel 3 and string 3 channel 0, copying in
        // place would overwrite one input before it was read.
        for (int c = 0; c < kInputChannels; ++c)
        {
            const SignalBlock::StereoArea& bus = buses->bus[c / 2];
            const float* source = (c % 2) == 0 ? bus.left : bus.right;
            std::copy(source, source + SignalBlock::kMaxFrames, storedInput[c]);
        }
        const int choice = GetAudioOutput();
        const int frames = block.FrameLimit();
        if (choice >= 1 && choice <= kInputChannels)
        {
            block.SetMono(storedInput[choice - 1]);
        }
        else if (choice == 0)
        {
            for (SignalBlock::StereoArea& bus : buses->bus)
            {
                std::fill(std::begin(bus.left), std::end(bus.left), 0.0f);
                std::fill(std::begin(bus.right), std::end(bus.right), 0.0f);
            }
            // String s goes to output channel s, so string 3 lands on the right side of bus 1.
            // Channels 6 and 7 stay silent from the clearing above.
            for (int s = 0; s < kStrings; ++s)
            {
                SignalBlock::StereoArea& bus = buses->bus[s / 2];
                float* out = (s % 2) == 0 ? bus.left : bus.right;
                const float* in = storedInput[ClampChannel(GetStringChannel(s))];
                std::copy(in, in + frames, out);
            }
        }
        return;
    }
    if (SignalBlock::MonoArea* mono = block.Mono())
    {
        // A mono block carries no string channels, so it leaves silent. Any other kind of block is
        // turned into a cleared mono block below.
        std::fill(std::begin(mono->samples), std::end(mono->samples), 0.0f);
        return;
    }
    block.frames = block.FrameLimit();
    block.MakeCleared(SignalBlock::kMono);
}
