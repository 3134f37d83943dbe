/*
 * Turns the spectral peaks of each hop into a chosen set of up to two notes and carries voices
 * along with them. Peaks are held in slots that persist between hops; trial notes are fitted to
 * chains of those peaks, scored against the spectrum, and combined into single and paired
 * candidates. Scores carried over from the previous hop favour notes that stay. Each step leaves
 * its result in members that the next one reads, so the order in TrackPeaks is fixed. Slots,
 * support counts, carried scores and the frame outlive a hop, while the best-note tables are
 * refilled each time.
 */
#include "trackers/hex/MinimalTrackingModule.h"

#include "framework/ModuleKinds.h"
#include "trackers/hex/PeakOrder.h"

#include <algorithm>
#include <cmath>

namespace
{
// floor(x + 0.5) for the note tables; far-off values map outside every table.
int Nearest(double x)
{
    // Converting NaN or a value beyond the range of int is undefined, so such input is caught
    // before the cast.
    if (!std::isfinite(x) || std::fabs(x) > 1.0e6)
        return -1000000;
    return static_cast<int>(std::floor(x + 0.5));
}

bool InTable(int note)
{
    return note >= 0 && note < MinimalTrackingModule::kNotes;
}

constexpr float kSentinelMagnitude = 100.0f;
// Equal to the sentinel's score and compared with a strict greater-than, so the sentinel alone is
// no chain: the linked peaks must add a net gain.
constexpr float kChainThreshold = 100.0f;
constexpr float kSlotRatio = 1.02f;
// Either limit is enough for a match. Below 1000 Hz the 20 Hz distance is the wider one, above it
// the 2% ratio: 100 and 115 Hz match, as do 5000 and 5080 Hz.
constexpr float kSlotDistanceHz = 20.0f;
constexpr float kHighestPeakHz = 20000.0f;
constexpr float kOctaveFactor = 34.0f;
constexpr float kContinueDistance = 0.2f;
constexpr int kYoungAge = 9;

// Whether two note sets name the same notes (within a semitone each).
bool Matches(const MinimalTrackingModule::NoteSet& c, const MinimalTrackingModule::NoteSet& p)
{
    // Each close pair is counted, and the total must equal both sizes. {60, 64} against {64.1,
    // 60.2} gives 2 and matches in either order; {60} against {60, 64} gives 1 and fails.
    int pairs = 0;
    for (int i = 0; i < c.count; ++i)
        for (int j = 0; j < p.count; ++j)
            if (std::fabs(c.notes[i] - p.notes[j]) < 1.0f)
                ++pairs;
    return pairs == c.count && pairs == p.count;
}
} // namespace

// Keeps the sets in ascending order of their note sum, which serves as the key. An equal sum only
// replaces the stored score.
void MinimalTrackingModule::NoteSetMap::Insert(const NoteSet& set)
{
    const float sum = set.Sum();
    int at = 0;
    while (at < size && sets[static_cast<size_t>(at)].Sum() < sum)
        ++at;
    if (at < size && sets[static_cast<size_t>(at)].Sum() == sum)
    {
        sets[static_cast<size_t>(at)].score = set.score;
        return;
    }
    // Checked after the search for an equal sum, so a full map still takes new scores for its
    // stored keys but drops new ones.
    if (size == kCapacity)
        return;
    for (int i = size; i > at; --i)
        sets[static_cast<size_t>(i)] = sets[static_cast<size_t>(i - 1)];
    sets[static_cast<size_t>(at)] = set;
    ++size;
}

MinimalTrackingModule::MinimalTrackingModule(ModuleAPI& moduleApi, int32_t open, int32_t notes)
    : OndrelModule(moduleApi, kModuleKindTracker), openNote(open), maxNotes(notes)
{
}

MinimalTrackingModule::~MinimalTrackingModule() = default;

