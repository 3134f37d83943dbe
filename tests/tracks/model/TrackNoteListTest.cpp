/*
 * Checks how a list of string and fret notes adds, finds, compares, copies and removes its notes,
 * and how a track entry uses such a list. Each case builds its own lists, so nothing is shared
 * between them. Many cases read the strings back in list order through StringsOf, which makes
 * order and count part of the check. The list owns the notes it hands out as raw pointers, so the
 * removal cases also settle who deletes them.
 */
#include "tracks/model/TrackEntry.h"
#include "tracks/model/TrackNoteList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TrackNote NoteOf(uint8_t string, uint8_t fret, uint8_t velocity = 100, uint8_t mark = 0)
{
    return TrackNote(string, fret, velocity, mark);
}

// An empty slot reads as -1, which no real string number can be, so it shows up in a comparison
// instead of crashing the test.
std::vector<int> StringsOf(const TrackNoteList& list)
{
    std::vector<int> strings;
    for (const TrackNote* n : list)
        strings.push_back(n != nullptr ? n->string : -1);
    return strings;
}
} // namespace

TEST(TrackNoteList, AddIfStringFreeRefusesStringSevenAndUsedStrings)
{
    TrackNoteList list;
    EXPECT_TRUE(list.AddIfStringFree(NoteOf(6, 1)));
    EXPECT_TRUE(list.AddIfStringFree(NoteOf(2, 3)));
    EXPECT_FALSE(list.AddIfStringFree(NoteOf(7, 0)));
    EXPECT_FALSE(list.AddIfStringFree(NoteOf(2, 9)));
    ASSERT_EQ(StringsOf(list), (std::vector<int>{6, 2}));
    EXPECT_EQ(list[1]->fret, 3);
}

