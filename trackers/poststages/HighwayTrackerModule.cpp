/*
 * Turns the front end's three spectra into a list of sounding notes, one hop at a time.
 * ProcessAudioFrame builds region maps, peak lists and a stability value, bundles them into hop,
 * and lets Search judge variations of the last output list: continued, with a note added, with one
 * removed or with one replaced. The best list becomes the new output and thereby the starting
 * point of the next hop. Silent and faded voices are then dropped, and the loudness held per note
 * is updated so that IsNewAttack can tell a new stroke from a note still ringing.
 */
#include "trackers/poststages/HighwayTrackerModule.h"

#include "core/DspHelpers.h"
#include "core/PitchRounding.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "recognition/StringAssignment.h"
#include "trackers/base/DFTModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kNotes = 128;
// At 44.1 kHz a bin is about 10.8 Hz wide, so peaks are sought from about 32 Hz to 5.5 kHz. Both
// ends leave room for the neighbours that InterpolatePeak reads.
constexpr int kPeakSearchFirst = 3;
constexpr int kPeakSearchLast = 510;
constexpr int kLongPeaks = 50;
constexpr int kMediumPeaks = 50;
constexpr int kShortPeaks = 10;
constexpr int kStartCandidates = 8;
constexpr int kYoungInputAge = 9;
constexpr int kSimilarityWindow = 20;
constexpr int kSimilarityLag = 4;
constexpr float kRetriggerStability = 0.95f;
constexpr int kHintMaxAge = 4;
constexpr float kReplaceRange = 3.5f;
constexpr float kReplaceMinimum = 0.667f;
constexpr float kSilentLoudness = 1.0f;
constexpr float kDecayLimit = 0.324f;
// Applied once per hop, this brings a held loudness to about half in 14 hops.
constexpr float kHoldDecay = 0.95f;
constexpr float kAttackMargin = 1.1f;

// The parabola through the logarithms of bins i - 1, i, i + 1: its vertex as a
// fractional bin and its height. False when bin i is no peak.
bool InterpolatePeak(const float* v, int i, double& bin, float& amplitude)
{
    // Both comparisons are strict, so a flat top of two equal bins yields no peak. The caller
    // keeps i - 1 and i + 1 inside the array.
    if (!(v[i] > v[i - 1]) || !(v[i] > v[i + 1]))
        return false;
    bin = i;
    amplitude = v[i];
    if (!(v[i - 1] > 0.0f) || !(v[i + 1] > 0.0f))
        return true; // no logarithm of nothing: the bin itself
    const double a = std::log(double(v[i - 1])), b = std::log(double(v[i])), c = std::log(double(v[i + 1]));
    const double denominator = a - 2.0 * b + c;
    if (denominator == 0.0)
        return true;
    // With logarithms 0, 2 and 1 the denominator is -3 and p is 0.17, so the peak lies a sixth of
    // a bin above i and its logarithm rises from 2 to about 2.04.
    const double p = 0.5 * (a - c) / denominator;
    bin = i + p;
    amplitude = static_cast<float>(std::exp(b - 0.25 * (a - c) * p));
    return true;
}

// The later voices move down one place and keep their order. A loop that goes on after a removal
// must allow for the shifted indices.
void RemoveVoice(NoteList& list, int index)
{
    const int n = list.LiveCount();
    for (int i = index; i + 1 < n; ++i)
        list.voices[i] = list.voices[i + 1];
    list.count = n - 1;
}
} // namespace

// The voice limit stays one below what a candidate list can hold, which leaves room for the note
// TryAddNotes appends. The peak and support lists get their full capacity here, so that refilling
// them each hop does not allocate.
HighwayTrackerModule::HighwayTrackerModule(ModuleAPI& moduleApi, DFTModule* dft, int maximum)
    : OndrelModule(moduleApi, kModuleKindInstrument), frontEnd(dft), retrigger(moduleApi, dft),
      maximumVoices(std::clamp(maximum, 0, kHighwayMaxVoices - 1)),
      mediumHistory(static_cast<size_t>(kMediumHistory * kBins), 0.0f),
      levelHistory(static_cast<size_t>(kLevelHistory * kLevelBins), 0.0f)
{
    displayTextures[0] = api.CreateTexture(1);
    displayTextures[1] = api.CreateTexture(1);
    rawPeaks.reserve(kBins);
    for (auto& list : peakLists)
        list.reserve(kBins);
    for (auto& list : supportLists)
        list.reserve(kBins);
}

