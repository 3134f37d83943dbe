/*
 * Scores guesses about which notes sound in the current hop and moves the voices of an accepted
 * list forward. A candidate frequency enters at TryAddNotes, becomes an extra voice on a copy of
 * the base list and goes to EvaluateHypothesis, which has ScoreHypothesis test it and then writes
 * the fundamentals and harmonic peaks it found into the copy. The next hop matches its peaks
 * against those stored partials. The lists of a hop share its counters and peak-match caches, so
 * the caller has to reset both per hop and supply peaks sorted by falling magnitude.
 */
#include "trackers/poststages/HighwayScoring.h"

#include "core/PitchRounding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr int kMatchedHarmonics = 5;   // matching and choosing
constexpr int kCollectedHarmonics = 7; // collecting
constexpr int kScoredHarmonics = 11;   // harmonics and score
// Where this ratio and the 20 Hz limit are tested together, either one suffices. They meet at 1000
// Hz: below it 20 Hz is the wider tolerance, above it 2 percent is.
constexpr float kCloseRatio = 1.02f;
constexpr float kCloseHz = 20.0f;
constexpr float kMatchHz = 5.0f;
constexpr float kStoredHz = 2.0f;
constexpr float kHighestCandidateHz = 1400.0f;
constexpr float kCandidateSpacing = 0.66f;
constexpr float kShortLowestHz = 112.0f;
constexpr float kSemitoneStability = 0.8f;
constexpr float kUpdateDecay = 1.03f;
constexpr float kMaxLoudness = 10000.0f;

float VoiceFrequency(const FrameVoice& voice)
{
    return static_cast<float>(NoteToFrequency(voice.pitch.Newest()));
}

// Linear interpolation at a fractional bin, 0 outside bins 0..2047.
float Interpolate(const float* spectrum, double position)
{
    // The last accepted position lies below bin 2047, because the interpolation also reads bin +
    // 1. The negated comparison turns NaN away as well.
    if (spectrum == nullptr || !(position >= 0.0) || position >= kHighwaySpectrumBins - 1)
        return 0.0f;
    const int bin = static_cast<int>(position);
    const float q = static_cast<float>(position - bin);
    return spectrum[bin] * (1.0f - q) + spectrum[bin + 1] * q;
}

// The record is filed under the voice id alone, so the first list that scores a voice at this
// resolution fixes its matches for the rest of the hop. The returned reference points into the
// cache or into scratch, so scratch has to outlive its use.
const PeakMatchRecord& MatchPeaks(const FrameVoice& voice, const HighwayResolution& resolution,
                                  PeakMatchRecord& scratch)
{
    PeakMatchCache* cache = resolution.cache;
    if (cache != nullptr)
        for (int i = 0; i < cache->count; ++i)
            if (cache->records[static_cast<size_t>(i)].voiceId == voice.id)
                return cache->records[static_cast<size_t>(i)];

    // With the cache full, the record goes to the caller's scratch and is rebuilt at each scoring;
    // the result is the same, only slower.
    PeakMatchRecord& record = cache != nullptr && cache->count < PeakMatchCache::kCapacity
                                  ? cache->records[static_cast<size_t>(cache->count++)]
                                  : scratch;
    // Emptying the cache only resets its count, so the slot may still hold a record of an earlier
    // hop.
    record = PeakMatchRecord();
    record.voiceId = voice.id;
    std::fill(std::begin(record.distance), std::end(record.distance), kHighwayNone);
    const std::vector<SpectralPeak>& peaks = *resolution.peaks;
    for (int m = 1; m <= kMatchedHarmonics; ++m)
    {
        const float stored = static_cast<float>(voice.partials[m - 1].frequency);
        // A stored frequency of 0 marks a harmonic without an accepted peak. Its distance stays at
        // 99999, which makes it nearly worthless when voices are ranked.
        if (stored == 0.0f || peaks.empty())
            continue;
        float best = kHighwayNone;
        for (size_t p = 0; p < peaks.size(); ++p)
        {
            const float distance = std::fabs(peaks[p].frequency - stored);
            if (!(distance <= kMatchHz) || !(distance < best))
                continue;
            // A voice this young has little history to confirm its partials, so the peak must also
            // make sense as harmonic m: some other peak has to lie within 1 percent of the series
            // on peak / m. This needs support to run parallel to peaks.
            if (voice.age <= 1 && !((*resolution.support)[p].fit[m] <= 1.01f))
                continue;
            best = distance;
            record.distance[m] = distance;
            record.matched[m] = peaks[p];
        }
    }
    return record;
}
} // namespace

