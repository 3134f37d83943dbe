/*
 * Turns the growth of each note's summed spectrum into an onset strength. Notes are ranked by
 * their rise over three hops; a note that keeps growing renews its shape hold, and one that stands
 * out from its neighbours renews its peak hold. An accepted candidate gets an onset only while
 * both holds run, so the two conditions may be met in different hops. The rings must already
 * contain the current hop, since lag 0 is read as the newest entry.
 */
#include "recognition/OnsetDetection.h"

#include <algorithm>

#include "recognition/SpectrumFrame.h"
#include "recognition/TemporalTracking.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kHold = 10;
constexpr int kRiseTable = 116; // notes 0..115: room for the twelfth above 91

int CountRises(const NoteHistoryRing& ring, int note, int lag)
{
    int count = 0;
    // Over a silent history 0 / 0 gives NaN, which compares false and counts as no rise; a
    // positive value over 0 gives infinity and does count.
    for (int i = 0; i < 4; ++i)
        if (ring.Get(note, lag + i) / ring.Get(note, lag + i + 1) > 1.05f)
            ++count;
    return count;
}
} // namespace

float NoteRise(const TemporalTracking& tracking, int note, int lag)
{
    const float rise = tracking.sharpenedSum.Get(note, lag) - tracking.sharpenedSum.Get(note, lag + 3);
    const float rootRise = tracking.rootSum.Get(note, lag) - tracking.rootSum.Get(note, lag + 3);
    if (rise < 0.0f || rootRise < 0.0f)
        return 0.0f;
    return rise;
}

bool HasRisingShape(const TemporalTracking& tracking, int note, int lag)
{
    return CountRises(tracking.rootSum, note, lag) >= 2 && CountRises(tracking.compressedSum, note, lag) >= 2;
}

void DetectOnsets(TemporalTracking& tracking, const SpectrumFrame& frame, float onset[92])
{
    for (int n = kFirst; n <= kLast; ++n)
    {
        // Holds are counted down before they are renewed below, so a hold set to 10 is still
        // positive in this hop and the nine that follow.
        if (tracking.shapeHold[n] > 0)
            --tracking.shapeHold[n];
        if (tracking.peakHold[n] > 0)
            --tracking.peakHold[n];
    }
    std::fill(onset, onset + SpectrumFrame::kNotes, 0.0f);
    float rise[kRiseTable] = {};
    tracking.riseList.clear();

    for (int n = kFirst; n <= kLast; ++n)
    {
        if (frame.harmonicBin[n][1] == 0)
            continue;
        const float r = NoteRise(tracking, n, 0);
        if (r > 0.0f)
        {
            rise[n] = r;
            tracking.riseList.push_back({r, n});
        }
    }
    // Largest first; equal rises in ascending note order.
    std::sort(tracking.riseList.begin(), tracking.riseList.end(), [](const RiseEntry& a, const RiseEntry& b) {
        return a.rise > b.rise || (a.rise == b.rise && a.note < b.note);
    });

    int highest = 0, second = 0;
    for (const RiseEntry& entry : tracking.riseList)
    {
        const float d = entry.rise;
        const int c = entry.note;
        if (HasRisingShape(tracking, c, 0))
            tracking.shapeHold[c] = kHold;
        // The list runs from the largest rise down, so this skips a note once two higher notes
        // stand ahead of it. After 50 and 60, second is 50: 55 is still tested, 48 is not.
        if (c > second)
        {
            // The rise stands out against the octave and twelfth above and
            // below and against the semitone neighbours.
            if (d > rise[c + 12] && d > rise[c + 19] && 1.334f * d > rise[c - 12] && 2.0f * d > rise[c - 19] &&
                1.334f * d > rise[c - 19] / 3.0f + rise[c - 12] / 2.0f && d > rise[c - 1] && d > rise[c + 1])
                tracking.peakHold[c] = kHold;
            second = std::min(c, highest);
            highest = std::max(c, highest);
        }
    }

    // Candidates come by falling energy, and top and next are the two highest notes met so far,
    // accepted or not. If 52, 64, 57, 45 all qualify, they get 0.75, 0.75, 0.5 and 0.25.
    int top = 0, next = 0;
    for (const NoteScore& entry : frame.candidates)
    {
        const int n = entry.note;
        if (tracking.peakHold[n] > 0 && tracking.shapeHold[n] > 0)
        {
            bool accepted = false;
            for (const NoteScore& a : frame.accepted)
                accepted = accepted || a.note == n;
            if (accepted)
                onset[n] = n > top ? 0.75f : (n > next ? 0.5f : 0.25f);
        }
        if (n > top)
        {
            next = top;
            top = n;
        }
        else
            next = std::max(next, n);
    }
}
