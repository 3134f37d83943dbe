// Voice assignment of the Minimal2 core: turns the chosen candidate of a hop
// into the voices of the core's frame (matching, continuation, removal, new
// voices after a harmonic-chain confirmation).
#include "trackers/bass/Minimal2TrackingModule.h"

#include <algorithm>
#include <cmath>

namespace
{
// At 0 Hz the gap to a first harmonic is the fundamental itself, so a chain can start here like
// any other step.
const SpectralPeak kSentinel{0.0f, 100.0f};

int RoundHalfAway(float x)
{
    return static_cast<int>(std::lround(x));
}

int NearestNote(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}
} // namespace

bool Minimal2TrackingModule::IsKept(int32_t id) const
{
    return std::find(kept.begin(), kept.begin() + keptCount, id) != kept.begin() + keptCount;
}

void Minimal2TrackingModule::Keep(int32_t id)
{
    if (!IsKept(id) && keptCount < static_cast<int>(kept.size()))
        kept[static_cast<size_t>(keptCount++)] = id;
}

// Samples one spectrum at the multiples of hz, overwrites the caller's partials with the readings
// and returns 200 times the root of their sum as loudness. Readings that add up to 0.25 give 100.
float Minimal2TrackingModule::MeasurePartials(int spectrum, float hz, FramePartial partials[kFramePartialCount])
{
    double sum = 0.0;
    for (int h = 1; h <= kFramePartialCount; ++h)
    {
        FramePartial& p = partials[h - 1];
        p = FramePartial();
        p.frequency = static_cast<double>(h) * hz;
        p.amplitude = SpectrumAtKind(spectrum, static_cast<float>(h) * hz);
        p.rawAmplitude = p.amplitude;
        sum += p.amplitude;
    }
    return static_cast<float>(200.0 * std::sqrt(std::max(sum, 0.0)));
}

// out needs room for kMaxChain entries. Peaks arrive strongest first, so stopping at a full list
// loses the weakest.
int Minimal2TrackingModule::SortedList(const BassPeakList& peaks, bool positiveOnly, SpectralPeak* out) const
{
    int n = 0;
    out[n++] = kSentinel;
    for (const SpectralPeak& p : peaks)
    {
        if (n >= kMaxChain)
            break;
        if (positiveOnly && !(p.magnitude > 0.0f))
            continue;
        out[n++] = p;
    }
    // Sorting starts behind the sentinel, which must stay at index 0. HarmonicChain looks for
    // predecessors among lower indices only and so needs rising frequencies.
    std::sort(out + 1, out + n, [](const SpectralPeak& a, const SpectralPeak& b) { return a.frequency < b.frequency; });
    return n;
}

