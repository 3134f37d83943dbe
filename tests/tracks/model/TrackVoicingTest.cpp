#include "core/StringTuning.h"
#include "tracks/model/TrackEntry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using Place = std::pair<int, int>; // string, fret

TrackEntry EntryOf(const std::vector<Place>& places, uint8_t velocity = 90)
{
    TrackEntry e;
    for (const Place& p : places)
        e.notes.AddCopy(TrackNote(uint8_t(p.first), uint8_t(p.second), velocity));
    return e;
}

TrackNoteList ListOf(const std::vector<Place>& places)
{
    return EntryOf(places).notes;
}

std::vector<Place> PlacesOf(const TrackNoteList& list)
{
    std::vector<Place> places;
    for (const TrackNote* n : list)
        places.push_back({n->string, n->fret});
    return places;
}
} // namespace

TEST(TrackVoicing, FirstPositionTable)
{
    struct Case
    {
        int position;
        bool added;
        Place place;
    };
    const Case cases[] = {{0, true, {0, 0}},   {4, true, {0, 4}},   {5, true, {1, 0}},  {14, true, {2, 4}},
                          {18, true, {3, 3}},  {19, true, {4, 0}},  {23, true, {4, 4}}, {24, true, {5, 0}},
                          {47, true, {5, 23}}, {48, false, {0, 0}}, {-1, false, {0, 0}}};
    for (const Case& c : cases)
    {
        TrackNoteList list;
        EXPECT_EQ(list.AddFirstPosition(c.position, 7, 0.5f), c.added) << c.position;
        if (c.added)
        {
            ASSERT_EQ(PlacesOf(list), std::vector<Place>{c.place}) << c.position;
            EXPECT_EQ(list[0]->velocity, 64); // floor(0.5 x 127 + 0.5)
            EXPECT_EQ(list[0]->mark, 0);
        }
        else
            EXPECT_TRUE(list.isEmpty());
    }
    TrackNoteList list;
    ASSERT_TRUE(list.AddFirstPosition(18, 0, 1.f));
    EXPECT_EQ(list[0]->velocity, 127);
    EXPECT_FALSE(list.AddFirstPosition(16, 0, 1.f)); // string 3 is taken
    EXPECT_EQ(list.size(), 1);
}

TEST(TrackVoicing, PlayabilityAndHandPosition)
{
    struct Case
    {
        std::vector<Place> places;
        bool playable;
        int hand;
    };
    const Case cases[] = {
        {{}, true, 0},
        {{{0, 8}, {1, 2}}, false, 2},
        {{{0, 2}, {1, 5}, {2, 0}}, true, 2},
        {{{0, 0}, {1, 2}, {2, 3}}, true, 0},
        {{{0, 0}, {1, 5}, {2, 7}}, true, 5},
        {{{0, 3}, {1, 5}}, true, 3},
        {{{1, 3}, {1, 4}}, false, 3}, // two notes on one string
        {{{0, 0}, {5, 0}}, true, 0},
    };
    for (const Case& c : cases)
    {
        const TrackNoteList list = ListOf(c.places);
        EXPECT_EQ(list.IsPlayable(), c.playable) << c.places.size();
        EXPECT_EQ(list.HandPosition(), c.hand) << c.places.size();
    }
}

TEST(TrackVoicing, AddNoteIfPlayableTakesBackAnUnplayableNote)
{
    TrackEntry e = EntryOf({{0, 2}});
    EXPECT_TRUE(e.AddNoteIfPlayable(1, 5));
    EXPECT_FALSE(e.AddNoteIfPlayable(2, 8));
    EXPECT_FALSE(e.AddNoteIfPlayable(1, 3)); // string taken
    EXPECT_EQ(PlacesOf(e.notes), (std::vector<Place>{{0, 2}, {1, 5}}));
    EXPECT_TRUE(e.AddNoteIfPlayable(2, 0));
}