void HighwayTrackerModule::Prepare(bool flag, int32_t rate, int32_t blockSize)
{
    // Until a rate above 0 arrives here, ProcessAudioFrame hands its input through and IsNewAttack
    // answers false.
    sampleRate = rate;
    retrigger.Prepare(flag, rate, blockSize);
}

void HighwayTrackerModule::BuildPanel(const std::string& displayName)
{
    retrigger.BuildPanel(displayName);
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    if (displayTextures[0] != nullptr)
        displayTextures[0]->FillBox(whole, 0.0f, 0.0f, 0.0f);
    if (displayTextures[1] != nullptr)
    {
        displayTextures[1]->FillBox(whole, 0.0f, 0.0f, 0.5f);
        displayTextures[1]->SetBoxLevel(whole, 0.01f);
    }
}

OndrelFrame* HighwayTrackerModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Note frames pass through untouched; the tracking works on audio frames alone.
    return frame;
}

bool HighwayTrackerModule::IsNewAttack(float frequency) const
{
    if (frontEnd == nullptr || frontEnd->spectra == nullptr || !(sampleRate > 0.0))
        return false;
    // The rounded note indexes noteLoudnessHold, so anything outside 0 to 127 has to be turned
    // away before the lookup.
    const int note = RoundPitchHalfUp(FrequencyToNote(frequency));
    if (note < 0 || note >= kNotes)
        return false;
    FramePartial partials[kFramePartialCount];
    const float loudness =
        MeasurePartials(frequency, frontEnd->spectra->bins[DFTModule::kShort], 4096.0 / sampleRate, 1.0, partials);
    const double floor = frontEnd->FloorGain(0.0);
    // One of the first three partials reaching the floor is enough to go on; the frequency is
    // dismissed only when all three lie below it.
    if (floor > partials[0].amplitude && floor > partials[1].amplitude && floor > partials[2].amplitude)
        return false;
    // The held value decays but is refreshed while the note sounds, so a ringing note does not
    // pass as a new one. With 100 held, the loudness must exceed 110; after ten hops without a
    // refresh, about 66 is enough.
    return loudness > kAttackMargin * noteLoudnessHold[note];
}

float HighwayTrackerModule::DecayRatio(const float* newest, const float* oldest, float frequency, double binsPerHz)
{
    double now = 0.0, before = 0.0;
    for (int k = 1; k <= kFramePartialCount; ++k)
    {
        const double position = std::floor(k * double(frequency) * binsPerHz + 0.5);
        if (!(position >= 0.0) || position > kBins - 1)
            continue;
        now += newest[static_cast<int>(position)];
        before += oldest[static_cast<int>(position)];
    }
    // With next to nothing in the older spectrum there is no decay to measure, and 1 reads as
    // unchanged. This also covers the first hops, when the history still holds zeros.
    return before < 1e-6 ? 1.0f : static_cast<float>(now / before);
}

void HighwayTrackerModule::AssignStrings(NoteList& voices)
{
    int32_t notes[kMaxFrameVoices] = {};
    const int n = voices.LiveCount();
    for (int i = 0; i < n; ++i)
        notes[i] = voices.voices[i].note;
    int32_t strings[StringAssignment::kStrings] = {-1, -1, -1, -1, -1, -1};
    // The assignment works on the strings array itself, which is read back below. An entry of -1
    // matches no voice, and a voice that gets no string keeps its previous value in extra.
    StringAssignment assignment(strings);
    AssignNotesToStrings(assignment, notes, n);
    for (int i = 0; i < n; ++i)
        for (int s = 0; s < StringAssignment::kStrings; ++s)
            if (strings[s] == voices.voices[i].note)
                voices.voices[i].extra = s;
}

