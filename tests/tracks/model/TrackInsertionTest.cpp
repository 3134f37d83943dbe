/*
 * Checks where a Track puts a new entry, what a muted copy keeps, and which entry the search by
 * time returns. Insertion keeps the entries in time order and updates beatIndex, a map from a
 * beat's time to its position in entries, whenever positions shift. The search tests fill their
 * tracks with AppendEntry, which just adds at the end, so they supply the entries in time order
 * themselves.
 */
#include "tracks/model/Track.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// The tag travels in root, which insertion leaves unchanged, so the tests can tell entries of
// equal time and kind apart.
TrackEntry EntryAt(uint32_t kind, int32_t time, uint16_t tag = 0)
{
    TrackEntry e;
    e.kind = kind;
    e.time = time;
    e.root = tag;
    return e;
}

std::vector<int> TimesOf(const Track& track)
{
    std::vector<int> times;
    for (const TrackEntry* e : track.entries)
        times.push_back(e->time);
    return times;
}

std::vector<int> TagsOf(const Track& track)
{
    std::vector<int> tags;
    for (const TrackEntry* e : track.entries)
        tags.push_back(e->root);
    return tags;
}
} // namespace

TEST(TrackInsertion, ANoteEntryReplacesANoteOrStepEntryOfItsTime)
{
    for (const uint32_t oldKind : {uint32_t(TrackEntry::kNotes), uint32_t(TrackEntry::kStep)})
    {
        Track track(120);
        track.InsertEntryCopy(EntryAt(TrackEntry::kBeat, 0, 1));
        track.InsertEntryCopy(EntryAt(oldKind, 100, 2));
        track.InsertEntryCopy(EntryAt(TrackEntry::kBeat, 500, 3));
        // Replacing keeps the track at three entries, so the beat at 500 stays at position 2 in
        // beatIndex. The pointer returned is the entry the track now holds, not the argument.
        TrackEntry* replacing = track.InsertEntryCopy(EntryAt(TrackEntry::kNotes, 100, 4));
        EXPECT_EQ(TimesOf(track), (std::vector<int>{0, 100, 500}));
        EXPECT_EQ(TagsOf(track), (std::vector<int>{1, 4, 3}));
        EXPECT_EQ(track.entries[1], replacing);
        EXPECT_EQ(track.beatIndex, (std::map<int32_t, int32_t>{{0, 0}, {500, 2}}));
    }
}

TEST(TrackInsertion, ANoteEntryAtABeatsTimeGoesAfterItAndLaterBeatsMoveUp)
{
    Track track(120);
    for (int t : {0, 500, 1000})
        track.InsertEntryCopy(EntryAt(TrackEntry::kBeat, t, uint16_t(t / 100)));
    ASSERT_EQ(track.beatIndex, (std::map<int32_t, int32_t>{{0, 0}, {500, 1}, {1000, 2}}));

    // The note goes behind the beat at 500, which stays at 1, while the beat at 1000 moves from 2
    // to 3. The note at 200 then comes before both and moves them to 2 and 4.
    track.InsertEntryCopy(EntryAt(TrackEntry::kNotes, 500, 77));
    EXPECT_EQ(TimesOf(track), (std::vector<int>{0, 500, 500, 1000}));
    EXPECT_EQ(TagsOf(track), (std::vector<int>{0, 5, 77, 10}));
    EXPECT_EQ(track.beatIndex, (std::map<int32_t, int32_t>{{0, 0}, {500, 1}, {1000, 3}}));

    track.InsertEntryCopy(EntryAt(TrackEntry::kNotes, 200, 78));
    EXPECT_EQ(TagsOf(track), (std::vector<int>{0, 78, 5, 77, 10}));
    EXPECT_EQ(track.beatIndex, (std::map<int32_t, int32_t>{{0, 0}, {500, 2}, {1000, 4}}));
    // This is the rule that must hold after any insertion: a position in the index leads to an
    // entry with the time of its key.
    for (const auto& beat : track.beatIndex)
        EXPECT_EQ(track.entries[beat.second]->time, beat.first);
}

TEST(TrackInsertion, EqualTimesKeepTheOrderOfInsertion)
{
    Track track(120);
    // The note at 300 goes in first and must still end up last. The entries at 100 don't replace
    // one another as notes would, and the beat joins behind them at position 3.
    track.InsertEntryCopy(EntryAt(TrackEntry::kNotes, 300, 1));
    for (uint16_t tag = 2; tag <= 4; ++tag)
        track.InsertEntryCopy(EntryAt(TrackEntry::kGripSummary, 100, tag));
    track.InsertEntryCopy(EntryAt(TrackEntry::kBeat, 100, 5));
    EXPECT_EQ(TagsOf(track), (std::vector<int>{2, 3, 4, 5, 1}));
    EXPECT_EQ(track.beatIndex.at(100), 3);

    // AppendEntry adds at the end and leaves the beat positions alone.
    track.AppendEntry(EntryAt(TrackEntry::kBeat, 400, 6));
    EXPECT_EQ(TagsOf(track).back(), 6);
    EXPECT_EQ(track.beatIndex.count(400), 0u);
}