TEST(TrackVoicing, FitNotesTakesTheLowestFretThenTheLowestString)
{
    TrackEntry e;
    const uint8_t pitches[] = {40, 45};
    const uint8_t velocities[] = {70, 80};
    ASSERT_TRUE(e.FitNotes(pitches, velocities, 2));
    ASSERT_EQ(PlacesOf(e.notes), (std::vector<Place>{{0, 0}, {1, 0}}));
    EXPECT_EQ(e.notes[0]->velocity, 70);
    EXPECT_EQ(e.notes[1]->velocity, 80);
    EXPECT_EQ(e.notes[1]->mark, 4);

    // C E G C: the open C shape.
    TrackEntry chord;
    const uint8_t c[] = {48, 52, 55, 60};
    const uint8_t v[] = {1, 2, 3, 4};
    ASSERT_TRUE(chord.FitNotes(c, v, 4));
    EXPECT_EQ(PlacesOf(chord.notes), (std::vector<Place>{{1, 3}, {2, 2}, {3, 0}, {4, 1}}));

    TrackEntry other = EntryOf({{1, 3}, {2, 2}});
    TrackEntry copy;
    ASSERT_TRUE(copy.FitNotesOf(other));
    EXPECT_EQ(PlacesOf(copy.notes), (std::vector<Place>{{1, 3}, {2, 2}}));
}

// A pitch whose first place is on a string that already holds another fret
// goes to its next place; it is never dropped.
TEST(TrackVoicing, FitNotesNeverDropsAPitch)
{
    TrackEntry e;
    const uint8_t pitches[] = {45, 46};
    const uint8_t velocities[] = {100, 100};
    ASSERT_TRUE(e.FitNotes(pitches, velocities, 2));
    EXPECT_EQ(PlacesOf(e.notes), (std::vector<Place>{{1, 0}, {0, 6}}));

    // 40 and 41 both lie only on string 0: no fingering, entry unchanged.
    TrackEntry low = EntryOf({{5, 0}});
    const uint8_t both[] = {40, 41};
    EXPECT_FALSE(low.FitNotes(both, velocities, 2));
    EXPECT_EQ(PlacesOf(low.notes), (std::vector<Place>{{5, 0}}));

    // A pitch already sounding on its string needs no second note.
    TrackEntry twice;
    const uint8_t same[] = {45, 45};
    ASSERT_TRUE(twice.FitNotes(same, velocities, 2));
    EXPECT_EQ(PlacesOf(twice.notes), (std::vector<Place>{{1, 0}}));
}

TEST(TrackVoicing, RootAndFifthAndChordTonesFillFreeStrings)
{
    // C E G E with string 4 free: the root C at fret 1.
    TrackEntry open = EntryOf({{1, 3}, {2, 2}, {3, 0}, {5, 0}});
    ASSERT_TRUE(open.AddRootAndFifth());
    EXPECT_EQ(open.root, 0);
    EXPECT_EQ(PlacesOf(open.notes), (std::vector<Place>{{1, 3}, {2, 2}, {3, 0}, {5, 0}, {4, 1}}));

    EXPECT_FALSE(EntryOf({{1, 3}, {2, 2}, {3, 0}}).AddRootAndFifth()); // three notes
    TrackEntry noFifth = EntryOf({{1, 3}, {2, 2}, {4, 1}, {5, 0}});    // C E C E
    EXPECT_FALSE(noFifth.AddRootAndFifth());
    EXPECT_EQ(noFifth.notes.size(), 4);

    // Up the neck (hand at 8): C G C C; string 3 gets the open G, string 4
    // the G at fret 8.
    TrackEntry high = EntryOf({{0, 8}, {1, 10}, {2, 10}, {5, 8}});
    high.AddChordTones();
    EXPECT_EQ(PlacesOf(high.notes), (std::vector<Place>{{0, 8}, {1, 10}, {2, 10}, {5, 8}, {3, 0}, {4, 8}}));
    TrackEntry three = EntryOf({{0, 8}, {1, 10}, {5, 8}});
    three.AddChordTones();
    EXPECT_EQ(three.notes.size(), 3);
}