void MinimalTrackingModule::SetTrackingParameters(int32_t strictness, bool check, float margin, float gain,
                                                  double floorDb)
{
    static constexpr int32_t kTolerance[3] = {3, 4, 5};
    static constexpr float kRatio[3] = {0.97f, 0.96f, 0.95f};
    // Any other strictness leaves the windows and carryFactor as they were. A higher index means
    // wider windows: ratio 0.97 spans 0.97 to 1.03 times the trial pitch, 0.95 spans 0.95 to 1.05.
    if (strictness >= 0 && strictness <= 2)
    {
        windowTolerance = kTolerance[strictness];
        windowRatio = kRatio[strictness];
        carryFactor = 0.5f;
    }
    octaveCheck = check ? 1 : 0;
    plainPairScore = check ? 0 : 1;
    supportMargin = margin;
    harmonicGain = gain;
    noiseFloorDb = static_cast<float>(floorDb);
}

int32_t MinimalTrackingModule::SupportCount(int hopsBack, int note) const
{
    // Index 0 is the current hop. Returning 0 outside the tables lets callers pass an unchecked
    // result of Nearest.
    if (hopsBack < 0 || hopsBack > 2 || !InTable(note))
        return 0;
    return supportCounts[static_cast<size_t>(hopsBack)][static_cast<size_t>(note)];
}

// Scales decibels linearly between the noise floor (0) and full scale (1). With a floor of -60 dB,
// a magnitude at -30 dB gives 0.5. Zero or negative magnitude counts as -100 dB, as it has no
// logarithm.
float MinimalTrackingModule::Level(float magnitude) const
{
    float db = -100.0f;
    if (magnitude > 0.0f)
        db = std::max(20.0f * std::log10(magnitude), -100.0f);
    // A floor at or above 0 dB leaves no range to divide by, so the level becomes a plain on-off
    // test.
    if (noiseFloorDb >= 0.0f)
        return db >= noiseFloorDb ? 1.0f : 0.0f;
    return std::clamp((db - noiseFloorDb) / -noiseFloorDb, 0.0f, 1.0f);
}

// Measures ---------------------------------------------------------------------

float MinimalTrackingModule::Salience(float hz, int harmonics, float penalty)
{
    if (harmonics <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int h = 1; h <= harmonics; ++h)
        sum += Level(SpectrumAt(static_cast<float>(h) * hz));
    // Energy halfway between harmonics speaks against the pitch. If 110 Hz sounds and 220 Hz is
    // tried, the troughs at 110, 330 and 550 Hz fall on real partials and lower the score.
    if (penalty > 0.0f)
    {
        float troughs = 0.0f;
        for (int h = 1; h <= harmonics; ++h)
            troughs += Level(SpectrumAt((static_cast<float>(h) - 0.5f) * hz));
        sum -= penalty * troughs;
    }
    return sum;
}

float MinimalTrackingModule::PairSalience(float fa, float fb, int harmonics, float penalty)
{
    if (octaveCheck != 0)
        return DissonantPairSalience(fa, fb, harmonics, penalty);
    // A frequency of 0 marks an empty rank and must be caught before the divisions. Pairs closer
    // than 5%, which is under a semitone, score nothing.
    if (fa == 0.0f || fb == 0.0f || std::max(fa / fb, fb / fa) < 1.05f)
        return 0.0f;
    const float low = std::min(fa, fb), high = std::max(fa, fb);
    float pL = 0.0f, pH = 0.0f, sum = 0.0f;
    // Walks the two harmonic series merged in rising order, so harmonics counts steps of both
    // together. For 100 and 150 Hz the partials are 100, 150, 200, 300 and 300. At the second 300
    // the trough is also 300, so with a penalty of 1 the shared harmonic counts only once.
    for (int step = 0; step < harmonics; ++step)
    {
        const float a = pL + low, b = pH + high;
        float partial = 0.0f;
        if (b > a)
            partial = pL = a;
        else
            partial = pH = b; // at a common harmonic only the higher series advances
        const float trough = (pL + pH) / 2.0f;
        sum += Level(SpectrumAt(partial)) - penalty * Level(SpectrumAt(trough));
    }
    return sum;
}

