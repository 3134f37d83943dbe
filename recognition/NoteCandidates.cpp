/*
 * Turns a hop's spectrum into a ranked list of notes and a shorter list of accepted ones.
 * BuildHarmonicTables must run first, since it maps each note's harmonics to bins and limits their
 * amplitudes, and the other functions read those tables from the frame. ChooseCandidates then sums
 * the energy per note, sorts, and checks the leading notes with IsValidCandidate.
 * ComputeHarmonicSums needs only the bins and supplies the sums used to detect fading notes.
 */
#include "recognition/NoteCandidates.h"

#include <algorithm>
#include <cmath>

#include "core/DspHelpers.h"
#include "core/OndrelFrame.h"
#include "recognition/SpectralRatios.h"
#include "recognition/SpectrumFrame.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kRegions = SpectrumFrame::kRegionTable;
constexpr int kAcceptedMax = 11;
} // namespace

double CandidateNoteWeight(int note)
{
    // Rises linearly from 0.7 at note 40 to 1.0 at note 87; lower notes fall slightly below 0.7.
    return 0.7 + 0.3 * static_cast<double>(note - 40) / 47.0;
}

int CandidateHarmonicCount(int note)
{
    // Counts the harmonics up to 5000 Hz: a note of 880 Hz has 5. ChooseCandidates divides by the
    // result, so the fundamental must not exceed 5000 Hz.
    return std::min(11, static_cast<int>(5000.0 / NoteToFrequency(static_cast<double>(note))));
}

void BuildHarmonicTables(SpectrumFrame& frame)
{
    for (int n = 0; n < SpectrumFrame::kNotes; ++n)
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
        {
            frame.harmonicBin[n][h] = 0;
            frame.harmonicAmp[n][h] = 0.0f;
            frame.cappedAmp[n][h] = 0.0f;
        }

    for (int n = kFirst; n <= kLast; ++n)
    {
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
        {
            frame.regionAmp[n][h] = 0.0f;
            // Rounds to the nearest bin: a fundamental at 10.3 puts harmonic 3 at 30.9, bin 31.
            // Bin 0 stands for no bin, which holds for column 0 and for positions past 1023.
            const int b = static_cast<int>(std::floor(static_cast<float>(h) * frame.fundamentalBin[n] + 0.5f));
            frame.harmonicBin[n][h] = b <= 1023 ? b : 0;
        }
    }

    for (int n = kFirst; n <= kLast; ++n)
    {
        // Notes without salience keep zero amplitudes but do have their bins.
        if (!(frame.salience[n] > 0.0f))
            continue;
        const int32_t* bin = frame.harmonicBin[n];
        float* amp = frame.harmonicAmp[n];
        float* capped = frame.cappedAmp[n];
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
            amp[h] = bin[h] != 0 ? frame.sharpened[bin[h]] : 0.0f;

        const float firstThree[3] = {amp[1], amp[2], amp[3]};
        // Amplitudes 2, 9 and 4 give a cap of 4, so one strong partial, perhaps from another note,
        // cannot lift the whole series.
        const float cap = std::min(std::max(amp[1], amp[2]), Median(firstThree, 3));
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
            if (bin[h] != 0)
                capped[h] = std::min(cap, amp[h]);

        // A dominant fundamental keeps its full amplitude.
        if (amp[1] > amp[2] && amp[1] > amp[3])
        {
            // With amplitudes 9, 5 and 3 the cap is 5, which would cut the fundamental almost in
            // half.
            capped[1] = amp[1];
            if (amp[2] > amp[3])
                capped[2] = amp[2];
        }

        // Harmonics in one peak region share the capped amplitude of the highest.
        float regionValue[kRegions];
        // The array starts uninitialised; the second loop reads just the entries written here, as
        // both visit the same harmonics. Later harmonics overwrite earlier ones in the same
        // region.
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
            if (bin[h] != 0)
                regionValue[frame.regionOfBin[bin[h]]] = capped[h];
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
            if (bin[h] != 0)
                frame.regionAmp[n][h] = regionValue[frame.regionOfBin[bin[h]]];
    }
}

namespace
{
// Sum of regionAmp over harmonics 1.. up to the first one without a bin,
// accumulated per peak region first, then over the regions in ascending order.
float NoteEnergy(const SpectrumFrame& frame, int n)
{
    float perRegion[kRegions];
    int regions[11];
    int used = 0;
    for (int h = 1; h <= 11 && frame.harmonicBin[n][h] != 0; ++h)
    {
        const int r = frame.regionOfBin[frame.harmonicBin[n][h]];
        int* found = std::find(regions, regions + used, r);
        if (found == regions + used)
        {
            // A region's sum is cleared when the region first appears, which avoids clearing the
            // whole table for each note.
            regions[used++] = r;
            perRegion[r] = 0.0f;
        }
        perRegion[r] += frame.regionAmp[n][h];
    }
    // At most eleven regions, almost always in order already.
    for (int i = 1; i < used; ++i)
        for (int j = i; j > 0 && regions[j - 1] > regions[j]; --j)
            std::swap(regions[j - 1], regions[j]);
    float energy = 0.0f;
    for (int i = 0; i < used; ++i)
        energy += perRegion[regions[i]];
    return energy;
}
} // namespace