float RatioApart(float x, float y)
{
    // The huge value makes a missing or zero frequency fail the closeness tests without a check at
    // each call. NaN ends here too.
    if (!(x > 0.0f) || !(y > 0.0f))
        return FLT_MAX;
    return std::max(x / y, y / x);
}

// Each peak is taken in turn as harmonic 1 to 5 of an unknown fundamental, and the other peaks are
// compared with the nearest harmonic of that series. With peaks at 110, 220 and 330 Hz, the 330 Hz
// peak gets fit[3] = 1, since 110 and 220 fall exactly on the series of 110, but fit[1] = 1.5,
// since 220 is the nearest to 330 itself.
void HarmonicSupport(const std::vector<SpectralPeak>& peaks, std::vector<HarmonicSupportRecord>& out)
{
    out.clear();
    for (const SpectralPeak& peak : peaks)
    {
        HarmonicSupportRecord record;
        std::fill(std::begin(record.fit), std::end(record.fit), kHighwayNone);
        for (int k = 1; k <= 5; ++k)
        {
            const float fundamental = peak.frequency / static_cast<float>(k);
            if (!(fundamental > 0.0f))
                continue;
            for (const SpectralPeak& other : peaks)
            {
                // A peak compared with itself would fit perfectly for each k and make the record
                // meaningless, so it is recognised by its values and passed over.
                if (other.frequency == peak.frequency && other.magnitude == peak.magnitude)
                    continue;
                const int c = RoundPitchHalfUp(other.frequency / fundamental);
                if (c < 1 || c > 7)
                    continue;
                record.fit[k] = std::min(record.fit[k], RatioApart(other.frequency, c * fundamental));
            }
        }
        // A record is added even when nothing fitted, which keeps index p the same in both lists.
        out.push_back(record);
    }
}

bool PlayableOnLowStrings(const NoteList& list)
{
    float pitches[kMaxFrameVoices];
    const int n = list.LiveCount();
    for (int i = 0; i < n; ++i)
        pitches[i] = list.voices[i].pitch.Newest();
    // The strings are filled from the lowest note up, and the shifting below only works in that
    // order: a later note can push earlier ones down, not the reverse.
    std::sort(pitches, pitches + n);
    bool e = false, a = false, d = false;
    for (int i = 0; i < n; ++i)
    {
        const float p = pitches[i];
        if (p < 44.67f)
        {
            if (e)
                return false;
            e = true;
        }
        else if (p < 49.67f)
        {
            // Pitches 45 and 47 fit, because the 45 moves to the E string; a third note at 48
            // finds both strings taken and fails. Pitches from 54.67 up match no branch and do not
            // restrict the list.
            if (a && e)
                return false;
            e = e || a; // the A note moves down to E
            a = true;
        }
        else if (p < 54.67f)
        {
            if (!d)
                d = true;
            else if (!a)
                a = true; // the D note moves to A
            else if (!e)
                e = true; // A moves to E and D to A
            else
                return false;
        }
    }
    return true;
}