// Finds the best-scoring path of peaks whose steps are about one, two or three times f0, then
// derives a pitch from the peaks on it. LevelAt reads through spectrumIndex, so the caller must
// set that first. The path is left in chain and chainCount, replacing the one before.
Minimal2TrackingModule::ChainResult Minimal2TrackingModule::HarmonicChain(const SpectralPeak* list, int count, float f0,
                                                                          float k)
{
    count = std::clamp(count, 0, kMaxChain);
    int previous[kMaxChain];
    float score[kMaxChain];
    std::fill(previous, previous + kMaxChain, -1);
    std::fill(score, score + kMaxChain, 0.0f);
    if (count > 0)
        score[0] = 100.0f;

    // Gaps accepted between neighbours in a chain; the second and third window bridge one or two
    // missing harmonics. With f0 = 100 and k = 0.96 they are 95 to 105, 195 to 205 and 295 to 305
    // Hz, ends excluded.
    const float windows[3][2] = {{k * f0 - 1.0f, (2.0f - k) * f0 + 1.0f},
                                 {(1.0f + k) * f0 - 1.0f, (3.0f - k) * f0 + 1.0f},
                                 {(2.0f + k) * f0 - 1.0f, (4.0f - k) * f0 + 1.0f}};
    for (int i = 1; i < count; ++i)
    {
        const float fi = list[i].frequency;
        int best = -1;
        for (int j = 0; j < i; ++j)
        {
            // A score of 0 marks a peak that no chain has reached, so every path leads back to the
            // sentinel's 100.
            if (!(score[j] > 0.0f))
                continue;
            const float d = fi - list[j].frequency;
            bool inside = false;
            for (const auto& w : windows)
                inside = inside || (d > w[0] && d < w[1]);
            if (inside && (best < 0 || score[j] > score[best]))
                best = j;
        }
        if (best < 0)
            continue;
        const float fj = list[best].frequency;
        previous[i] = best;
        score[i] = score[best] + NormalisedLevel(list[i].magnitude) - LevelAt(fj - (fi - fj) * 0.5f);
    }

    ChainResult result;
    int end = -1;
    // Only a path that gained on the sentinel's 100 counts. Otherwise end stays -1, the chain is
    // empty, and pitch and strength come out as 0.
    for (int i = 0; i < count; ++i)
        if (score[i] > 100.0f && (end < 0 || score[i] > score[end]))
            end = i;
    chainCount = 0;
    float strength = 0.0f;
    if (end >= 0)
    {
        strength = score[end] - 100.0f;
        for (int i = end; i > 0 && chainCount < kMaxChain; i = previous[i])
            chain[chainCount++] = list[i];
    }
    result.peaks = chainCount;

    double weighted = 0.0, weight = 0.0;
    for (int c = 0; c < chainCount; ++c)
    {
        // Each peak votes for a fundamental through its harmonic number: with f0 = 100 a peak at
        // 203 Hz is number 2 and votes 101.5 Hz. The votes are averaged as notes, weighted by
        // level.
        const int n = static_cast<int>(std::floor(chain[c].frequency / f0 + 0.5f));
        if (n < 1)
            continue;
        const double w = NormalisedLevel(chain[c].magnitude);
        weighted += w * FrequencyToNote(chain[c].frequency / static_cast<float>(n));
        weight += w;
    }
    float pitch = weight > 0.0 ? static_cast<float>(NoteToFrequency(weighted / weight)) : 0.0f;
    // A second round numbers the peaks by the pitch just found and drops votes more than 2 percent
    // away: at 100 Hz a peak at 309 Hz votes 103 and is left out. If none remains, the first
    // average stands.
    if (pitch > 20.0f)
    {
        weighted = 0.0;
        weight = 0.0;
        for (int c = 0; c < chainCount; ++c)
        {
            const int n = static_cast<int>(std::floor(chain[c].frequency / pitch + 0.5f));
            if (n < 1)
                continue;
            const float estimate = chain[c].frequency / static_cast<float>(n);
            if (std::max(estimate, pitch) / std::min(estimate, pitch) > 1.02f)
                continue;
            const double w = NormalisedLevel(chain[c].magnitude);
            weighted += w * FrequencyToNote(estimate);
            weight += w;
        }
        if (weight > 0.0)
            pitch = static_cast<float>(NoteToFrequency(weighted / weight));
    }
    result.pitch = pitch;
    result.strength = pitch > 20.0f ? std::sqrt(pitch) * strength : 0.0f;
    return result;
}

float Minimal2TrackingModule::HarmonicShare(const float* notes, int count, const BassPeakList& list)
{
    float total = 0.0f;
    for (const SpectralPeak& p : list)
        total += NormalisedLevel(p.magnitude);
    if (!(total > 0.01f))
        return 0.0f;
    return NoteSetSalience(notes, count, 11, 0.0f) / total;
}

