/*
 * Finds names for a set of notes by comparing interval sets as bit masks. FindChordNames folds the
 * notes into pitch classes and offers each sounding class as a root to MatchChordTemplates, which
 * keeps the closest template for that root. ChooseChordCandidate then weighs the survivors against
 * the key, and ChordNameText spells the winner. Scores are whole numbers, so ties are exact and
 * are settled by table order and root order.
 */
#include "modules/midi/ChordTables.h"

namespace
{
// Interval sets of the templates as 12-bit words (bit i: interval i).
constexpr uint32_t Bits(std::initializer_list<int> intervals)
{
    // For example {4, 7} sets bits 4 and 7, which is 0x90.
    uint32_t bits = 0;
    for (int i : intervals)
        bits |= 1u << i;
    return bits;
}

struct TemplateRow
{
    const char* suffix;
    uint32_t intervals;
};

// Row order decides ties, so moving a row can change the names given. The root itself, interval 0,
// is in no row, just as FindChordNames leaves it out of the chord's intervals.
constexpr TemplateRow kTemplates[kChordTemplateCount] = {
    {"", Bits({4, 7})},
    {"6", Bits({4, 7, 9})},
    {"7", Bits({4, 7, 10})},
    {"9", Bits({2, 4, 7, 10})},
    {"11", Bits({2, 4, 5, 7, 10})},
    {"13", Bits({2, 4, 5, 7, 9, 10})},
    {"maj7", Bits({4, 7, 11})},
    {"maj9", Bits({2, 4, 7, 11})},
    {"maj11", Bits({2, 4, 5, 7, 11})},
    {"maj13", Bits({2, 4, 5, 7, 9, 11})},
    {"m", Bits({3, 7})},
    {"m6", Bits({3, 7, 9})},
    {"m7", Bits({3, 7, 10})},
    {"m9", Bits({2, 3, 7, 10})},
    {"m11", Bits({2, 3, 5, 7, 10})},
    {"m13", Bits({2, 3, 5, 7, 9, 10})},
    {"mMaj7", Bits({3, 7, 11})},
    {"mMaj9", Bits({2, 3, 7, 11})},
    {"mMaj11", Bits({2, 3, 5, 7, 11})},
    {"mMaj13", Bits({2, 3, 5, 7, 9, 11})},
    {"aug", Bits({4, 8})},
    {"aug7", Bits({4, 8, 10})},
    {"aug9", Bits({2, 4, 8, 10})},
    {"aug11", Bits({2, 4, 5, 8, 10})},
    {"aug13", Bits({2, 4, 5, 8, 9, 10})},
    {"augMaj7", Bits({4, 8, 11})},
    {"augMaj9", Bits({2, 4, 8, 11})},
    {"augMaj11", Bits({2, 4, 5, 8, 11})},
    {"augMaj13", Bits({2, 4, 5, 8, 9, 11})},
    {"sus2", Bits({2, 7})},
    {"7sus2", Bits({2, 7, 10})},
    {"maj7sus2", Bits({2, 7, 11})},
    {"sus4", Bits({5, 7})},
    {"7sus4", Bits({5, 7, 10})},
    {"9sus4", Bits({2, 5, 7, 10})},
    {"maj7sus4", Bits({5, 7, 11})},
    {"maj9sus4", Bits({2, 5, 7, 11})},
    {"dim", Bits({3, 6})},
    {"dim7", Bits({3, 6, 9})},
    {"dim9", Bits({2, 3, 6, 9})},
    {"dim11", Bits({2, 3, 5, 6, 9})},
    {"", 0},
};

constexpr const char* kPitchClassNames[12] = {"A", "Bb", "B", "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab"};

constexpr int kTemplateBit = 20; // interval 0 is note 48, bit 48 - 28

// The interval word as the templates' NoteMask.
constexpr NoteMask IntervalMask(uint32_t intervals)
{
    return static_cast<NoteMask>(intervals & 0xFFFu) << kTemplateBit;
}

int Mod12(int64_t value)
{
    // The second step is for negative values, whose remainder in C++ is negative: -1 gives -1,
    // then 11.
    return static_cast<int>(((value % 12) + 12) % 12);
}
} // namespace

NoteMask MakeNoteMask(int a, int b, int c, int d, int e, int f)
{
    // Note 60 sets bit 32. Note 20 is below the base: 20 - 28 = -8 wraps to bit 56, which keeps
    // the shift within 0..63.
    NoteMask mask = 0;
    for (int note : {a, b, c, d, e, f})
        mask |= NoteMask(1) << static_cast<unsigned>(((note - 28) % 64 + 64) % 64);
    return mask;
}