float ScoreHypothesis(const NoteList& list, const HighwayResolution& resolution, double binsPerHz, int code,
                      HypothesisResult& result)
{
    // Clearing comes first because a harmonic left at frequency 0 is later read as having no
    // accepted peak. After a rejection the result may be half filled and is not to be used.
    result = HypothesisResult();
    const int n = std::min(list.LiveCount(), kHighwayMaxVoices);
    if (n == 0 || resolution.spectrum == nullptr || resolution.peaks == nullptr || resolution.support == nullptr)
        return 0.0f;
    const float* spectrum = resolution.spectrum;
    const std::vector<SpectralPeak>& peaks = *resolution.peaks;
    // Tolerances below are raised to this power, so they widen with the number of voices: 1.06
    // stays 1.06 for one voice and becomes about 1.12 for four.
    const float rootN = std::sqrt(static_cast<float>(n));

    float f[kHighwayMaxVoices];
    for (int l = 0; l < n; ++l)
        f[l] = VoiceFrequency(list.voices[l]);

    // 1. Harmonics a voice shares with a voice at or above it.
    int overlap[kHighwayMaxVoices][12] = {};
    for (int l = 0; l < n; ++l)
        for (int h = 1; h <= kScoredHarmonics; ++h)
            for (int m = 0; m < n; ++m)
            {
                // Only the lower voice gives up a shared harmonic. With voices at 110 and 220 Hz,
                // the even harmonics of 110 are marked while 220 keeps its own. Voices at equal
                // frequency mark each other.
                if (m == l || !(f[m] >= f[l]))
                    continue;
                for (int j = 1; j <= kScoredHarmonics; ++j)
                    if (RatioApart(h * f[l], j * f[m]) < kCloseRatio || std::fabs(h * f[l] - j * f[m]) < kCloseHz)
                        ++overlap[l][h];
            }

    // 2. Peaks matched to the stored partials (cached per hop and voice id).
    PeakMatchRecord scratch[kHighwayMaxVoices];
    // These pointers stay valid while later voices are looked up, since the cache is a fixed array
    // and each voice has its own scratch record.
    const PeakMatchRecord* match[kHighwayMaxVoices];
    for (int l = 0; l < n; ++l)
        match[l] = &MatchPeaks(list.voices[l], resolution, scratch[l]);

    // 3. New fundamentals, the most distinctive voice first.
    float estimate[kHighwayMaxVoices];
    bool done[kHighwayMaxVoices] = {};
    std::copy(f, f + n, estimate);
    for (int remaining = n; remaining > 0; --remaining)
    {
        int v = -1;
        float bestValue = -1.0f;
        for (int l = 0; l < n; ++l)
        {
            if (done[l])
                continue;
            // A harmonic ranks high when a peak lies close to its stored frequency and the first
            // three harmonics of the other voices lie far away. A ratio of 1.5 at 0.5 Hz gives 3,
            // while an unmatched harmonic gives almost 0. Voices not yet done still have estimate
            // equal to f, so new fundamentals do not disturb the ranking.
            for (int m = 1; m <= kMatchedHarmonics; ++m)
            {
                float g = kHighwayNone;
                for (int o = 0; o < n; ++o)
                    if (o != l)
                        for (int i = 1; i <= 3; ++i)
                            g = std::min(g, RatioApart(m * estimate[l], i * f[o]));
                const float value = g / match[l]->distance[m];
                if (v < 0 || value > bestValue)
                {
                    v = l;
                    bestValue = value;
                }
            }
        }
        done[v] = true;
        const FrameVoice& voice = list.voices[v];

        const float expected = f[v];
        // The floor of 1 keeps RatioApart from returning its huge value for a voice whose loudness
        // is 0.
        const float amplitude = std::max(voice.amplitude.Newest(), 1.0f);
        float slotCost[12];
        const SpectralPeak* slot[12] = {};
        std::fill(std::begin(slotCost), std::end(slotCost), 100.0f);
        int passed = 0;
        // The peaks come loudest first, so the search ends with the two loudest that pass the
        // tests.
        for (size_t p = 0; p < peaks.size() && passed < 2; ++p)
        {
            const SpectralPeak& peak = peaks[p];
            const int c = RoundPitchHalfUp(peak.frequency / expected);
            if (c < 1 || c > kCollectedHarmonics || overlap[v][c] != 0)
                continue;
            // A peak at 331 Hz taken as the third harmonic implies 110.33 Hz, a ratio of 1.003 to
            // a voice at 110 Hz, and passes the 2 percent limit.
            const float implied = peak.frequency / static_cast<float>(c);
            const float apart = RatioApart(implied, expected);
            if (!(apart <= kCloseRatio))
                continue;
            const float storedHz = static_cast<float>(voice.partials[c - 1].frequency);
            const float stored = voice.partials[c - 1].amplitude;
            // A harmonic not stored by the previous judgement cannot carry the voice on.
            if (storedHz == 0.0f || stored == 0.0f)
                continue;
            if (!(std::fabs(peak.frequency - storedHz) <= kStoredHz ||
                  RatioApart(peak.frequency, storedHz) <= kCloseRatio))
                continue;
            const float level = peak.magnitude;
            // An older voice is expected to hold its level or fade. With 100 stored and one voice,
            // the peak may lie between about 87 and 106; before age 11 it may lie between 50 and
            // 200.
            const bool plausible = voice.age >= 11 ? stored <= 1.15f * level && stored >= level / std::pow(1.06f, rootN)
                                                   : stored >= 0.5f * level && stored <= 2.0f * level;
            if (!plausible)
                continue;
            ++passed;
            const float loudness = MeasurePartials(implied, spectrum, binsPerHz, 1.0, nullptr);
            // The cost is at least 1 and grows with the distance in pitch, squared, and with the
            // change in loudness. It decides between two peaks that claim the same harmonic.
            const float cost = apart * apart * RatioApart(loudness, amplitude);
            if (cost < slotCost[c])
            {
                slotCost[c] = cost;
                slot[c] = &peak;
            }
        }

        float chosen = 0.0f, chosenValue = 0.0f;
        for (int e = 1; e <= kMatchedHarmonics; ++e)
        {
            if (voice.partials[e - 1].frequency == 0.0 || slot[e] == nullptr)
                continue;
            const float candidate = slot[e]->frequency / static_cast<float>(e);
            const float loudness = MeasurePartials(candidate, spectrum, binsPerHz, 1.0, nullptr);
            const float apart = RatioApart(candidate, expected);
            // Being louder than the voice was brings no gain, because the last division takes the
            // excess back. With a stored loudness of 100 and no pitch deviation, a loudness of 200
            // gives 100, while 50 gives only 25.
            const float value = loudness / (apart * apart) / RatioApart(loudness, amplitude);
            if (value > chosenValue)
            {
                chosenValue = value;
                chosen = candidate;
            }
        }
        // One voice without a usable peak rejects the whole list. This is how a note that stopped
        // is noticed: a list without it can still score.
        if (!(chosenValue > 0.0f))
            return 0.0f;
        estimate[v] = chosen;
    }

    // 4. Two voices on one semitone.
    for (int l = 0; l < n; ++l)
        for (int m = l + 1; m < n; ++m)
            if (RoundPitchHalfUp(FrequencyToNote(estimate[l])) == RoundPitchHalfUp(FrequencyToNote(estimate[m])))
                return 0.0f;

    // 5. Harmonics shared under the new fundamentals.
    int shared[kHighwayMaxVoices][12] = {};
    for (int l = 0; l < n; ++l)
        for (int h = 1; h <= kScoredHarmonics; ++h)
            for (int m = 0; m < n; ++m)
            {
                // The sharing is worked out again because the fundamentals have moved since step
                // 1. Here the 20 Hz limit stands alone, so above 1000 Hz fewer harmonics count as
                // shared than before.
                if (m == l || !(estimate[m] >= estimate[l]))
                    continue;
                for (int j = 1; j <= kScoredHarmonics; ++j)
                    if (std::fabs(h * estimate[l] - j * estimate[m]) < kCloseHz)
                        ++shared[l][h];
            }

    // 6. The accepted harmonic peaks of each voice.
    for (int l = 0; l < n; ++l)
    {
        const float fundamental = estimate[l];
        result.fundamental[l] = fundamental;
        const SpectralPeak* nearest[12] = {};
        float nearestDistance[12];
        std::fill(std::begin(nearestDistance), std::end(nearestDistance), FLT_MAX);
        for (const SpectralPeak& peak : peaks)
        {
            const int c = RoundPitchHalfUp(peak.frequency / fundamental);
            if (c < 1 || c > kScoredHarmonics)
                continue;
            // The error is measured on the fundamental, so a fourth harmonic that is 8 Hz off
            // counts as 2 Hz.
            const float distance = std::fabs(peak.frequency / c - fundamental);
            if (distance < nearestDistance[c])
            {
                nearestDistance[c] = distance;
                nearest[c] = &peak;
            }
        }
        bool any = false;
        for (int h = 1; h <= kScoredHarmonics; ++h)
        {
            // A shared harmonic stays 0 in the result, since its peak may belong to the higher
            // voice. EvaluateHypothesis copies that 0 into the stored partial, and the next hop
            // then does not match on it.
            if (nearest[h] == nullptr || shared[l][h] != 0)
                continue;
            const float pf = nearest[h]->frequency;
            // The 2 Hz limit applies to the fundamental and is the wider one below 100 Hz, where 2
            // percent is less than 2 Hz.
            if (std::fabs(pf / h - fundamental) < kStoredHz || RatioApart(pf, h * fundamental) < kCloseRatio)
            {
                result.harmonics[l][h] = *nearest[h];
                any = true;
            }
        }
        if (!any)
            return 0.0f;
    }

    // 7. Consistency with the stored partials.
    const int youngLimit = code == 1 ? 12 : 6;
    const float consistencyLimit = std::pow(1.18f, rootN);
    for (int l = 0; l < n; ++l)
    {
        const FrameVoice& voice = list.voices[l];
        const float fundamental = estimate[l];
        int counted = 0, consistent = 0;
        for (int h = 1; h <= kScoredHarmonics; ++h)
        {
            const SpectralPeak& peak = result.harmonics[l][h];
            const float stored = voice.partials[h - 1].amplitude;
            if (peak.frequency == 0.0f || stored == 0.0f)
                continue;
            bool masked = false;
            for (int m = 0; m < n && !masked; ++m)
                if (m != l && estimate[m] >= fundamental)
                    for (int j = 1; j <= 3; ++j)
                        masked = masked || std::fabs(h * fundamental - j * estimate[m]) < kCloseHz;
            if (masked)
                continue;
            ++counted;
            const float level = peak.magnitude;
            // A young voice may still be rising, so a peak louder than its stored partial is
            // compared with itself and costs nothing; a drop still counts. The young phase lasts
            // twice as long at the long resolution, 12 against 6.
            const float compared = voice.age < youngLimit && stored < level ? level : stored;
            const float apart = RatioApart(peak.frequency, static_cast<float>(voice.partials[h - 1].frequency));
            // Pitch and level errors share one allowance. For one voice the limit is 1.18: ratios
            // of 1.01 and 1.15 multiply to 1.16 and pass, 1.02 and 1.18 give 1.20 and fail.
            if (apart * RatioApart(level, compared) < consistencyLimit)
                ++consistent;
        }
        // With at most 11 harmonics the rounded tenth does not exceed 1, so one consistent
        // harmonic is enough, and a voice with nothing to compare is rejected.
        if (consistent < std::max(1, static_cast<int>(std::floor(0.1f * counted + 0.5f))))
            return 0.0f;
    }

    // 8. The peak regions the list explains.
    float energy[kHighwayScoredRegions] = {};
    const int32_t* regions = resolution.regionMap;
    for (int l = 0; l < n; ++l)
    {
        FramePartial partials[kFramePartialCount];
        // This call takes a note number, unlike MeasurePartials, which takes a frequency in Hz.
        MeasurePartialsMax(FrequencyToNote(estimate[l]), spectrum, nullptr, binsPerHz, 1.0, partials);
        for (const FramePartial& partial : partials)
        {
            const double position = std::floor(partial.frequency * binsPerHz + 0.5);
            if (!(position >= 0.0) || position > kHighwaySpectrumBins - 1 || regions == nullptr)
                continue;
            const int32_t region = regions[static_cast<int>(position)];
            // A region keeps its strongest partial, so voices or partials that fall on the same
            // peak are not counted twice. An extra note therefore raises the score only by
            // reaching new regions or by being stronger in one already covered.
            if (region >= 0 && region < kHighwayScoredRegions)
                energy[region] = std::max(energy[region], partial.amplitude);
        }
    }
    float score = 0.0f;
    // The root favours explaining many peaks over one strong peak: two regions at 100 give 20, as
    // much as a single region at 400.
    for (float e : energy)
        score += std::sqrt(e);
    return score;
}