void ChooseCandidates(SpectrumFrame& frame, float threshold)
{
    for (int n = kFirst; n <= kLast; ++n)
        frame.noteEnergy[n] = frame.salience[n] > 0.0f ? NoteEnergy(frame, n) : 0.0f;

    // Every note in range is entered, even with zero energy, so the list is never empty
    // afterwards.
    frame.candidates.clear();
    for (int n = kFirst; n <= kLast; ++n)
        frame.candidates.push_back({frame.noteEnergy[n], n});
    // Highest energy first; equal energies in ascending note order. (std::sort,
    // unlike std::stable_sort, needs no scratch buffer.)
    std::sort(frame.candidates.begin(), frame.candidates.end(), [](const NoteScore& a, const NoteScore& b) {
        return a.score > b.score || (a.score == b.score && a.note < b.note);
    });

    frame.accepted.clear();
    const int considered = std::min(kAcceptedMax, static_cast<int>(frame.candidates.size()));
    for (int k = 0; k < considered; ++k)
    {
        const NoteScore entry = frame.candidates[k];
        const int n = entry.note;
        // The score is scaled up for notes with few harmonics below the limit: with 5 of 11 it is
        // multiplied by 2.2. Only the threshold test uses this value; accepted entries keep their
        // plain energy.
        const double s = static_cast<double>(entry.score) * CandidateNoteWeight(n) * 11.0 /
                         static_cast<double>(CandidateHarmonicCount(n));
        bool accept;
        // The three strongest notes are validated even below the threshold until one passes,
        // because firstValidNote does not depend on the threshold. After that the threshold is
        // tested first and saves the validation of weak notes.
        if (k <= 2 && frame.firstValidNote == 0)
        {
            const bool valid = IsValidCandidate(frame, n);
            if (valid)
                frame.firstValidNote = n;
            accept = valid && s >= static_cast<double>(threshold);
        }
        else
        {
            accept = s >= static_cast<double>(threshold) && IsValidCandidate(frame, n);
        }
        if (accept)
            frame.accepted.push_back(entry);
    }
}

void ComputeHarmonicSums(SpectrumFrame& frame)
{
    // Reads the spectrum directly, so notes without salience get a sum too; the fade tests compare
    // each note with its neighbours.
    for (int n = kFirst; n <= kLast; ++n)
    {
        float sum = 0.0f;
        for (int h = 1; h <= 11; ++h)
            sum += frame.sharpened[frame.harmonicBin[n][h]];
        frame.harmonicSum[n] = sum;
    }
}

bool IsValidCandidate(const SpectrumFrame& frame, int note)
{
    // Envelope stage: how many harmonics stand out of the smoothed envelope.
    int above = 0;
    int below = 0;
    float best = 0.0f;
    bool passed = false;
    for (int h = 1; h <= 11; ++h)
    {
        const int bin = frame.harmonicBin[note][h];
        if (bin == 0)
            break;
        const float c = frame.cappedAmp[note][h];
        const float e = frame.envelope[bin];
        // Without a positive envelope there is no ratio, so any amplitude above zero counts as
        // standing out, but best is not raised.
        if (e > 0.0f)
        {
            const float r = c / e;
            best = std::max(best, r);
            if (r > 1.05f)
                ++above;
            else
                ++below;
        }
        else if (c > 0.0f)
            ++above;
        else
            ++below;

        // The division is an integer one: 2 above and 0 below pass, 3 and 1 do not (1 > 1), 4 and
        // 1 do.
        if (best > 1.2f && above >= 2 && above / 2 > below)
        {
            passed = true;
            break;
        }
    }
    if (!passed && !(best > 1.2f))
        return false;

    // More than 35 % of the counted harmonics must stand out: 4 of 11 give 0.73 and pass, 3 of 11
    // give 0.55 and fail. Getting here requires best above 1.2, so at least one harmonic was
    // counted and the divisor is not zero.
    if (!(2.0f * static_cast<float>(above) / static_cast<float>(above + below) > 0.7f))
        return false;

    return FifthBelowRatio(frame, note) > 1.0f && OctaveBelowRatio(frame, note) > 1.0f &&
           TwelfthBelowRatio(frame, note) > 1.0f && OddHarmonicGate(frame, note) >= 0.5f &&
           OctaveAboveRatio(frame, note) > 0.9f;
}