float MinimalTrackingModule::DissonantPairSalience(float fa, float fb, int harmonics, float penalty)
{
    if (fa == 0.0f || fb == 0.0f)
        return 0.0f;
    // Rounded intervals of a unison, fifth, octave, twelfth or double octave are refused, because
    // many harmonics coincide there: 100 and 150 Hz share 300 Hz. The spectrum then hardly tells a
    // pair from one note.
    switch (Nearest(std::fabs(FrequencyToNote(fa) - FrequencyToNote(fb))))
    {
        case 0:
        case 7:
        case 12:
        case 19:
        case 24: return 0.0f;
        default: break;
    }
    float pa = 0.0f, pb = 0.0f, previous = 0.0f, sum = 0.0f;
    for (int step = 0; step < harmonics; ++step)
    {
        const float a = pa + fa, b = pb + fb;
        float partial = 0.0f;
        if (a < b)
            partial = pa = a;
        else
            partial = pb = b;
        // The trough lies midway between successive partials of the merged series, whichever note
        // they belong to; the first lies at half the lowest partial.
        const float trough = (previous + partial) / 2.0f;
        sum += Level(SpectrumAt(partial)) - penalty * Level(SpectrumAt(trough));
        previous = partial;
    }
    return sum;
}

// Sums the gained amplitudes at the harmonics into one loudness. With records given, it must have
// room for kFramePartialCount entries; null asks for the loudness alone.
float MinimalTrackingModule::MeasureHarmonics(float hz, FramePartial* records)
{
    double sum = 0.0;
    for (int h = 1; h <= kFramePartialCount; ++h)
    {
        const float v = SpectrumAt(static_cast<float>(h) * hz) * harmonicGain;
        if (records != nullptr)
        {
            records[h - 1].frequency = static_cast<double>(h) * hz;
            records[h - 1].amplitude = v;
            records[h - 1].rawAmplitude = v;
        }
        sum += v;
    }
    // A sum of 0.04 gives 0.2 * 200 = 40. The lower bound keeps the root defined if the sum is
    // negative.
    return static_cast<float>(std::sqrt(std::max(sum, 0.0)) * 200.0);
}

bool MinimalTrackingModule::PassesLevelTest(float hz)
{
    if (supportMargin > 0.49f)
        return true;
    float strongest = 0.0f;
    for (int h = 1; h <= kFramePartialCount; ++h)
        strongest = std::max(strongest, SpectrumAt(static_cast<float>(h) * hz));
    return Level(strongest) > Level(strongestPeakMagnitude) - supportMargin;
}

// The hop -------------------------------------------------------------------------

OndrelFrame* MinimalTrackingModule::TrackPeaks(const SpectralPeak* peaks, int count, const OndrelFrame& input)
{
    // Null counts as no peaks. An empty hop still runs every step, so that slots fall silent and
    // voices can end.
    count = peaks == nullptr ? 0 : std::clamp(count, 0, kMaxPeaks);

    peakEnergy = 0.0f;
    for (int i = 0; i < count; ++i)
        peakEnergy += peaks[i].magnitude;
    // Takes the first peak as the strongest, which relies on the caller passing peaks in
    // descending magnitude.
    strongestPeakMagnitude = count > 0 ? peaks[0].magnitude : 0.0f;

    UpdateSlots(peaks, count);

    // Shifted oldest first; the other way round, the newest counts would overwrite both older
    // hops.
    supportCounts[2] = supportCounts[1];
    supportCounts[1] = supportCounts[0];
    supportCounts[0].fill(0);
    bestSalience.fill(0.0f);
    bestFrequency.fill(0.0f);

    SearchTrialNotes();
    if (octaveCheck != 0)
        RemoveOctaveErrors();

    NoteSetMap candidates;
    BuildCandidates(candidates);
    ChooseNotes(candidates);
    UpdateVoices(input.durationInMs);
    // The frame belongs to the module and is changed in place by the next hop.
    return &frame;
}

