/*
 * Converts pitches, scale degrees and chord codes into names and positions, and guesses the root
 * of a set of notes. Chord names come from a table built once on first use, with plain
 * concatenation for codes outside it. Both root guesses share CyclicRoot and differ only in the
 * interval steps they pass.
 */
#include "tracks/model/PitchClasses.h"

#include <array>

namespace
{
const char* const kPitchClassRootNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// The position in this array is the chord type code, so reordering it changes the names.
const char* const kTrackChordSuffixes[kTrackChordTypes] = {"",     "7",    "maj7", "9",  "6",  "6-9", "add9", "sus2",
                                                           "sus4", "7sus", "m",    "m7", "m6", "dim", "aug",  "7b5"};
const int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
// Each value is the one before plus 5 semitones, modulo 12.
const int kFourthsFromE[12] = {4, 9, 2, 7, 0, 5, 10, 3, 8, 1, 6, 11};
const int kFourthsFromG[12] = {7, 0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2};

// 192 names at root x 16 + type, then the twelve minor-ninth names.
struct TrackChordNameTable
{
    std::array<juce::String, kTrackChordNameCount + 12> names;

    // D with type 11 lands at 2 x 16 + 11 = 43, "Dm7". The names are joined from their parts here
    // because TrackChordName would re-enter the table's own initialization.
    TrackChordNameTable()
    {
        for (int root = 0; root < 12; ++root)
        {
            for (int type = 0; type < kTrackChordTypes; ++type)
                names[size_t(root * kTrackChordTypes + type)] = RootName(root) + ChordTypeSuffix(type);
            names[size_t(kTrackChordNameCount + root)] = RootName(root) + ChordTypeSuffix(kChordMinorNinth);
        }
    }
};

const TrackChordNameTable& ChordNameTable()
{
    static const TrackChordNameTable table;
    return table;
}

// The five steps of the root guess over a cyclic space of n classes.
// fifth, third and fourth are the steps to the fifth, the third(s) and the
// class a fifth below; second and below are the neighbours tested in step 4;
// excluded holds the three distances from the first class that never get a
// weight of their own in step 4.
struct RootRules
{
    int n;
    int fifth;
    int thirdA;
    int thirdB; // equal to thirdA when the space has one third
    int fourth;
    int second;
    int excluded[3];
};

// Only the first class has a special role; the order of the others and duplicates do not matter.
// The presence array holds 12 classes, so n may not exceed 12, and weights needs room for n
// values.
int CyclicRoot(const RootRules& r, int count, const int* classes, int* weights)
{
    if (count <= 0)
    {
        for (int i = 0; i < r.n; ++i)
            weights[i] = 0;
        return 0;
    }
    auto wrap = [&](int v) { return ((v % r.n) + r.n) % r.n; };
    bool present[12] = {};
    for (int k = 0; k < count; ++k)
        present[wrap(classes[k])] = true;
    const int first = wrap(classes[0]);
    auto has = [&](int v) { return present[wrap(v)]; };

    for (int i = 0; i < r.n; ++i)
    {
        if (i == first)
            weights[i] = 2;
        else if (present[i] && (has(i + r.fifth) || first == wrap(i + r.thirdA) || first == wrap(i + r.thirdB)))
            weights[i] = 1;
        else
            weights[i] = 0;
    }
    // A class whose fourth is present may be that note's fifth, so it loses 1, and the first class
    // hands its point over. C then F goes from weights 2 and 1 to 1 and 2, making F the root.
    for (int i = 0; i < r.n; ++i)
    {
        if (weights[i] > 0 && has(i + r.fourth))
        {
            weights[i] -= 1;
            if (i == first)
                weights[wrap(i + r.fourth)] += 1;
        }
    }
    for (int i = 0; i < r.n; ++i)
    {
        int b = weights[i];
        // Even an absent class can earn 1 here: for C E G, A gets it from its fifth E. The local b
        // must follow, because the triad bonus below is added to it.
        if (b == 0 && has(i + r.fifth) && !(has(i + r.second) && i == first))
        {
            const int d = wrap(i - first);
            if (d != r.excluded[0] && d != r.excluded[1] && d != r.excluded[2] && !has(i - 1))
            {
                weights[i] = 1;
                b = 1;
            }
        }
        if (present[i] && has(i + r.fifth) && (has(i + r.thirdA) || has(i + r.thirdB)))
            weights[i] = b + 1;
    }
    // Ties keep the lowest class: E G C gives E and C 2 each, so C is returned.
    int best = 0;
    for (int i = 1; i < r.n; ++i)
        if (weights[i] > weights[best])
            best = i;
    return best;
}
} // namespace

int Mod12(int value)
{
    // The remainder takes the dividend's sign in C++, so -1 needs the added 12 to become 11.
    return ((value % 12) + 12) % 12;
}

int Mod7(int value)
{
    return ((value % 7) + 7) % 7;
}

float StaffPosition(int pitch)
{
    static const float kSteps[12] = {0.f, 0.5f, 1.f, 1.5f, 2.f, 3.f, 3.5f, 4.f, 4.5f, 5.f, 5.5f, 6.f};
    // Division truncates toward zero, so other negative pitches would land in the wrong octave;
    // -12 divides exactly and gives -7. Pitch 61 gives 35 + 0.5.
    if (pitch < 0 && pitch % 12 != 0)
        return -1.f;
    return float(7 * (pitch / 12)) + kSteps[Mod12(pitch)];
}

int MajorScaleSemitone(int degree)
{
    // The octave is dropped: degree 9 gives 4, like degree 2.
    return degree < 0 ? -1 : kMajorScale[degree % 7];
}

int FourthsTonic(int position, bool fromG)
{
    // The fallback 0 is also a valid tonic, so callers cannot tell the two apart.
    if (position < 0 || position > 11)
        return 0;
    return fromG ? kFourthsFromG[position] : kFourthsFromE[position];
}

juce::String RootName(int root)
{
    return root >= 0 && root < 12 ? juce::String(kPitchClassRootNames[root]) : juce::String("?");
}

juce::String ChordTypeSuffix(int type)
{
    if (type == kChordMinorNinth)
        return "m9";
    // An unknown type gives the same empty suffix as type 0.
    return type >= 0 && type < kTrackChordTypes ? juce::String(kTrackChordSuffixes[type]) : juce::String();
}

int RootOfPitchClasses(int count, const int* classes, int weights[12])
{
    static const RootRules kChromatic{12, 7, 4, 3, 5, 2, {2, 5, 8}};
    return CyclicRoot(kChromatic, count, classes, weights);
}

int RootOfDegrees(int count, const int* degrees, int weights[7])
{
    // Counted in scale steps, major and minor thirds are both 2, so the two third fields are
    // equal.
    static const RootRules kDiatonic{7, 4, 2, 2, 3, 1, {1, 3, 5}};
    return CyclicRoot(kDiatonic, count, degrees, weights);
}

void BuildChordNameTable()
{
    // Calling this early moves the cost of building the table away from the first name lookup.
    ChordNameTable();
}

juce::String TrackChordName(int root, int type)
{
    if (root >= 0 && root < 12)
    {
        if (type == kChordMinorNinth)
            return ChordNameTable().names[size_t(kTrackChordNameCount + root)];
        if (type >= 0 && type < kTrackChordTypes)
            return ChordNameTable().names[size_t(root * kTrackChordTypes + type)];
    }
    // An invalid root shows as "?" followed by the suffix; an unknown type leaves the root name
    // alone.
    return RootName(root) + ChordTypeSuffix(type);
}