// The list is changed only after the last rejection test, so a return of 0 leaves it as it came.
// An empty list scores 0 at each resolution and is thus rejected as well.
float EvaluateHypothesis(NoteList& list, HighwayHop& hop, int& resolution)
{
    ++hop.evaluations;
    resolution = 0;
    const int n = list.LiveCount();
    if (n > kHighwayMaxVoices)
        return 0.0f;
    bool tryShort = false;
    if (n > 0)
    {
        int youngest = list.voices[0].age;
        for (int i = 1; i < n; ++i)
            youngest = std::min(youngest, list.voices[i].age);
        // Playability is asked only while a voice has age 0, when a note is being added; a list
        // that is already running is not held to it again.
        if (youngest == 0 && !PlayableOnLowStrings(list))
            return 0.0f;
        tryShort = youngest <= 9;
    }

    HypothesisResult results[3];
    float best = 0.0f;
    int winner = -1;
    float f = 0.0f, g = 0.0f;
    bool shortTried = false;
    // The short spectrum is tried only for a lone voice above 112 Hz whose age is at most 9.
    if (tryShort && n == 1 && NoteToFrequency(std::max(list.voices[0].pitch.Newest(), 0.0f)) > double(kShortLowestHz))
    {
        shortTried = true;
        ++hop.scorings[HighwayHop::kShort];
        f = ScoreHypothesis(list, hop.resolutions[HighwayHop::kShort], hop.binsPerHz, 3, results[HighwayHop::kShort]);
        if (f > 0.0f)
        {
            best = f;
            winner = HighwayHop::kShort;
        }
    }
    // A lone voice that was tried on the short spectrum skips this one as long as the previous
    // winner was short. Three or more voices come here only if medium won the last hop; after a
    // short winner they go straight to the long spectrum.
    if (hop.previousResolution == 1 || (n == 1 && (!shortTried || hop.previousResolution > 0)) || n == 2)
    {
        ++hop.scorings[HighwayHop::kMedium];
        g = ScoreHypothesis(list, hop.resolutions[HighwayHop::kMedium], hop.binsPerHz, 2, results[HighwayHop::kMedium]);
        if (g > f)
        {
            best = g;
            winner = HighwayHop::kMedium;
        }
    }
    if (hop.previousResolution == 2)
    {
        ++hop.scorings[HighwayHop::kLong];
        // After a long winner the long score stands alone. It replaces a short or medium score
        // even when it is lower, so a list that fails here is rejected.
        best = ScoreHypothesis(list, hop.resolutions[HighwayHop::kLong], hop.binsPerHz, 1, results[HighwayHop::kLong]);
        winner = HighwayHop::kLong;
    }
    else if (!(best > 0.0f) && n >= 2)
    {
        ++hop.scorings[HighwayHop::kLong];
        const float h =
            ScoreHypothesis(list, hop.resolutions[HighwayHop::kLong], hop.binsPerHz, 1, results[HighwayHop::kLong]);
        if (h > std::max(f, g))
        {
            best = h;
            winner = HighwayHop::kLong;
        }
    }
    if (!(best > 0.0f) || winner < 0)
        return 0.0f;

    const HypothesisResult& result = results[winner];
    const float* spectrum = hop.resolutions[winner].spectrum;
    for (int i = 0; i < n; ++i)
    {
        FrameVoice& voice = list.voices[i];
        const float fundamental = result.fundamental[i];
        const float pitch = FrequencyToNote(fundamental);
        // In an unsteady signal a lone voice may not slide to another semitone. Stored at 52.2 and
        // found at 52.6, it would round to 53 instead of 52 and is refused, so the change has to
        // come in as a new note.
        if (n == 1 && hop.stability < kSemitoneStability &&
            RoundPitchHalfUp(pitch) != RoundPitchAway(voice.pitch.Newest()))
            return 0.0f;
        // The partials are overwritten after this call, so that the next hop matches against the
        // peaks ScoreHypothesis accepted.
        voice.UpdateFromSpectrum(pitch, spectrum, static_cast<float>(hop.binsPerHz), 1.0f, hop.hopMs, kUpdateDecay);
        for (int h = 1; h <= kScoredHarmonics; ++h)
        {
            FramePartial& partial = voice.partials[h - 1];
            partial.frequency = result.harmonics[i][h].frequency;
            partial.amplitude = result.harmonics[i][h].magnitude;
            float strongest = 0.0f;
            if (!(h * fundamental > 20000.0f))
            {
                const double position = h * fundamental * hop.binsPerHz;
                for (const HighwayResolution& r : hop.resolutions)
                    strongest = std::max(strongest, Interpolate(r.spectrum, position));
            }
            // This is the strongest level of the three spectra at the exact harmonic, taken
            // whether or not a peak was accepted there. Above 20 kHz it stays 0.
            partial.rawAmplitude = strongest;
        }
        voice.SetCurrentBrightness(voice.Brightness());
    }
    resolution = winner;
    return best;
}