// ---------------------------------------------------------------------------
// One hop

OndrelFrame* HighwayTrackerModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* input)
{
    const float hopMs = sampleRate > 0.0 ? static_cast<float>(block.frames / sampleRate * 1000.0) : 0.0f;
    outputFrame.durationInMs = hopMs;
    outputFrame.flags = 2;
    bestList.durationInMs = hopMs;
    // The output list is also the tracker's memory, so it has to be empty before the first search
    // builds on it.
    if (firstHop)
    {
        firstHop = false;
        outputFrame.notes.count = 0;
    }
    // This return comes before the histories advance, so a hop without spectra leaves no gap or
    // zero row in them.
    if (input == nullptr || frontEnd == nullptr || frontEnd->spectra == nullptr || !(sampleRate > 0.0))
        return input;

    const float* spectra[3] = {frontEnd->spectra->bins[DFTModule::kShort], frontEnd->spectra->bins[DFTModule::kMedium],
                               frontEnd->spectra->bins[DFTModule::kLong]};

    // Region maps.
    for (int r = 0; r < 3; ++r)
        regionWalk.Build(spectra[r], regionMaps[static_cast<size_t>(r)]);

    // Medium history.
    mediumNewest = (mediumNewest + 1) % kMediumHistory;
    // The row after the newest one is now the oldest of the ring, and EndDecayedVoices relies on
    // that.
    std::copy(spectra[1], spectra[1] + kBins, mediumHistory.begin() + mediumNewest * kBins);

    // This has to run before hop is filled, because EvaluateHypothesis reads the stability of the
    // current hop from it.
    UpdateStability(spectra[0]);

    // Peak lists: long confirmed by medium, medium by short, short as found.
    BuildPeakList(spectra[2], spectra[1], kLongPeaks, peakLists[HighwayHop::kLong]);
    BuildPeakList(spectra[1], spectra[0], kMediumPeaks, peakLists[HighwayHop::kMedium]);
    // No shorter spectrum exists to confirm these peaks, so they are taken as found, but only the
    // ten strongest.
    BuildPeakList(spectra[0], nullptr, kShortPeaks, peakLists[HighwayHop::kShort]);

    // With no note sounding, the choice of resolution starts again at short, whatever won before.
    if (outputFrame.notes.count == 0)
        previousResolution = 0;
    // The fresh object also sets the counters of evaluations and scorings back to 0.
    hop = HighwayHop();
    hop.binsPerHz = 4096.0 / sampleRate;
    hop.hopMs = static_cast<float>(256.0 / sampleRate * 1000.0);
    hop.previousResolution = previousResolution;
    hop.stability = stability;
    for (int r = 0; r < 3; ++r)
    {
        HarmonicSupport(peakLists[static_cast<size_t>(r)], supportLists[static_cast<size_t>(r)]);
        // Matches from the last hop refer to old peaks, so each cache must be emptied before the
        // search. Resetting the count is enough, as MatchPeaks clears a record before filling it.
        caches[static_cast<size_t>(r)].count = 0;
        HighwayResolution& view = hop.resolutions[r];
        view.spectrum = spectra[r];
        view.regionMap = regionMaps[static_cast<size_t>(r)].data();
        view.peaks = &peakLists[static_cast<size_t>(r)];
        view.support = &supportLists[static_cast<size_t>(r)];
        view.cache = &caches[static_cast<size_t>(r)];
    }

    float bestScore = 0.0f;
    int bestResolution = 0;
    Search(*input, bestScore, bestResolution);
    lastEvaluations = hop.evaluations;
    lastBestScore = bestScore;

    // Adopt the winner, or end every note.
    if (bestScore > 0.0f)
    {
        // The voices of the winning list were already moved to this hop by EvaluateHypothesis, so
        // copying them is all that is left.
        outputFrame.notes = bestList.notes;
        previousResolution = bestResolution;
    }
    else
        outputFrame.notes.count = 0;

    // End silent voices.
    for (bool removed = true; removed;)
    {
        removed = false;
        // The scan starts over after each removal, since the following voices have moved down.
        for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
            if (outputFrame.notes.voices[i].Loudness() < kSilentLoudness)
            {
                RemoveVoice(outputFrame.notes, i);
                removed = true;
                break;
            }
    }

    // Faded voices go before the hold is updated, so a note that just ended no longer refreshes
    // its held loudness and can be struck again sooner.
    EndDecayedVoices();
    UpdateLoudnessHold(spectra[0]);

    for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
        if (outputFrame.notes.voices[i].age == 1)
        {
            // A single voice of age 1 triggers a new assignment for the whole list, so notes that
            // were already sounding may change strings.
            AssignStrings(outputFrame.notes);
            break;
        }
    // The caller receives the member itself, and its notes are what Search starts from in the next
    // hop.
    return &outputFrame;
}