void MinimalTrackingModule::UpdateSlots(const SpectralPeak* peaks, int count)
{
    // Each slot takes at most one peak per hop, and claimed enforces this over both passes. The
    // first pass continues sounding slots, the second places the remaining peaks in silent ones.
    claimed.fill(false);
    int unmatchedCount = 0;
    for (int p = 0; p < count; ++p)
    {
        const float f = peaks[p].frequency;
        int best = -1;
        float bestDistance = 0.0f;
        for (int s = 0; s < kSlots; ++s)
        {
            const SpectralPeak& slot = peakSlots[static_cast<size_t>(s)];
            if (claimed[static_cast<size_t>(s)] || slot.frequency <= 0.0f || slot.magnitude <= 0.0f)
                continue;
            const float distance = std::fabs(f - slot.frequency);
            const bool near =
                std::max(f / slot.frequency, slot.frequency / f) < kSlotRatio || distance < kSlotDistanceHz;
            // Peaks are served in input order, so an earlier peak can take a slot that lies nearer
            // to a later one.
            if (near && (best < 0 || distance < bestDistance))
            {
                best = s;
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            claimed[static_cast<size_t>(best)] = true;
            peakSlots[static_cast<size_t>(best)] = peaks[p];
        }
        else if (f < kHighestPeakHz)
        {
            unmatched[static_cast<size_t>(unmatchedCount++)] = peaks[p];
        }
    }

    for (int p = 0; p < unmatchedCount; ++p)
    {
        const SpectralPeak& peak = unmatched[static_cast<size_t>(p)];
        int best = -1;
        float bestDistance = 0.0f;
        for (int s = 0; s < kSlots; ++s)
        {
            const SpectralPeak& slot = peakSlots[static_cast<size_t>(s)];
            // Only silent slots are open here. A slot that sounded last hop but found no peak
            // still has its magnitude and becomes free in the next hop. A peak without a free slot
            // is dropped.
            if (claimed[static_cast<size_t>(s)] || slot.magnitude != 0.0f)
                continue;
            const float distance = std::fabs(peak.frequency - slot.frequency);
            if (best < 0 || distance < bestDistance)
            {
                best = s;
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            claimed[static_cast<size_t>(best)] = true;
            peakSlots[static_cast<size_t>(best)] = peak;
        }
    }

    // Silences the slot but keeps its frequency, by which the second pass picks the nearest silent
    // slot in a later hop.
    for (int s = 0; s < kSlots; ++s)
        if (!claimed[static_cast<size_t>(s)])
            peakSlots[static_cast<size_t>(s)].magnitude = 0.0f;
}

void MinimalTrackingModule::SearchTrialNotes()
{
    // The chain list: the sentinel, then the active slots by frequency.
    chainPeaks[0] = SpectralPeak{0.0f, kSentinelMagnitude};
    chainPeakCount = 1;
    for (const SpectralPeak& slot : peakSlots)
        if (slot.magnitude > 0.0f && chainPeakCount < kChainEntries)
            chainPeaks[static_cast<size_t>(chainPeakCount++)] = slot;
    // Sorting starts after the sentinel, which must stay at index 0 because ChainPitch starts its
    // chains there and stops its walks on reaching it. The rising order also lets links point only
    // to earlier entries.
    std::sort(chainPeaks.begin() + 1, chainPeaks.begin() + chainPeakCount, LowestFirst);
    for (int i = 0; i < chainPeakCount; ++i)
        chainLevels[static_cast<size_t>(i)] = Level(chainPeaks[static_cast<size_t>(i)].magnitude);

    const auto highest = static_cast<float>(openNote + 24.33);
    // Tries six pitches per semitone. For an open note of 40 the trials run from 39.67 to 64.17,
    // just over two octaves.
    for (double t = openNote - 0.33; static_cast<float>(t) <= highest; t += 1.0 / 6.0)
    {
        const auto f0 = static_cast<float>(NoteToFrequency(t));
        int length = 0;
        const float pitch = ChainPitch(f0, length);
        const int n = Nearest(FrequencyToNote(pitch)); // an empty chain gives note 0
        if (n < kLowestCandidateNote || n > 127)
            continue;
        const float s = Salience(pitch, kFramePartialCount, 1.0f);
        // Several trials can end on the same note. The highest salience wins, the first on a tie,
        // and the three tables are written together so they describe the same trial.
        if (s > bestSalience[static_cast<size_t>(n)])
        {
            bestSalience[static_cast<size_t>(n)] = s;
            bestFrequency[static_cast<size_t>(n)] = pitch;
            supportCounts[0][static_cast<size_t>(n)] = length;
        }
    }
}

// Finds the best run of peaks spaced like harmonics of f0. Each peak links to the best-scoring
// lower peak at a distance of about one, two or three times f0, so up to two missing harmonics can
// be bridged. The pitch is then averaged from the peaks of the winning chain, and 0 means that
// there is none.
float MinimalTrackingModule::ChainPitch(float f0, int& chainLength)
{
    chainLength = 0;
    float lower[3], upper[3];
    for (int k = 1; k <= 3; ++k)
    {
        // For f0 = 100 and a ratio of 0.97 the windows are 97 to 103, 197 to 203 and 297 to 303
        // Hz. A tolerance of 3 Hz widens the first to 94 to 106.
        lower[k - 1] = (static_cast<float>(k - 1) + windowRatio) * f0;
        upper[k - 1] = (static_cast<float>(k + 1) - windowRatio) * f0;
    }
    const auto tolerance = static_cast<float>(windowTolerance);

    chain[0] = ChainEntry{-1, kSentinelMagnitude};
    for (int i = 1; i < kChainEntries; ++i)
        chain[static_cast<size_t>(i)] = ChainEntry{};
    for (int i = 1; i < chainPeakCount; ++i)
    {
        const float fi = chainPeaks[static_cast<size_t>(i)].frequency;
        int predecessor = -1;
        for (int j = 0; j < i; ++j)
        {
            const float score = chain[static_cast<size_t>(j)].score;
            // A score of 0 marks a peak that no chain has reached, so every chain leads back to
            // the sentinel at 0 Hz. On equal scores the lower predecessor stays.
            if (score <= 0.0f || (predecessor >= 0 && score <= chain[static_cast<size_t>(predecessor)].score))
                continue;
            const float d = fi - chainPeaks[static_cast<size_t>(j)].frequency;
            for (int k = 0; k < 3; ++k)
                if (d + tolerance > lower[k] && d - tolerance < upper[k])
                {
                    predecessor = j;
                    break;
                }
        }
        if (predecessor < 0)
            continue;
        const ChainEntry& p = chain[static_cast<size_t>(predecessor)];
        const float fp = chainPeaks[static_cast<size_t>(predecessor)].frequency;
        const float trough = Level(SpectrumAt(fp - (fi - fp) / 2.0f));
        chain[static_cast<size_t>(i)] = ChainEntry{predecessor, p.score + chainLevels[static_cast<size_t>(i)] - trough};
    }

    int end = -1;
    for (int i = 0; i < kChainEntries; ++i)
    {
        const float score = chain[static_cast<size_t>(i)].score;
        if (score > kChainThreshold && (end < 0 || score > chain[static_cast<size_t>(end)].score))
            end = i;
    }
    if (end < 0)
        return 0.0f;

    // Weighted mean note of the chain's peaks, each as the harmonic of f.
    auto meanPitch = [&](double reference, bool onlyNear, double& weights) {
        double sum = 0.0;
        weights = 0.0;
        for (int i = end; i > 0; i = chain[static_cast<size_t>(i)].link)
        {
            const SpectralPeak& peak = chainPeaks[static_cast<size_t>(i)];
            // With a reference of 100, a peak at 305 Hz is harmonic 3 and implies 101.67 Hz. That
            // is within 2%, so it also counts when onlyNear is set.
            const int h = Nearest(peak.frequency / reference);
            // A peak under half the reference rounds to harmonic 0 and is skipped before the
            // division.
            if (h < 1)
                continue;
            const double fundamental = static_cast<double>(peak.frequency) / h;
            if (onlyNear && std::max(fundamental / reference, reference / fundamental) >= 1.02)
                continue;
            const double w = chainLevels[static_cast<size_t>(i)];
            weights += w;
            // Averaging note numbers instead of hertz gives equal musical steps equal weight.
            sum += w * FrequencyToNote(static_cast<float>(fundamental));
        }
        return weights > 0.0 ? NoteToFrequency(sum / weights) : 0.0;
    };
    for (int i = end; i > 0; i = chain[static_cast<size_t>(i)].link)
        ++chainLength;

    double weights = 0.0;
    double pitch = meanPitch(f0, false, weights);
    if (weights <= 0.0)
        pitch = 0.0;
    // The second pass measures against the pitch just found instead of the trial grid and leaves
    // out peaks more than 2% off. If none remains, the first result stands.
    if (pitch > 20.0)
    {
        const double refined = meanPitch(pitch, true, weights);
        if (weights > 0.0)
            pitch = refined;
    }
    return static_cast<float>(pitch);
}

void MinimalTrackingModule::RemoveOctaveErrors()
{
    static constexpr int kOther[7] = {2, 4, 6, 8, 9, 10, 11};
    // Runs from the top down, so a note already removed no longer counts as evidence against the
    // notes an octave or a twelfth below it.
    for (int n = 127; n >= kLowestCandidateNote; --n)
    {
        const float f = bestFrequency[static_cast<size_t>(n)];
        // The limit of 115 keeps n + 12 inside the table, as 108 does for n + 19 below.
        if (f <= 0.0f || n > 115)
            continue;
        // Harmonics 1, 5 and 7 speak for the note itself. The even ones also belong to the octave
        // above, and 6 and 9 to the twelfth above; the third is in neither sum.
        const float own = SpectrumAt(f) + SpectrumAt(5.0f * f) + SpectrumAt(7.0f * f);
        float other = 0.0f;
        for (int h : kOther)
            other += SpectrumAt(static_cast<float>(h) * f);
        // The note is suspect only if the others exceed 34 times its own sum: with own at 0.01
        // they must be above 0.34. It is removed only if the octave or twelfth was found too.
        if (other <= kOctaveFactor * own)
            continue;
        const bool octaveAbove = bestFrequency[static_cast<size_t>(n + 12)] != 0.0f;
        const bool twelfthAbove = n <= 108 && bestFrequency[static_cast<size_t>(n + 19)] != 0.0f;
        if (octaveAbove || twelfthAbove)
        {
            bestSalience[static_cast<size_t>(n)] = 0.0f;
            bestFrequency[static_cast<size_t>(n)] = 0.0f;
            supportCounts[0][static_cast<size_t>(n)] = 0;
        }
    }
}

void MinimalTrackingModule::BuildCandidates(NoteSetMap& candidates)
{
    float salience[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float frequency[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int n = 0; n < kNotes; ++n)
    {
        const float s = bestSalience[static_cast<size_t>(n)];
        if (s <= 0.0f)
            continue;
        int at = 0;
        // Keeps the four strongest notes in descending salience. On a tie the lower note stays
        // ahead, since notes arrive in rising order.
        while (at < 4 && salience[at] >= s)
            ++at;
        if (at == 4)
            continue;
        for (int r = 3; r > at; --r)
        {
            salience[r] = salience[r - 1];
            frequency[r] = frequency[r - 1];
        }
        salience[at] = s;
        frequency[at] = bestFrequency[static_cast<size_t>(n)];
    }

    candidates.Clear();
    // Only the first three ranks stand as single notes; the fourth takes part in pairs alone.
    for (int r = 0; r < 3; ++r)
        if (salience[r] > 0.0f)
        {
            NoteSet single;
            single.notes[0] = FrequencyToNote(frequency[r]);
            single.count = 1;
            single.score = salience[r];
            candidates.Insert(single);
        }
    if (maxNotes < 2)
        return;
    static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& pair : kPairs)
    {
        const float fa = frequency[pair[0]], fb = frequency[pair[1]];
        // An unfilled rank has frequency 0, for which PairSalience returns 0, so the pair is
        // dropped below.
        const float v = PairSalience(fa, fb, kFramePartialCount, 1.0f);
        if (v <= 0.0f)
            continue;
        NoteSet two;
        two.notes[0] = FrequencyToNote(fa);
        two.notes[1] = FrequencyToNote(fb);
        two.count = 2;
        two.score = v;
        candidates.Insert(two);
    }
}

void MinimalTrackingModule::ChooseNotes(NoteSetMap& candidates)
{
    for (int c = 0; c < candidates.Size(); ++c)
    {
        // With no carried entries at all, the bonus stays at -1000 and practically rules out every
        // candidate. The empty set inserted below keeps the map from being empty in the next hop.
        float bonus = -1000.0f;
        for (int p = 0; p < carriedScores.Size(); ++p)
            if (carriedScores[p].score > bonus)
                bonus = Matches(candidates[c], carriedScores[p]) ? carriedScores[p].score : 0.0f;
        candidates[c].score += bonus;
    }

    int chosen = -1;
    for (int c = 0; c < candidates.Size(); ++c)
        if (candidates[c].score > 0.0f && (chosen < 0 || candidates[c].score > candidates[chosen].score))
            chosen = c;
    // A chosen note of 0 means that there is none, which UpdateVoices relies on.
    chosenNotes[0] = chosen >= 0 && candidates[chosen].count > 0 ? candidates[chosen].notes[0] : 0.0f;
    chosenNotes[1] = chosen >= 0 && candidates[chosen].count > 1 ? candidates[chosen].notes[1] : 0.0f;

    carriedScores.Clear();
    carriedScores.Insert(NoteSet{});
    for (int c = 0; c < candidates.Size(); ++c)
    {
        // With a factor of 0.5 and a steady salience of 4, a matched set scores 4, 6, 7 and so on
        // towards 8, so a newcomer has to beat more than the old note's current salience.
        candidates[c].score *= carryFactor;
        if (candidates[c].score > 0.0f)
            carriedScores.Insert(candidates[c]);
    }
}

void MinimalTrackingModule::ContinueVoice(FrameVoice& voice, float pitch, float durationInMs)
{
    FramePartial records[kFramePartialCount];
    const float loudness = MeasureHarmonics(static_cast<float>(NoteToFrequency(pitch)), records);
    voice.PushFrame(pitch, loudness, PartialBrightness(records), durationInMs);
    voice.SetPartials(records);
}

// Matches live voices to the chosen notes, ends those that fit neither, and starts a voice for the
// first note if none carried it.
void MinimalTrackingModule::UpdateVoices(float durationInMs)
{
    const float n1 = chosenNotes[0], n2 = chosenNotes[1];
    const int near1 = Nearest(n1), near2 = Nearest(n2);
    // With at most one peak behind the first note, its pitch is weakly founded, so a matching
    // voice keeps its old pitch instead of following.
    const bool jitterOn = jitterRemoval != 0 && SupportCount(0, near1) <= 1;
    bool carried = false;

    NoteList& notes = frame.notes;
    bool ended[kMaxFrameVoices] = {};
    const int live = notes.LiveCount();
    for (int v = 0; v < live; ++v)
    {
        FrameVoice& voice = notes.voices[v];
        const float p = voice.pitch.Newest();
        const int nearP = Nearest(p);
        const auto hz = static_cast<float>(NoteToFrequency(p));
        // True if the voice's own pitch still measures louder than one 4% higher, which is less
        // than a semitone away.
        const bool isPeak = MeasureHarmonics(hz, nullptr) > MeasureHarmonics(hz * 1.04f, nullptr);
        const bool young = voice.age <= kYoungAge;
        if (jitterOn && (std::fabs(p - n1) < kContinueDistance || (isPeak && nearP == near1)))
        {
            ContinueVoice(voice, p, durationInMs);
            // Also set when the old pitch is held, since the first note then already has its voice
            // and must not start another.
            carried = true;
        }
        else if (std::fabs(p - n1) < kContinueDistance || ((isPeak || young) && nearP == near1))
        {
            ContinueVoice(voice, n1, durationInMs);
            carried = true;
        }
        else if (std::fabs(p - n2) < kContinueDistance || ((isPeak || young) && nearP == near2))
        {
            // Does not set carried, so a voice on the second note does not stop the first from
            // starting one.
            ContinueVoice(voice, n2, durationInMs);
        }
        else
        {
            ended[v] = true;
        }
    }
    // Ended voices are removed only after the loop, because ended is indexed by the original
    // positions. The remaining voices keep their order.
    int kept = 0;
    for (int v = 0; v < live; ++v)
        if (!ended[v])
        {
            if (kept != v)
                notes.voices[kept] = notes.voices[v];
            ++kept;
        }
    notes.count = kept;

    // Only the first note can start a voice; the second can just continue one.
    if (carried || n1 <= 0.0f)
        return;
    const int32_t id = TakeVoiceId(); // taken on every attempt, also when refused
    FramePartial records[kFramePartialCount];
    const float loudness = MeasureHarmonics(static_cast<float>(NoteToFrequency(n1)), records);
    const float brightness = PartialBrightness(records);
    // Asked before an entry is taken, so a refused note leaves the list unchanged.
    if (!notes.Accepts(near1, loudness))
        return;
    FrameVoice& voice = notes.voices[notes.count++];
    // Starts on the rounded note; the measured pitch follows with the first PushFrame.
    voice.Start(id, near1, static_cast<float>(near1), loudness, 0.5f, 0, 0);
    voice.age = 0;
    voice.PushFrame(n1, loudness, brightness, durationInMs);
    voice.SetPartials(records);
}