// Velocity counts in groups of sixteen: 100 / 16 is 6, as for 96 and 111, while 112 gives 7 and 95
// gives 5. String, fret and mark must be equal.
TEST(TrackNoteList, ContainsNoteComparesUpperVelocityBitsAndMark)
{
    TrackNoteList list;
    list.AddCopy(NoteOf(1, 5, 100, 4));
    struct Case
    {
        TrackNote probe;
        bool found;
    };
    const Case cases[] = {
        {NoteOf(1, 5, 111, 4), true},  // 96..111 share the upper bits
        {NoteOf(1, 5, 96, 4), true},   //
        {NoteOf(1, 5, 112, 4), false}, // next group of sixteen
        {NoteOf(1, 5, 95, 4), false},  //
        {NoteOf(1, 5, 100, 0), false}, // another mark never matches
        {NoteOf(1, 5, 100, 16), false}, {NoteOf(2, 5, 100, 4), false}, {NoteOf(1, 6, 100, 4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.ContainsNote(c.probe), c.found) << int(c.probe.velocity) << " mark " << int(c.probe.mark);
    EXPECT_TRUE(list.Contains(1, 5));
    EXPECT_FALSE(list.Contains(1, 6));
}

// Each note of the first entry looks for an equal note in the second, and one partner may serve
// twice. So {a, a} matches {a, b} but not the other way round, and the order of the arguments
// matters.
TEST(TrackNoteList, SameNotesNeedsEqualCountsAndAPartnerForEachNote)
{
    const TrackNote a = NoteOf(1, 2);
    const TrackNote b = NoteOf(3, 4);
    TrackEntry aa, ab, a1, empty1, empty2;
    aa.notes.AddCopy(a);
    aa.notes.AddCopy(a);
    ab.notes.AddCopy(a);
    ab.notes.AddCopy(b);
    a1.notes.AddCopy(a);
    EXPECT_TRUE(TrackNoteList::SameNotes(aa, ab));
    EXPECT_FALSE(TrackNoteList::SameNotes(ab, aa)); // b has no partner in {a, a}
    EXPECT_FALSE(TrackNoteList::SameNotes(aa, a1));
    EXPECT_TRUE(TrackNoteList::SameNotes(empty1, empty2));
}

TEST(TrackNoteList, FretsPerStringKeepsTheFirstNoteOfAStringAndIgnoresLongerStrings)
{
    TrackNoteList list;
    list.AddCopy(NoteOf(2, 3));
    list.AddCopy(NoteOf(2, 5));
    list.AddCopy(NoteOf(6, 7));
    list.AddCopy(NoteOf(0, 0));
    // The call may write only the six slots it is told about. The 42 guards the seventh, where the
    // note on string 6 would land, and the ones show that unused strings are set to 255.
    uint8_t frets[7] = {1, 1, 1, 1, 1, 1, 42};
    EXPECT_EQ(list.FretsPerString(frets, 6), 4);
    const uint8_t expected[7] = {0, 255, 3, 255, 255, 255, 42};
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(frets[s], expected[s]) << "string " << s;
}

TEST(TrackNoteList, AnyMarkedIsTrueForAnEmptyListOrAValueOfOne)
{
    TrackNoteList list;
    EXPECT_TRUE(list.AnyMarked());
    TrackNote n = NoteOf(0, 1);
    // A value of 2 does not count, so it is not enough for the value to differ from zero.
    n.value = 2;
    list.AddCopy(n);
    EXPECT_FALSE(list.AnyMarked());
    n.value = 1;
    list.AddCopy(n);
    EXPECT_TRUE(list.AnyMarked());
}

TEST(TrackNote, CopiesOwnTheirMapAndAssigningANoteWithoutOneFreesIt)
{
    TrackNote source = NoteOf(3, 7, 90, 4);
    source.value = 5;
    source.finger = 2;
    source.spare = 9;
    source.flags = TrackNote::kMutedFlag;
    source.extra = std::make_unique<TrackNote::ExtraMap>();
    (*source.extra)[1] = 10;

    TrackNote copy(source);
    ASSERT_NE(copy.extra, nullptr);
    // Each note owns its map through a unique_ptr, so a copy needs a map of its own: writing 11
    // into it must leave 10 in the source.
    EXPECT_NE(copy.extra.get(), source.extra.get());
    (*copy.extra)[1] = 11;
    EXPECT_EQ(source.extra->at(1), 10);
    EXPECT_EQ(copy.value, 5);
    EXPECT_EQ(copy.finger, 2);
    EXPECT_EQ(copy.spare, 9);
    EXPECT_EQ(copy.flags, TrackNote::kMutedFlag);

    TrackNote assigned = NoteOf(0, 0);
    assigned = source;
    ASSERT_NE(assigned.extra, nullptr);
    EXPECT_NE(assigned.extra.get(), source.extra.get());
    EXPECT_EQ(assigned.extra->at(1), 10);
    EXPECT_EQ(assigned.mark, 4);

    // The map of the target is released (the sanitizer build sees a leak
    // otherwise) and no longer reachable.
    assigned = NoteOf(1, 1);
    EXPECT_EQ(assigned.extra, nullptr);
    EXPECT_EQ(assigned.string, 1);

    // A list copy copies the maps as well.
    TrackNoteList list;
    list.AddCopy(source);
    const TrackNoteList listCopy(list);
    ASSERT_NE(listCopy[0]->extra, nullptr);
    EXPECT_NE(listCopy[0]->extra.get(), list[0]->extra.get());
}

TEST(TrackNoteList, RemovalClampsItsRange)
{
    struct Case
    {
        int start;
        int count;
        std::vector<int> left;
    };
    // The end is worked out before the range is cut: start -2 and count 3 end at 1, so one note
    // goes and not three. A negative count removes nothing.
    const Case cases[] = {
        {-2, 3, {1, 2, 3, 4}},   // from -2 to 1: only string 0 goes
        {3, 10, {0, 1, 2}},      // cut at the end
        {5, 2, {0, 1, 2, 3, 4}}, // beyond the end: nothing
        {1, -1, {0, 1, 2, 3, 4}}, {1, 2, {0, 3, 4}},
    };
    for (const Case& c : cases)
    {
        TrackNoteList list;
        for (uint8_t s = 0; s < 5; ++s)
            list.AddCopy(NoteOf(s, 1));
        list.RemoveRange(c.start, c.count, true);
        EXPECT_EQ(StringsOf(list), c.left) << c.start << " " << c.count;
    }

    TrackNoteList list;
    for (uint8_t s = 0; s < 3; ++s)
        list.AddCopy(NoteOf(s, 1));
    list.Remove(7, true);
    list.Remove(-1, true);
    EXPECT_EQ(StringsOf(list), (std::vector<int>{0, 1, 2}));
    list.RemoveObject(list[1]);
    EXPECT_EQ(StringsOf(list), (std::vector<int>{0, 2}));
    TrackNote* kept = list[0];
    list.Remove(0, false); // not deleted: the caller owns it now
    std::unique_ptr<TrackNote> owned(kept);
    EXPECT_EQ(StringsOf(list), (std::vector<int>{2}));
    list.Clear();
    EXPECT_TRUE(list.isEmpty());
}

TEST(TrackNoteList, AddCopiesOfCutsItsRangeAndKeepsEmptySlots)
{
    TrackNoteList source;
    for (uint8_t s = 0; s < 4; ++s)
        source.AddCopy(NoteOf(s, 1));
    struct Case
    {
        int start;
        int count;
        std::vector<int> copied;
    };
    // Unlike in RemoveRange, a negative start moves to 0 with the count kept, so -3 and 2 copy two
    // notes, and a count of -1 means up to the end.
    const Case cases[] = {
        {-3, 2, {0, 1}}, {2, -1, {2, 3}}, {1, 10, {1, 2, 3}}, {4, 1, {}}, {0, 0, {}},
    };
    for (const Case& c : cases)
    {
        TrackNoteList target;
        target.AddCopiesOf(source, c.start, c.count);
        EXPECT_EQ(StringsOf(target), c.copied) << c.start << " " << c.count;
    }

    TrackEntry entry;
    entry.notes.AddCopiesOf(source, 0, 2);
    TrackNoteList all;
    all.AddAll(entry);
    EXPECT_EQ(StringsOf(all), (std::vector<int>{0, 1}));
}

TEST(TrackNoteList, SharedPitchRatioComparesPitchesInTheEntrysTuning)
{
    TrackEntry entry;                  // standard tuning
    entry.notes.AddCopy(NoteOf(0, 5)); // 45
    entry.notes.AddCopy(NoteOf(2, 2)); // 52
    TrackNoteList list;
    list.AddCopy(NoteOf(1, 0)); // 45: the same pitch on another string
    list.AddCopy(NoteOf(3, 0)); // 55
    list.AddCopy(NoteOf(4, 0)); // 59
    // One of the list's three pitches occurs in the entry, so the ratio is 1/3 and not 1/2, the
    // entry's share. Reaching the limit is enough; 0.34 is just above it.
    EXPECT_TRUE(list.SharedPitchRatio(entry, 1.f / 3.f));
    EXPECT_FALSE(list.SharedPitchRatio(entry, 0.34f));
    const TrackNoteList none;
    const TrackEntry empty;
    // With no notes on either side the answer is false, even for a limit of 0.
    EXPECT_FALSE(none.SharedPitchRatio(empty, 0.f));
}

TEST(TrackEntry, AddNoteAndRemovePitch)
{
    TrackEntry entry;
    EXPECT_TRUE(entry.AddNote(0, 5)); // 45
    EXPECT_FALSE(entry.AddNote(0, 7));
    EXPECT_TRUE(entry.AddNote(1, 0)); // 45
    EXPECT_TRUE(entry.AddNote(2, 0)); // 50
    ASSERT_EQ(entry.notes.size(), 3);
    const TrackNote& added = *entry.notes[0];
    EXPECT_EQ(added.velocity, 0);
    EXPECT_EQ(added.mark, 0);
    EXPECT_EQ(added.extra, nullptr);
    // Both places that sound 45 go, string 0 at fret 5 and open string 1, not just the first one
    // found.
    EXPECT_TRUE(entry.RemovePitch(45));
    EXPECT_EQ(StringsOf(entry.notes), (std::vector<int>{2}));
    EXPECT_FALSE(entry.RemovePitch(45));
    EXPECT_EQ(entry.spareA, 255);
}