TEST(TrackVoicing, FillInnerStrings)
{
    // The open C shape without its E: string 2 fret 2 is added first, and
    // nothing else since string 2 is then taken.
    TrackEntry c = EntryOf({{1, 3}, {3, 0}, {4, 1}});
    c.FillInnerStrings(55);
    ASSERT_EQ(PlacesOf(c.notes), (std::vector<Place>{{1, 3}, {3, 0}, {4, 1}, {2, 2}}));
    EXPECT_EQ(c.notes[3]->velocity, 55);
    EXPECT_EQ(c.notes[3]->mark, 0);

    struct Case
    {
        int root;
        Place added;
    };
    // Strings 2 and 4 at fret 2, string 3 free: the root A at fret 2; with
    // root E no E lies in frets 2..5, so the fifth B at fret 4.
    const Case cases[] = {{9, {3, 2}}, {4, {3, 4}}};
    for (const Case& k : cases)
    {
        TrackEntry e = EntryOf({{2, 2}, {4, 2}});
        e.root = uint16_t(k.root);
        e.FillInnerStrings(60);
        ASSERT_EQ(e.notes.size(), 3);
        EXPECT_EQ(PlacesOf(e.notes)[2], k.added);
    }
    TrackEntry single = EntryOf({{1, 3}});
    single.FillInnerStrings(60);
    EXPECT_EQ(single.notes.size(), 1);
}

TEST(TrackVoicing, FoldHighNotes)
{
    TrackEntry doubled = EntryOf({{4, 5}, {5, 12}}); // 64 and 76
    EXPECT_EQ(doubled.FoldHighNotes(70), 1);
    EXPECT_EQ(PlacesOf(doubled.notes), (std::vector<Place>{{4, 5}}));

    TrackEntry high = EntryOf({{5, 8}, {2, 2}}); // 72 and 52
    EXPECT_EQ(high.FoldHighNotes(70), 2);
    EXPECT_EQ(PlacesOf(high.notes), (std::vector<Place>{{0, 20}, {2, 2}}));

    // The octave below 45 lies under the low E string: the note stays.
    TrackEntry low = EntryOf({{0, 5}});
    EXPECT_EQ(low.FoldHighNotes(30), 1);
    EXPECT_EQ(PlacesOf(low.notes), (std::vector<Place>{{0, 5}}));
}

TEST(TrackVoicing, RefingerWithGrips)
{
    // C E G all on the low string: the cheapest grip x 3 2 0 x x.
    TrackEntry c = EntryOf({{0, 8}, {0, 12}, {0, 15}});
    ASSERT_TRUE(c.RefingerWithGrips(nullptr));
    EXPECT_EQ(PlacesOf(c.notes), (std::vector<Place>{{1, 3}, {2, 2}, {3, 0}}));

    // 59 and 60: two grips of one cost; a reference picks the second.
    TrackEntry pair = EntryOf({{4, 0}, {4, 1}});
    const TrackNoteList reference = ListOf({{3, 4}, {4, 1}});
    ASSERT_TRUE(pair.RefingerWithGrips(&reference));
    EXPECT_EQ(PlacesOf(pair.notes), (std::vector<Place>{{3, 4}, {4, 1}}));
    ASSERT_TRUE(pair.RefingerWithGrips(nullptr));
    EXPECT_EQ(PlacesOf(pair.notes), (std::vector<Place>{{3, 5}, {4, 0}}));

    // 41 and 40 lie only on the low string: 40 and the last note go.
    TrackEntry low = EntryOf({{0, 1}, {0, 0}});
    ASSERT_TRUE(low.RefingerWithGrips(nullptr));
    EXPECT_EQ(PlacesOf(low.notes), (std::vector<Place>{{0, 1}}));

    // Nothing fits: every note goes.
    TrackEntry none = EntryOf({{5, 36}});
    EXPECT_FALSE(none.RefingerWithGrips(nullptr));
    EXPECT_TRUE(none.notes.isEmpty());

    TrackEntry seven = EntryOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 0}});
    EXPECT_FALSE(seven.RefingerWithGrips(nullptr));
    EXPECT_EQ(seven.notes.size(), 7);
}

