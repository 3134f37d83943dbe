/*
 * Estimates which notes sound together in one hop by scoring how well their harmonics fit three
 * spectra. TrackHop turns the spectra into levels, then runs one pass per spectrum that sweeps
 * pitches, removes sub-octaves and adds candidates of one or more notes. ApplyContinuity credits
 * candidates that resemble those of the previous hop, and Choose picks the winner and stores the
 * scores for the next one. spectrumIndex is shared state: it must match the running pass, because
 * OctaveTest and WalkSalience read through it.
 */
#include "trackers/bass/Minimal2TrackingModule.h"

#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>

// One sweep over a spectrum: the notes it looks at and how finely.
struct Minimal2TrackingModule::Pass
{
    // Selects the peak list and the level table, and is stored in each candidate for
    // ApplyContinuity to compare.
    int kind;
    float start;
    float end;
    bool endInclusive;
    // In semitones, for the second, finer search around each surviving note.
    double refinementStep;
    // Largest number of notes that one candidate of this pass may hold.
    int notes;
};

Minimal2TrackingModule::Minimal2TrackingModule(ModuleAPI& moduleApi, int32_t instrumentKind, int32_t voices)
    : OndrelModule(moduleApi, kModuleKindTracker), maxVoices(voices)
{
    if (instrumentKind == kInstrumentBass)
        frame.flags = 256;
}

Minimal2TrackingModule::~Minimal2TrackingModule() = default;