NoteMask ChordTemplate(int k)
{
    return k >= 0 && k < kChordTemplateCount ? IntervalMask(kTemplates[k].intervals) : 0;
}

const char* ChordSuffix(int k)
{
    return k >= 0 && k < kChordTemplateCount ? kTemplates[k].suffix : "";
}

const char* PitchClassName(int64_t value)
{
    return kPitchClassNames[Mod12(value)];
}

std::string ChordNameText(const ChordCandidate& candidate)
{
    return std::string(PitchClassName(candidate.root)) + ChordSuffix(candidate.templ);
}

int ChordKeyPenaltyTenths(int key, int root)
{
    // The distance is taken upwards from the key: in C (3), the root G (10) is 7 away and costs 1
    // tenth, the root D (5) is 2 away and costs 3.
    const int degree = Mod12(static_cast<int64_t>(root) - key);
    switch (degree)
    {
        case 0: return 0;
        case 7: return 1;
        case 4: return 2;
        case 2:
        case 10: return 3;
        default: return 4;
    }
}

namespace
{
// (extra + missing) / size in units of 1/600 (sizes 2 to 6 divide 600).
int Mismatch600(int extra, int missing, int size)
{
    // One missing tone of a three-tone template gives 200, with no remainder lost. The empty
    // template has size 0 and must not reach this division.
    if (size > 0)
        return (extra + missing) * 600 / size;
    return extra + missing > 0 ? 600 : 0;
}
} // namespace

int ChordScore600(const ChordCandidate& candidate, int key)
{
    return ChordKeyPenaltyTenths(key, candidate.root) * 60 +
           Mismatch600(candidate.extra, candidate.missing, candidate.size);
}

void MatchChordTemplates(int key, int root, uint32_t intervals, ChordCandidateList& out)
{
    const NoteMask chord = IntervalMask(intervals);
    // A tenth is 60 of the 600 units, so the dearest root costs 240, less than one wrong tone in a
    // two-tone template (300).
    const int penalty = ChordKeyPenaltyTenths(key, root) * 60;
    int bestScore = 0;
    ChordCandidate best;
    bool found = false;
    for (int k = 0; k < kChordTemplateCount; ++k)
    {
        const NoteMask t = ChordTemplate(k);
        const int extra = NoteMaskCount(chord & ~t);
        const int missing = NoteMaskCount(t & ~chord);
        const int size = NoteMaskCount(t);
        const int score = penalty + Mismatch600(extra, missing, size);
        if (!found || score < bestScore)
        {
            found = true;
            bestScore = score;
            best = ChordCandidate{static_cast<uint16_t>(Mod12(root)), static_cast<uint16_t>(k),
                                  static_cast<uint16_t>(extra), static_cast<uint16_t>(missing),
                                  static_cast<uint16_t>(size)};
        }
    }
    // The limit is tested on the winner only; no runner-up is tried for this root. A lone note has
    // no intervals, so the empty template wins with a mismatch of 0, where the others miss all
    // their tones and get 600.
    if (best.extra + best.missing <= 2)
        out.Append(best);
}

void FindChordNames(ChordCandidateList& out, int key, const int64_t* values, int count)
{
    out.Clear();
    uint32_t classes = 0;
    // Octaves and repeated notes fall on the same bit, so doubling a note does not change the
    // name. A null array leaves no classes and so no candidates.
    for (int i = 0; i < count && values != nullptr; ++i)
        classes |= 1u << Mod12(values[i]);
    for (int r = 0; r < 12; ++r)
    {
        if ((classes & (1u << r)) == 0)
            continue;
        uint32_t intervals = 0;
        // Intervals are measured upwards from the root: for the root D (5), A (0) gives -5, which
        // wraps to 7, the fifth.
        for (int p = 0; p < 12; ++p)
            if (p != r && (classes & (1u << p)) != 0)
                intervals |= 1u << Mod12(p - r);
        MatchChordTemplates(key, r, intervals, out);
    }
}

int ChooseChordCandidate(const ChordCandidateList& list, int key)
{
    // D, F, A and C fit both Dm7 (root 5) and F6 (root 8) exactly. In the key of A both score 240
    // and the lower root gives "Dm7"; in the key of F, F6 scores 0 and wins.
    int best = -1;
    int bestScore = 0;
    for (int i = 0; i < list.count; ++i)
    {
        const int score = ChordScore600(list.items[i], key);
        if (best < 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}