bool Minimal2TrackingModule::ConfirmNote(float f0, const BassPeakList& peaks1, const BassPeakList& peaks2,
                                         const BassPeakList& peaks3)
{
    const float threshold = static_cast<float>(gate.load() * 0.2 * 2.0);
    const BassPeakList* lists[3] = {&peaks1, &peaks2, &peaks3};
    SpectralPeak sorted[kMaxChain];
    const float note = FrequencyToNote(f0);
    for (int k = 0; k < 3; ++k)
    {
        // LevelAt and HarmonicChain read through this index. It stays at the last spectrum tried,
        // so a caller that needs another has to set it again.
        spectrumIndex = k;
        const int count = SortedList(*lists[k], true, sorted);
        const ChainResult chainResult = HarmonicChain(sorted, count, f0, 0.96f);
        float salience = 0.0f;
        for (int h = 1; h <= 11; ++h)
            salience += LevelAt(static_cast<float>(h) * f0) - LevelAt((static_cast<float>(h) - 0.5f) * f0);
        const float share = HarmonicShare(&note, 1, *lists[k]);
        // The factors multiply, so a weak one must be made up by the others. Share 0.5, four peaks
        // and salience 0.3 give 0.5 x 2 x 0.3 = 0.3, which passes the threshold of 0.2 that a gate
        // of 0.5 sets. The first spectrum to pass settles it.
        if (share * std::sqrt(static_cast<float>(chainResult.peaks)) * salience >= threshold)
            return true;
    }
    return false;
}

// Keeps at most one more voice per call: the unkept one whose remaining harmonics reach the
// largest share. Relies on longList, labels, explained and spectrumIndex as BuildFrame sets them.
bool Minimal2TrackingModule::ContinueVoice(const Candidate&, float period)
{
    float best = 0.0f;
    FrameVoice* bestVoice = nullptr;
    NoteList& notes = frame.notes;
    const int live = notes.LiveCount();
    for (int i = 0; i < live; ++i)
    {
        FrameVoice& v = notes.voices[i];
        if (IsKept(v.id))
            continue;
        const float pitch = v.pitch.Newest();
        const ChainResult found =
            HarmonicChain(longList, longListCount, static_cast<float>(NoteToFrequency(pitch)), 0.97f);
        if (found.peaks < 2 || !(found.pitch > 0.0f))
            continue;
        bool crowded = false;
        for (int j = 0; j < live && !crowded; ++j)
            crowded = IsKept(notes.voices[j].id) && std::fabs(notes.voices[j].pitch.Newest() - pitch) < 1.5f;
        if (crowded)
            continue;
        // The trial runs on a copy, so a voice that loses stays untouched. Each amplitude is
        // capped by what the long spectrum still shows at the found pitch, which lowers the share
        // of a decayed voice.
        FrameVoice copy = v;
        copy.SetCurrentPitch(FrequencyToNote(found.pitch));
        for (int h = 1; h <= kFramePartialCount; ++h)
            copy.partials[h - 1].amplitude =
                std::min(copy.partials[h - 1].amplitude, SpectrumAt3(static_cast<float>(h) * found.pitch));
        const float share = ExplainedShare(frame, labels, explained, copy);
        if (share > best)
        {
            best = share;
            bestVoice = &v;
        }
    }
    // The more voices are live, the less share is needed: three live voices ask for more than
    // 0.25. The count still includes voices that KeepOnly has yet to remove.
    const float threshold = 1.0f / static_cast<float>(live + 1);
    if (bestVoice == nullptr || !(best > threshold))
        return false;
    // The chain's pitch served the comparison only; the voice goes on at its own last pitch, with
    // partials measured anew in the medium spectrum.
    const float pitch = bestVoice->pitch.Newest();
    FramePartial partials[kFramePartialCount];
    const float loudness = MeasurePartials(1, static_cast<float>(NoteToFrequency(pitch)), partials);
    bestVoice->Update(pitch, loudness, period, partials, 1.0f);
    bestVoice->SetCurrentAmplitude(bestVoice->Loudness());
    Keep(bestVoice->id);
    return true;
}