// Linear in dB from 0 at the noise floor to 1 at 0 dB. With a floor of -80, a magnitude of 0.01 is
// -40 dB and gives 0.5. The noise floor has to be negative for this scale to work.
float Minimal2TrackingModule::NormalisedLevel(float magnitude) const
{
    double d = noiseFloorDb;
    if (magnitude > 0.0f)
        d = std::max(20.0 * std::log10(static_cast<double>(magnitude)), static_cast<double>(noiseFloorDb));
    const double level = (d - noiseFloorDb) / -noiseFloorDb;
    return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

float Minimal2TrackingModule::ReadTable(const float* table, float hz) const
{
    const double b = static_cast<double>(hz) / sampleRate * 8192.0;
    // Written as a negation so that NaN is rejected along with zero and negative frequencies.
    if (!(b > 0.0))
        return 0.0f;
    const double whole = std::floor(b);
    // Bin 510 is the last usable one because the interpolation also reads the bin after it.
    if (whole > 510.0)
        return 0.0f;
    const int i = static_cast<int>(whole);
    // Weight of the lower bin: position 10.25 takes 0.75 of bin 10 and 0.25 of bin 11.
    const double w = whole - b + 1.0;
    return static_cast<float>(table[i] * w + table[i + 1] * (1.0 - w));
}

float Minimal2TrackingModule::SpectrumAtKind(int kind, float hz)
{
    switch (kind)
    {
        case 0: return SpectrumAt(hz);
        case 1: return SpectrumAt2(hz);
        default: return SpectrumAt3(hz);
    }
}

// Converts the spectrum reading to a level after the lookup, whereas LevelTableAt interpolates
// between levels already converted. The two can therefore differ between bins.
float Minimal2TrackingModule::LevelAt(float hz)
{
    return NormalisedLevel(SpectrumAtKind(spectrumIndex, hz));
}

float Minimal2TrackingModule::LevelTableAt(float hz) const
{
    return ReadTable(levels[spectrumIndex], hz);
}

// Adds the level at each harmonic and subtracts the level half a step below it, so an even noise
// bed cancels out. For 100 Hz it adds 100, 200, 300 and subtracts 50, 150, 250. A guess an octave
// too high is punished, as real partials fall on the subtracted points; one an octave too low is
// not, which is why OctaveTest exists.
float Minimal2TrackingModule::Salience(int table, float f, int steps) const
{
    float sum = 0.0f;
    for (int h = 1; h <= steps; ++h)
        sum += ReadTable(levels[table], static_cast<float>(h * f)) -
               ReadTable(levels[table], static_cast<float>((h - 0.5) * f));
    return sum;
}

// Walks the merged harmonic series of all fundamentals upwards, adding the level at each partial
// and subtracting the level midway to the previous one. The steps are shared by the whole set, so
// 11 steps cover fewer harmonics per note as notes are added.
float Minimal2TrackingModule::WalkSalience(const float* fundamentals, int count, int steps, float penalty,
                                           bool lastFirst)
{
    for (int a = 0; a < count; ++a)
    {
        if (!(fundamentals[a] > 0.0f))
            return 0.0f;
        for (int b = a + 1; b < count; ++b)
        {
            const float hi = std::max(fundamentals[a], fundamentals[b]);
            const float lo = std::min(fundamentals[a], fundamentals[b]);
            // A semitone is a ratio of about 1.059, so this rejects sets in which two entries are
            // practically the same note.
            if (hi / lo < 1.05f)
                return 0.0f;
        }
    }
    float last[kMaxNotes] = {0.0f, 0.0f, 0.0f};
    float previous = 0.0f;
    float sum = 0.0f;
    // Fundamentals of 100 and 150 Hz visit 100, 150, 200, 300, 300, 400. At the second 300 the
    // midpoint is 300 too, so with a penalty of 1 that step adds nothing and a shared partial
    // counts once.
    for (int step = 0; step < steps; ++step)
    {
        int taken = -1;
        float m = 0.0f;
        for (int j = 0; j < count; ++j)
        {
            // Decides who goes first when two partials coincide, since the comparison below is
            // strict and keeps the first one scanned.
            const int n = lastFirst ? count - 1 - j : j;
            const float next = last[n] + fundamentals[n];
            if (taken < 0 || next < m)
            {
                taken = n;
                m = next;
            }
        }
        last[taken] = m;
        sum += LevelAt(m) - penalty * LevelAt((previous + m) * 0.5f);
        previous = m;
    }
    return sum;
}

float Minimal2TrackingModule::NoteSetSalience(const float* notes, int count, int steps, float penalty)
{
    float fundamentals[kMaxNotes] = {};
    count = std::clamp(count, 0, kMaxNotes);
    // A note of zero or less becomes frequency 0, which makes WalkSalience reject the whole set
    // with a score of 0.
    for (int i = 0; i < count; ++i)
        fundamentals[i] = notes[i] > 0.0f ? static_cast<float>(NoteToFrequency(notes[i])) : 0.0f;
    return WalkSalience(fundamentals, count, steps, penalty, false);
}

float Minimal2TrackingModule::TripleSalience(float f1, float f2, float f3, float penalty)
{
    const float fundamentals[kMaxNotes] = {f1, f2, f3};
    return WalkSalience(fundamentals, 3, 11, penalty, true);
}

// Drops the candidate silently when the array is full. A hop appends at most 32: the empty one,
// then up to 3, 9 and 19 from the three passes.
void Minimal2TrackingModule::Append(const Candidate& candidate)
{
    if (candidateCount < kMaxCandidates)
        candidates[static_cast<size_t>(candidateCount++)] = candidate;
}

void Minimal2TrackingModule::AddPairCandidate(int kind, float f1, float f2, float penalty)
{
    const float fundamentals[2] = {f1, f2};
    // Unfilled ranks in AddCandidates have frequency 0 and end here.
    if (!(f1 > 0.0f) || !(f2 > 0.0f))
        return;
    // The spectrum is picked by spectrumIndex, not by kind, so both must agree when this is
    // called.
    const float sum = WalkSalience(fundamentals, 2, 11, penalty, true);
    if (!(sum > 0.0f))
        return;
    Candidate c;
    c.kind = kind;
    c.notes = {FrequencyToNote(f1), FrequencyToNote(f2), 0.0f};
    c.count = 2;
    c.score = sum;
    Append(c);
}

void Minimal2TrackingModule::AddTripleCandidate(int kind, float f1, float f2, float f3, float penalty)
{
    if (!(f1 > 0.0f) || !(f2 > 0.0f) || !(f3 > 0.0f))
        return;
    const float sum = TripleSalience(f1, f2, f3, penalty);
    if (!(sum > 0.0f))
        return;
    Candidate c;
    c.kind = kind;
    c.notes = {FrequencyToNote(f1), FrequencyToNote(f2), FrequencyToNote(f3)};
    c.count = 3;
    c.score = sum;
    Append(c);
}

// Ranks the notes of one pass and builds candidates from the best: singles from the top three,
// pairs from the top four and triples from all five.
void Minimal2TrackingModule::AddCandidates(int kind, int maxNotes, const std::array<float, 128>& freq,
                                           const std::array<float, 128>& sal)
{
    // The five most salient notes; among equals the lower note ranks first.
    float rankSal[5] = {};
    float rankFreq[5] = {};
    for (int n = 0; n < 128; ++n)
    {
        const float s = sal[static_cast<size_t>(n)];
        for (int r = 0; r < 5; ++r)
        {
            // Ranks start at 0 and the test is strict, so notes cleared by RunPass or OctaveTest
            // never enter.
            if (s > rankSal[r])
            {
                // Shifts from the bottom up so that no rank is overwritten before it has been
                // copied.
                for (int q = 4; q > r; --q)
                {
                    rankSal[q] = rankSal[q - 1];
                    rankFreq[q] = rankFreq[q - 1];
                }
                rankSal[r] = s;
                rankFreq[r] = freq[static_cast<size_t>(n)];
                break;
            }
        }
    }
    for (int r = 0; r < 3; ++r)
    {
        if (!(rankSal[r] > 0.0f))
            continue;
        Candidate c;
        c.kind = kind;
        c.notes[0] = FrequencyToNote(rankFreq[r]);
        c.count = 1;
        c.score = rankSal[r];
        Append(c);
    }
    if (maxNotes >= 2)
    {
        static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        for (const auto& p : kPairs)
            AddPairCandidate(kind, rankFreq[p[0]], rankFreq[p[1]], 1.0f);
    }
    if (maxNotes >= 3)
    {
        static constexpr int kTriples[10][3] = {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                                                {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
        for (const auto& t : kTriples)
            AddTripleCandidate(kind, rankFreq[t[0]], rankFreq[t[1]], rankFreq[t[2]], 1.0f);
    }
}

// Clears notes whose energy sits mostly on multiples that a note further up would explain. With a
// real note at 100 Hz, the guess of 50 Hz finds little at 50, 250 and 350 but much at 100, 200 and
// 300. Sums of 0.3 and 1.2 clear it, as 1.2 exceeds 0.9. The third multiple is in neither sum.
void Minimal2TrackingModule::OctaveTest(std::array<float, 128>& sal, std::array<float, 128>& freq) const
{
    for (int n = 28; n <= 92; ++n)
    {
        const float f = freq[static_cast<size_t>(n)];
        if (!(f > 0.0f))
            continue;
        const float odd = LevelTableAt(f) + LevelTableAt(5.0f * f) + LevelTableAt(7.0f * f);
        float other = 0.0f;
        for (float h : {2.0f, 4.0f, 6.0f, 8.0f, 9.0f, 10.0f, 11.0f})
            other += LevelTableAt(h * f);
        if (other > 3.0f * odd)
        {
            // A sub-octave of the real note.
            sal[static_cast<size_t>(n)] = 0.0f;
            // Frequency 0 marks the note as removed for the refinement and for a repeated test.
            freq[static_cast<size_t>(n)] = 0.0f;
        }
    }
}

void Minimal2TrackingModule::RunPass(const Pass& pass, const BassPeakList& peaks, float& runningMax)
{
    std::array<float, 128> sal{};
    std::array<float, 128> freq{};
    float total = 0.0f;
    for (const SpectralPeak& p : peaks)
        total += NormalisedLevel(p.magnitude);
    // With almost no peak level the sweep is skipped; the arrays stay zero and AddCandidates adds
    // nothing.
    if (total > 0.1f)
    {
        const int table = pass.kind;
        // Sweeps in thirds of a semitone, and each pitch competes for its nearest note: 50.33
        // counts for 50, 50.67 for 51. Only the best pitch per note is kept.
        for (float F = pass.start; pass.endInclusive ? F <= pass.end : F < pass.end;
             F = static_cast<float>(static_cast<double>(F) + 1.0 / 3.0))
        {
            const float f = static_cast<float>(NoteToFrequency(F));
            const float s = Salience(table, f, 11);
            const auto i = static_cast<size_t>(std::floor(F + 0.5f));
            if (i < 128 && s > sal[i])
            {
                sal[i] = s;
                freq[i] = f;
                // Carried from pass to pass, so a weak note in a later spectrum is also measured
                // against the strongest one of the earlier sweeps.
                runningMax = std::max(runningMax, s);
            }
        }
        for (int n = 28; n <= 92; ++n)
        {
            const auto i = static_cast<size_t>(n);
            // With a maximum of 7.0, anything below 0.5 is cleared before the costlier refinement.
            if (sal[i] > 0.0f && sal[i] < runningMax / 14.0f)
            {
                sal[i] = 0.0f;
                freq[i] = 0.0f;
            }
        }
        OctaveTest(sal, freq);
        for (int n = 28; n <= 92; ++n)
        {
            const auto i = static_cast<size_t>(n);
            if (!(freq[i] > 0.0f))
                continue;
            for (int step = 0;; ++step)
            {
                // Computed from the step number so that rounding does not build up. A step of
                // 0.125 tries eight offsets from -0.49 to 0.385, and staying below half a semitone
                // keeps the pitch within its own note.
                const double d = -0.49 + step * pass.refinementStep;
                if (!(d < 0.49))
                    break;
                const float f = static_cast<float>(NoteToFrequency(n + d));
                const float s = Salience(table, f, 11);
                // The coarse result stands unless a finer pitch beats it.
                if (s > sal[i])
                {
                    sal[i] = s;
                    freq[i] = f;
                }
            }
        }
        // Repeated because the refinement may have moved the frequency, and with it the bins the
        // test reads.
        OctaveTest(sal, freq);
    }
    AddCandidates(pass.kind, pass.notes, freq, sal);
}

void Minimal2TrackingModule::ApplyContinuity()
{
    for (int c = 0; c < candidateCount; ++c)
    {
        Candidate& current = candidates[static_cast<size_t>(c)];
        float best = 0.0f;
        for (int s = 0; s < storedCount; ++s)
        {
            const Candidate& before = stored[static_cast<size_t>(s)];
            // Support comes only from the same or a lower kind, so a result of a later pass cannot
            // back one of an earlier pass.
            if (before.kind > current.kind)
                continue;
            int matches = 0;
            for (int i = 0; i < current.count; ++i)
                for (int j = 0; j < before.count; ++j)
                    if (std::fabs(current.notes[static_cast<size_t>(i)] - before.notes[static_cast<size_t>(j)]) < 0.5f)
                        ++matches;
            const int m = std::max(current.count, before.count);
            // The stored score is divided by one plus the number of unmatched notes. Notes 40 and
            // 47 after a lone 40 match once out of two and earn half; a full match earns it all. A
            // single note that does not match still earns half.
            const float bonus = before.score / static_cast<float>(std::abs(matches - m) + 1);
            // Only the best predecessor counts, so many similar stored candidates do not add up.
            best = std::max(best, bonus);
        }
        current.score += best;
    }
}

void Minimal2TrackingModule::Choose()
{
    choice = Candidate();
    float best = 0.0f;
    for (int c = 0; c < candidateCount; ++c)
    {
        // Strict, so the earlier candidate wins a tie, and without a positive score the choice
        // stays the default one.
        if (candidates[static_cast<size_t>(c)].score > best)
        {
            best = candidates[static_cast<size_t>(c)].score;
            choice = candidates[static_cast<size_t>(c)];
        }
    }
    // Halved after the choice is copied, so only the memory fades. A candidate with a steady raw
    // score of 4 and full credit goes 4, 6, 7 and approaches 8.
    for (int c = 0; c < candidateCount; ++c)
        candidates[static_cast<size_t>(c)].score *= 0.5f;
    stored = candidates;
    storedCount = candidateCount;
}

OndrelFrame* Minimal2TrackingModule::TrackHop(const float* spectrum1, const float* spectrum2, const float* spectrum3,
                                              const BassPeakList& peaks1, const BassPeakList& peaks2,
                                              const BassPeakList& peaks3, const OndrelFrame& input)
{
    const float* spectra[3] = {spectrum1, spectrum2, spectrum3};
    // Has to be done before the passes, since Salience and OctaveTest read these tables.
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < kBins; ++b)
            levels[k][b] = NormalisedLevel(spectra[k][b]);
    // Only pointers are kept, so the caller's lists must stay alive while they are used.
    hop.peaks[0] = &peaks1;
    hop.peaks[1] = &peaks2;
    hop.peaks[2] = &peaks3;

    candidateCount = 0;
    Append(Candidate());
    spectrumIndex = 0;

    // The ranges widen downwards from pass to pass while the permitted number of notes grows,
    // capped by maxVoices. The last pass alone includes note 92 in its sweep and refines in
    // half-size steps.
    const Pass passes[3] = {
        {0, 50.0f, 92.0f, false, 0.125, 1},
        {1, 38.0f, 92.0f, false, 0.125, std::min(maxVoices, 2)},
        {2, 28.0f, 92.0f, true, 0.0625, std::min(maxVoices, 3)},
    };
    float runningMax = 0.0f;
    for (const Pass& pass : passes)
    {
        RunPass(pass, *hop.peaks[pass.kind], runningMax);
        // Set for the next pass before it starts; within RunPass it always equals pass.kind.
        spectrumIndex = pass.kind + 1;
    }
    // The loop leaves the index at 3, beyond the tables filled above; from here on lookups use the
    // second spectrum.
    spectrumIndex = 1;

    // Must precede Choose, which overwrites the stored candidates that this step compares against.
    ApplyContinuity();
    Choose();
    BuildFrame(choice, input.durationInMs, maxVoices);
    // The frame is a member of this module, so the caller does not own it.
    return &frame;
}