// Compares the level pattern of this hop with the one four hops earlier and keeps the lowest
// similarity of the last 20 hops. One sudden change therefore keeps the stability low for 20 hops.
void HighwayTrackerModule::UpdateStability(const float* shortSpectrum)
{
    levelNewest = (levelNewest + 1) % kLevelHistory;
    float* newest = levelHistory.data() + levelNewest * kLevelBins;
    for (int b = 0; b < kLevelBins; ++b)
        newest[b] = static_cast<float>(frontEnd->LevelAboveFloor(shortSpectrum[b]));
    // Adding the ring length before subtracting the lag keeps the index from going negative.
    const float* older =
        levelHistory.data() + ((levelNewest + kLevelHistory - kSimilarityLag) % kLevelHistory) * kLevelBins;
    double products = 0.0, newSquares = 0.0, oldSquares = 0.0;
    for (int b = 0; b < kLevelBins; ++b)
    {
        products += double(newest[b]) * older[b];
        newSquares += double(newest[b]) * newest[b];
        oldSquares += double(older[b]) * older[b];
    }
    // This is the cosine of the angle between the two patterns, so scaling one of them evenly does
    // not change it. Patterns (3, 4) and (4, 3) give 24 / 25 = 0.96. If either pattern is all
    // zero, the result is 0, which counts as unstable.
    const float similarity = newSquares > 0.0 && oldSquares > 0.0
                                 ? static_cast<float>(products / (std::sqrt(newSquares) * std::sqrt(oldSquares)))
                                 : 0.0f;
    similarityIndex = (similarityIndex + 1) % kSimilarityRing;
    similarities[static_cast<size_t>(similarityIndex)] = similarity;
    float smallest = similarity;
    for (int k = 1; k < kSimilarityWindow; ++k)
        smallest = std::min(
            smallest, similarities[static_cast<size_t>((similarityIndex + kSimilarityRing - k) % kSimilarityRing)]);
    stability = smallest;
    retrigger.retriggerEnabled = stability < kRetriggerStability;
}

