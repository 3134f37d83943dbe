/*
 * Ranks candidate roots by the intervals found above them and keeps the best one. ReadRoot turns
 * one root into a quality and a rank, testing triads with a fifth before shapes without one;
 * ReadChord runs it on the present classes in ascending order. LoneRootQuality stands apart and
 * looks only at the thirds.
 */
#include "tracks/model/ChordReading.h"

namespace
{
struct RootReading
{
    int rank;
    ChordQuality quality;
};

RootReading ReadRoot(const bool* present, int r, bool extended)
{
    auto has = [&](int k) { return present[(r + k) % 12]; };
    using Q = ChordQuality;
    if (has(7) && has(4))
    {
        if (!extended)
            return {2, Q::Major};
        if (has(11))
            return {4, Q::MajorSeventh};
        // Only this ninth reaches rank 5, so C E G A# D reads as C ninth whatever its other notes
        // score.
        if (has(10))
            return has(2) ? RootReading{5, Q::Ninth} : RootReading{4, Q::Seventh};
        if (has(9))
            return has(2) ? RootReading{4, Q::SixNine} : RootReading{3, Q::Sixth};
        if (has(2))
            return {4, Q::AddNine};
        return {2, Q::Major};
    }
    if (has(7) && has(3))
    {
        if (extended && has(9))
            return {4, Q::MinorSixth};
        if (extended && has(2))
            return {4, Q::MinorNinth};
        if (extended && has(10))
            return {4, Q::MinorSeventh};
        return {3, Q::Minor};
    }
    if (has(7))
    {
        // C D G scores 3 as C sus2 and 3 as G sus4; the tie goes to C, the lower class.
        if (extended && has(2))
            return {3, Q::SusTwo};
        if (extended && has(5))
            return {3, Q::SusFour};
        return {2, Q::Major};
    }
    // No fifth: later rules replace earlier ones.
    RootReading reading{0, Q::Major};
    if (!extended)
        return reading;
    if (int(has(3)) + int(has(6)) + int(has(9)) >= 2)
        reading = {3, Q::Diminished};
    if (has(3) && has(6) && has(10))
        reading = {4, Q::SeventhFlatFive};
    if (has(4) && has(8))
        reading = {4, Q::Augmented};
    return reading;
}
} // namespace

ChordReading ReadChord(const bool present[12], bool extended)
{
    ChordReading best;
    for (int r = 0; r < 12; ++r)
    {
        if (!present[r])
            continue;
        const RootReading reading = ReadRoot(present, r, extended);
        // The strict comparison keeps the first of equal ranks, and rank 0 never replaces the
        // initial root -1.
        if (reading.rank > best.rank)
            best = {r, reading.quality, reading.rank};
    }
    return best;
}

ChordQuality LoneRootQuality(const bool present[12], int root)
{
    const bool minor = present[(root + 3) % 12] && !present[(root + 4) % 12];
    return minor ? ChordQuality::Minor : ChordQuality::Major;
}