// Each candidate is judged on its own copy of base, so failed attempts leave no trace. When 0 is
// returned, best and resolution keep their earlier contents, and the caller must go by the score.
float TryAddNotes(const NoteList& base, const float* candidates, int count, HighwayHop& hop, NoteList& best,
                  int& resolution)
{
    float bestScore = 0.0f;
    const float* shortSpectrum = hop.resolutions[HighwayHop::kShort].spectrum;
    const float* mediumSpectrum = hop.resolutions[HighwayHop::kMedium].spectrum;
    if (shortSpectrum == nullptr || mediumSpectrum == nullptr)
        return 0.0f;
    for (int c = 0; c < count; ++c)
    {
        const float frequency = candidates[c];
        if (!(frequency > 0.0f) || !(frequency < kHighestCandidateHz))
            continue;
        const float target = FrequencyToNote(frequency);
        const float loudness = MeasurePartials(frequency, shortSpectrum, hop.binsPerHz, 1.0, nullptr);
        if (!(loudness >= 1.0f))
            continue;
        // The start value lies far above the spacing limit, so an empty base lets the candidate
        // through.
        float nearest = 48.0f;
        for (int i = 0; i < base.LiveCount(); ++i)
            nearest = std::min(nearest, std::fabs(base.voices[i].pitch.Newest() - target));
        if (nearest < kCandidateSpacing)
            continue;

        NoteList copy = base;
        // A fresh id per attempt is essential, because MatchPeaks finds its cached record by id; a
        // reused one would give this candidate the peaks of another. Ids of rejected candidates
        // are simply skipped.
        const int32_t id = TakeVoiceId();
        const int note = RoundPitchHalfUp(target);
        if (!(loudness <= kMaxLoudness) || note < 11 || note > 127 || copy.LiveCount() > kHighwayMaxVoices - 1)
            continue;
        FrameVoice* added = copy.AppendVoice();
        if (added == nullptr)
            continue;
        added->Start(id, note, static_cast<float>(note), loudness, 0.5f, 0, 0);
        added->age -= 1;
        added->UpdateFromSpectrum(target, mediumSpectrum, static_cast<float>(hop.binsPerHz), 1.0f, hop.hopMs,
                                  kUpdateDecay);
        // The age left here steers the judgement that follows: age 0 brings in the playability
        // test, and age 1 or less demands supported peaks in MatchPeaks.
        added->age -= 1;

        int judged = 0;
        const float score = EvaluateHypothesis(copy, hop, judged);
        if (score > 0.0f && score > bestScore)
        {
            bestScore = score;
            best = copy;
            resolution = judged;
        }
    }
    return bestScore;
}