void HighwayTrackerModule::BuildPeakList(const float* spectrum, const float* confirm, int keep,
                                         std::vector<SpectralPeak>& out)
{
    rawPeaks.clear();
    const double hzPerBin = sampleRate / 4096.0;
    for (int i = kPeakSearchFirst; i <= kPeakSearchLast; ++i)
    {
        double bin = 0.0;
        float amplitude = 0.0f;
        if (InterpolatePeak(spectrum, i, bin, amplitude) && frontEnd->LevelAboveFloor(amplitude) > 0.0)
            rawPeaks.push_back(SpectralPeak{static_cast<float>(bin * hzPerBin), amplitude});
    }
    // ScoreHypothesis depends on this order when it stops after two suitable peaks. Equal
    // magnitudes are ordered by frequency, so the result does not depend on the sort.
    std::sort(rawPeaks.begin(), rawPeaks.end(), [](const SpectralPeak& a, const SpectralPeak& b) {
        return a.magnitude > b.magnitude || (a.magnitude == b.magnitude && a.frequency < b.frequency);
    });
    out.clear();
    // The limit applies to the peaks looked at, not to those kept. If 20 of 50 fail the
    // confirmation, 30 remain and no quieter ones move up.
    const int walked = std::min(static_cast<int>(rawPeaks.size()), keep);
    for (int p = 0; p < walked; ++p)
    {
        const SpectralPeak& peak = rawPeaks[static_cast<size_t>(p)];
        if (confirm != nullptr)
        {
            if (!(peak.frequency <= 20000.0f))
                continue;
            const double position = peak.frequency / hzPerBin;
            const int bin = static_cast<int>(position);
            if (!(position >= 0.0) || bin + 1 > kBins - 1)
                continue;
            const float q = static_cast<float>(position - bin);
            const float s = confirm[bin] * (1.0f - q) + confirm[bin + 1] * q;
            // The shorter spectrum must show a level within a factor of two: a peak of 100 needs
            // more than 50 and less than 200 there. A peak that lingers only in the longer
            // spectrum is dropped.
            if (!(s > 0.5f * peak.magnitude && s < 2.0f * peak.magnitude))
                continue;
        }
        out.push_back(peak);
    }
}

void HighwayTrackerModule::Consider(const NoteList& list, float score, int resolution, float& bestScore,
                                    int& bestResolution)
{
    // A tie keeps the earlier list, so the order of attempts in Search is also an order of
    // preference, with continuing unchanged first.
    if (score > 0.0f && score > bestScore)
    {
        bestScore = score;
        bestResolution = resolution;
        bestList.notes = list;
    }
}

void HighwayTrackerModule::Search(const OndrelFrame& input, float& bestScore, int& bestResolution)
{
    // This refers to the output list itself, which must stay unchanged until the search is over;
    // the attempts all work on copies.
    const NoteList& current = outputFrame.notes;
    static_assert(sizeof(candidates) / sizeof(candidates[0]) == kStartCandidates);
    candidateCount = 0;
    // Only recent notes of the input frame can suggest a start or a replacement, and at most eight
    // are taken, the size of the arrays below.
    for (int i = 0; i < input.notes.LiveCount() && candidateCount < kStartCandidates; ++i)
        if (input.notes.voices[i].age <= kYoungInputAge)
            candidates[candidateCount++] = static_cast<float>(NoteToFrequency(input.notes.voices[i].pitch.Newest()));

    NoteList trial;
    int resolution = 0;
    lastStarts = 0;
    lastReplacements = 0;

    // Continue.
    trial = current;
    // An empty list scores 0 here, so from silence a note can only come from the attempts that add
    // one.
    float score = EvaluateHypothesis(trial, hop, resolution);
    Consider(trial, score, resolution, bestScore, bestResolution);

    // Start from the front end's mono hint on an empty list.
    if (current.count == 0 && frontEnd->monoHintPitch > 0.0f && frontEnd->monoHintAge <= kHintMaxAge)
    {
        const float hint = static_cast<float>(NoteToFrequency(frontEnd->monoHintPitch));
        if (IsNewAttack(hint))
        {
            // When nothing is accepted, trial still holds the previous attempt, but Consider
            // ignores it because the score is 0.
            score = TryAddNotes(current, &hint, 1, hop, trial, resolution);
            Consider(trial, score, resolution, bestScore, bestResolution);
        }
    }

    // Start a recognised note.
    if (current.count < maximumVoices)
    {
        float attacks[kStartCandidates];
        int attackCount = 0;
        for (int c = 0; c < candidateCount; ++c)
            if (IsNewAttack(candidates[c]))
                attacks[attackCount++] = candidates[c];
        lastStarts = attackCount;
        score = TryAddNotes(current, attacks, attackCount, hop, trial, resolution);
        Consider(trial, score, resolution, bestScore, bestResolution);
    }

    // End or replace each voice.
    for (int v = 0; v < current.LiveCount(); ++v)
    {
        const FrameVoice& ending = current.voices[v];
        NoteList without;
        // If the only voice is left out, the list is empty and scores 0. The last note therefore
        // ends not by winning here but because no list scores at all.
        for (int i = 0; i < current.LiveCount(); ++i)
            if (current.voices[i].id != ending.id)
                without.voices[without.count++] = current.voices[i];
        trial = without;
        score = EvaluateHypothesis(trial, hop, resolution);
        Consider(trial, score, resolution, bestScore, bestResolution);
        if (score > 0.0f)
        {
            without = trial;
            // The remaining voices were already moved to this hop and are judged once more
            // together with a replacement. Taking one off their age first keeps the hop from
            // counting twice.
            for (int i = 0; i < without.LiveCount(); ++i)
                without.voices[i].age -= 1;
        }

        const float pitch = ending.pitch.Newest();
        float replacements[kStartCandidates];
        int replacementCount = 0;
        for (int c = 0; c < candidateCount; ++c)
        {
            const float p = FrequencyToNote(candidates[c]);
            // A replacement must be a different semitone, more than 0.667 and at most 3.5
            // semitones away. For a voice at 52.0, a candidate at 53.0 qualifies, while 52.6 is
            // too near and 56.0 too far. It need not pass IsNewAttack, so a change of pitch
            // without a new stroke is followed.
            if (std::fabs(p - pitch) <= kReplaceRange && RoundPitchHalfUp(p) != RoundPitchAway(pitch) &&
                std::fabs(p - pitch) > kReplaceMinimum)
                replacements[replacementCount++] = candidates[c];
        }
        lastReplacements += replacementCount;
        score = TryAddNotes(without, replacements, replacementCount, hop, trial, resolution);
        Consider(trial, score, resolution, bestScore, bestResolution);
    }
}