// The order matters: matched voices fill kept and explained, continuation measures against
// explained, KeepOnly then drops the rest, and new notes are added last, to the survivors.
void Minimal2TrackingModule::BuildFrame(const Candidate& chosen, float period, int voices)
{
    frame.durationInMs = period;
    keptCount = 0;
    bool used[kMaxNotes] = {false, false, false};
    std::fill(std::begin(explained), std::end(explained), 0.0f);
    FindPeaks(labels);

    NoteList& notes = frame.notes;
    const int kind = chosen.kind;
    FramePartial partials[kFramePartialCount];

    // Matching: a chosen note goes to the first voice that carries it.
    for (int i = 0; i < notes.LiveCount(); ++i)
    {
        FrameVoice& v = notes.voices[i];
        for (int c = 0; c < chosen.count; ++c)
        {
            if (used[c])
                continue;
            const float x = chosen.notes[static_cast<size_t>(c)];
            const float pv = v.pitch.Newest();
            bool match = std::fabs(x - pv) < 0.2f;
            // A note further off but in the same semitone, such as 40.4 for a voice at 40.1, still
            // matches if the voice's age is below 10 or its harmonics sum higher at its own pitch
            // than 4 percent above it.
            if (!match && RoundHalfAway(pv) == NearestNote(x))
            {
                const float f = static_cast<float>(NoteToFrequency(pv));
                double at = 0.0, above = 0.0;
                for (int h = 1; h <= kFramePartialCount; ++h)
                {
                    at += SpectrumAtKind(kind, static_cast<float>(h) * f);
                    above += SpectrumAtKind(kind, static_cast<float>(h) * 1.04f * f);
                }
                const double loudnessAt = 200.0 * std::sqrt(std::max(at, 0.0));
                const double loudnessAbove = 200.0 * std::sqrt(std::max(above, 0.0));
                match = loudnessAbove < loudnessAt || v.age < 10;
            }
            if (!match)
                continue;
            // From note 38 up the long spectrum is not used: a candidate of kind 2 is measured in
            // the medium one. Lower notes keep the spectrum they were found in.
            const int spectrum = NearestNote(x) < 38 ? kind : std::min(kind, 1);
            const float loudness = MeasurePartials(spectrum, static_cast<float>(NoteToFrequency(x)), partials);
            v.Update(x, loudness, period, partials, 1.0f);
            const float tracked = v.Loudness();
            v.SetCurrentAmplitude(tracked);
            // A measured loudness above twice what the voice reports after the update counts as a
            // new attack: 90 against 40 restarts it, 70 does not.
            if (loudness > 2.0f * tracked)
                v.Restart(x, loudness, period, partials);
            MarkExplained(v, labels, explained);
            used[c] = true;
            Keep(v.id);
        }
    }

    // Continuation reads the long spectrum's peaks with levels of spectrum 2.
    longListCount = SortedList(*hop.peaks[2], false, longList);
    spectrumIndex = 1;
    // Each success keeps one more voice, so the loop ends at the limit or at the first call that
    // finds none.
    while (keptCount < voices && ContinueVoice(chosen, period))
    {
    }

    notes.KeepOnly(kept.data(), keptCount);

    for (int c = 0; c < chosen.count; ++c)
    {
        if (used[c])
            continue;
        const float x = chosen.notes[static_cast<size_t>(c)];
        const int spectrum = NearestNote(x) < 38 ? kind : std::min(kind, 1);
        const float u = MeasurePartials(spectrum, static_cast<float>(NoteToFrequency(x)), partials);
        if (!ConfirmNote(static_cast<float>(NoteToFrequency(x)), *hop.peaks[0], *hop.peaks[1], *hop.peaks[2]))
            continue;
        const float brightness = PartialBrightness(partials);
        // The id is drawn before the range test, so a note rejected there uses one up and ids may
        // have gaps.
        const int32_t id = TakeVoiceId();
        const int n = NearestNote(x);
        // A NaN loudness fails u > 0 and is rejected too. With seven live voices an eighth can
        // still start; with eight none does.
        if (n < 11 || n > 127 || !(u > 0.0f) || u > 10000.0f || notes.LiveCount() > 7)
            continue;
        FrameVoice* voice = notes.AppendVoice();
        if (voice == nullptr)
            continue;
        voice->Start(id, n, static_cast<float>(n), u, 0.5f, 0, 0);
        voice->age -= 1;
        voice->PushFrame(x, u, brightness, period);
        voice->SetPartials(partials);
        Keep(id);
    }
}