TEST(TrackInsertion, MutedCopyHoldsMutedCopiesOfTheNotes)
{
    Track track(120);
    TrackEntry source = EntryAt(TrackEntry::kNotes, 250, 9);
    source.tuning.offset = 2;
    source.chordType = 5;
    source.notes.AddCopy(TrackNote(1, 3, 90, 4));
    source.notes.AddCopy(TrackNote(2, 0, 80, 0));
    // Time, tuning and the notes' strings and velocities carry over from the source, but root and
    // chord type don't: they come out as 0.
    track.InsertMutedCopy(source);
    ASSERT_EQ(track.entries.size(), 1);
    const TrackEntry& muted = *track.entries[0];
    EXPECT_EQ(muted.time, 250);
    EXPECT_EQ(muted.tuning.offset, 2);
    EXPECT_EQ(muted.root, 0);
    EXPECT_EQ(muted.chordType, 0);
    EXPECT_EQ(muted.spareA, 255);
    ASSERT_EQ(muted.notes.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(muted.notes[i]->flags, TrackNote::kMutedFlag);
        EXPECT_EQ(muted.notes[i]->string, source.notes[i]->string);
        EXPECT_EQ(muted.notes[i]->velocity, source.notes[i]->velocity);
    }
}

TEST(TrackTimeSearch, SkipsABeatWhenOnlyNotesAreSelected)
{
    Track track(120);
    for (int i = 0; i < 30; ++i)
        track.AppendEntry(EntryAt(i % 5 == 0 ? TrackEntry::kBeat : TrackEntry::kNotes, i * 100));
    // The first entry at or after 1,000 ms is the beat at position 10.
    EXPECT_EQ(track.FindEntryAtOrAfter(1000, 0, 29, false, true, false), 11);
    // 950 lies between entries 9 and 10, so the search goes up to the beat at 1000. 2901 is past
    // the last entry at 2900, and the track has no step entries for the last call, so both give
    // -1.
    EXPECT_EQ(track.FindEntryAtOrAfter(950, 0, 29, true, false, false), 10);
    EXPECT_EQ(track.FindEntryAtOrAfter(2901, 0, 29, true, true, true), -1);
    EXPECT_EQ(track.FindEntryAtOrAfter(0, 0, 29, false, false, true), -1);
}

TEST(TrackTimeSearch, AgreesWithALinearScanOverRandomTracks)
{
    // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
    std::mt19937 random(108);
    for (int round = 0; round < 400; ++round)
    {
        Track track(120);
        const int count = std::uniform_int_distribution<int>(0, 60)(random);
        int32_t time = 0;
        for (int i = 0; i < count; ++i)
        {
            time += std::uniform_int_distribution<int>(0, 3)(random) * 10; // repeated times too
            // At least one of the four kind values drawn is none of the three that can be
            // selected, so the search must also pass over entries that no selection returns.
            track.AppendEntry(EntryAt(uint32_t(std::uniform_int_distribution<int>(0, 3)(random)), time));
        }
        for (int probe = 0; probe < 20; ++probe)
        {
            const int32_t wanted = std::uniform_int_distribution<int>(-10, time + 10)(random);
            // An empty track gets the empty range 0 to -1 directly, because a distribution may not
            // have an upper bound below its lower one.
            const int first = count == 0 ? 0 : std::uniform_int_distribution<int>(0, count - 1)(random);
            const int last = count == 0 ? -1 : std::uniform_int_distribution<int>(first, count - 1)(random);
            const int selection = std::uniform_int_distribution<int>(0, 7)(random);
            const bool beats = (selection & 1) != 0, notes = (selection & 2) != 0, steps = (selection & 4) != 0;
            int expected = -1;
            for (int i = first; i <= last && expected == -1; ++i)
            {
                const TrackEntry& e = *track.entries[i];
                const bool selected = (e.kind == TrackEntry::kBeat && beats) ||
                                      (e.kind == TrackEntry::kNotes && notes) || (e.kind == TrackEntry::kStep && steps);
                if (e.time >= wanted && selected)
                    expected = i;
            }
            ASSERT_EQ(track.FindEntryAtOrAfter(wanted, first, last, beats, notes, steps), expected)
                << "round " << round << " time " << wanted << " in " << first << ".." << last << " kinds " << selection;
        }
    }
}