void HighwayTrackerModule::EndDecayedVoices()
{
    const float* newest = mediumHistory.data() + mediumNewest * kBins;
    const float* oldest = mediumHistory.data() + ((mediumNewest + 1) % kMediumHistory) * kBins;
    const double binsPerHz = 4096.0 / sampleRate;
    int32_t decayed[kMaxFrameVoices];
    int decayedCount = 0;
    for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
    {
        const FrameVoice& voice = outputFrame.notes.voices[i];
        const float f = static_cast<float>(NoteToFrequency(voice.pitch.Newest()));
        // The voice ends when its harmonics together have fallen below 32.4 percent of their level
        // at the far end of the medium history, a drop of nearly 10 dB.
        if (DecayRatio(newest, oldest, f, binsPerHz) < kDecayLimit)
            decayed[decayedCount++] = voice.id;
    }
    // The ids are collected first and removed afterwards, because removing inside the first loop
    // would shift voices past its index.
    for (int d = 0; d < decayedCount; ++d)
        for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
            if (outputFrame.notes.voices[i].id == decayed[d])
            {
                RemoveVoice(outputFrame.notes, i);
                break;
            }
}

void HighwayTrackerModule::UpdateLoudnessHold(const float* shortSpectrum)
{
    // All notes decay, including those still sounding; the latter are lifted again below.
    for (float& entry : noteLoudnessHold)
        entry *= kHoldDecay;
    const double binsPerHz = 4096.0 / sampleRate;
    for (int i = 0; i < outputFrame.notes.LiveCount(); ++i)
    {
        const float pitch = outputFrame.notes.voices[i].pitch.Newest();
        const int note = RoundPitchAway(pitch);
        if (note < 1 || note > kNotes - 2)
            continue;
        const float loudness =
            MeasurePartials(static_cast<float>(NoteToFrequency(pitch)), shortSpectrum, binsPerHz, 1.0, nullptr);
        // The loudness is measured on the short spectrum, as in IsNewAttack, so the two values can
        // be compared. Since this runs after the search, an attack is judged against the hold of
        // earlier hops and not against itself.
        noteLoudnessHold[note] = std::max(noteLoudnessHold[note], loudness);
    }
}