TEST(TrackVoicing, PositionsNearAReference)
{
    const TrackEntry reference = EntryOf({{2, 7}});
    // 60: s2 f10 and s3 f5 are both 3 away; the first candidate wins.
    const StringPosition p = reference.NearestPosition(60);
    EXPECT_EQ(p.string, 2);
    EXPECT_EQ(p.fret, 10);
    const StringPosition none = TrackEntry().NearestPosition(60);
    EXPECT_EQ(none.string, 0);
    EXPECT_EQ(none.fret, 0);
    const StringPosition below = reference.NearestPosition(30);
    EXPECT_EQ(below.string, 0);
    EXPECT_EQ(below.fret, 0);

    TrackNote note(5, 0); // 64
    reference.MoveNoteNearest(note);
    EXPECT_EQ(note.string, 3); // s3 f9: 2 + 1
    EXPECT_EQ(note.fret, 9);
    TrackNote kept(5, 0);
    TrackEntry().MoveNoteNearest(kept);
    EXPECT_EQ(kept.string, 5);

    TrackEntry moved = EntryOf({{0, 24}, {0, 22}, {1, 2}}); // 64, 62, 47
    moved.MoveToStrings(nullptr);
    EXPECT_EQ(PlacesOf(moved.notes), (std::vector<Place>{{5, 0}, {4, 3}, {1, 2}}));
    moved.MoveToStrings(&reference);
    EXPECT_EQ(PlacesOf(moved.notes), (std::vector<Place>{{3, 9}, {3, 7}, {0, 7}}));
}

TEST(TrackVoicing, GripsOfNotesAndNearestGrip)
{
    const TrackEntry c = EntryOf({{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}});
    std::vector<Grip> grips, direct;
    c.GripsOfNotes(grips);
    const uint8_t notes[] = {48, 52, 55, 60, 64};
    FindGrips(c.tuning, notes, 5, direct);
    EXPECT_EQ(grips, direct);

    // Reference with two notes on string 0: the last (fret 5) counts, so the
    // low E at fret 5 beats the open A.
    TrackEntry a = EntryOf({{0, 5}}, 30);
    a.ApplyNearestGrip(ListOf({{0, 3}, {0, 5}, {7, 1}}));
    ASSERT_EQ(PlacesOf(a.notes), (std::vector<Place>{{0, 5}}));
    EXPECT_EQ(a.notes[0]->velocity, 100);
    EXPECT_EQ(a.notes[0]->mark, 4);

    TrackEntry chord = EntryOf({{1, 3}, {2, 2}, {3, 0}, {4, 1}, {5, 0}}, 20);
    chord.ApplyNearestGrip(ListOf({{0, 8}, {1, 7}, {2, 5}, {3, 5}, {4, 4}}));
    ASSERT_EQ(chord.notes.size(), 5);
    for (const TrackNote* n : chord.notes)
    {
        EXPECT_EQ(n->velocity, 100);
        EXPECT_EQ(n->mark, 4);
    }
    EXPECT_EQ(PlacesOf(chord.notes), (std::vector<Place>{{0, 8}, {1, 7}, {2, 5}, {3, 5}, {4, 5}}));

    TrackEntry none = EntryOf({{5, 36}});
    none.ApplyNearestGrip(TrackNoteList());
    EXPECT_TRUE(none.notes.isEmpty());
}
