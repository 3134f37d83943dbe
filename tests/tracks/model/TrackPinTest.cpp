/*
 * Checks pinning a beat to a time. The move reaches the beats of the same order in all tracks of
 * the document, other beats shift along or stretch up to the nearest pin, and notes keep their
 * place inside their beat. BeatTrack builds the tracks, PinBeat moves them, and TimesIn,
 * FractionsIn and PinKeys read the result back. A track must be added to a document first, because
 * the pins and the history of undoable commands live there.
 */
#include "tracks/model/TrackDocument.h"
#include "tracks/model/TrackPinCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
struct PinNote
{
    // Must not be the last beat, since BeatTrack also reads the time of the beat after it.
    int beat;       // beat order of the beat it follows
    float fraction; // place inside that beat
};

// Beats at the times (beat number = beat order), a note entry at each
// fraction of a beat and, when tail > 0, a last note entry after the last beat.
Track::Ptr BeatTrack(const std::vector<int>& beats, const std::vector<PinNote>& notes, int32_t tail = 0)
{
    Track::Ptr track(new Track(120));
    for (size_t k = 0; k < beats.size(); ++k)
    {
        TrackEntry beat(TrackEntry::kBeat, beats[k], track->tuning);
        // For a beat, root holds its order. Beats are looked up by it and pins are keyed by it,
        // whereas PinBeat takes the position in the entry list.
        beat.root = uint16_t(k);
        track->InsertEntryCopy(beat);
    }
    for (const PinNote& n : notes)
    {
        const int start = beats[size_t(n.beat)];
        const int end = beats[size_t(n.beat) + 1];
        TrackEntry note(TrackEntry::kNotes, int32_t(std::floor(start + n.fraction * float(end - start) + 0.5f)),
                        track->tuning);
        note.fraction = n.fraction;
        note.AddNote(2, 5);
        track->InsertEntryCopy(note);
    }
    if (tail > 0)
    {
        TrackEntry last(TrackEntry::kNotes, tail, track->tuning);
        last.fraction = 1.f; // the end of the last beat stays where it is
        track->InsertEntryCopy(last);
    }
    return track;
}

std::vector<int> TimesIn(const Track& track, bool beats)
{
    std::vector<int> times;
    for (const TrackEntry* e : track.entries)
        if ((e->kind == TrackEntry::kBeat) == beats)
            times.push_back(e->time);
    return times;
}

// Works from the times and not from the stored fraction, so it shows where the notes really are:
// 2250 after a beat at 2000 of length 1000 gives 0.25. Each note entry needs a beat before it, or
// the walk back ends at -1.
std::vector<float> FractionsIn(const Track& track)
{
    std::vector<float> fractions;
    for (int i = 0; i < track.entries.size(); ++i)
    {
        const TrackEntry& e = *track.entries[i];
        if (e.kind == TrackEntry::kBeat)
            continue;
        int b = i; // the entry's own beat
        while (b >= 0 && track.entries[b]->kind != TrackEntry::kBeat)
            --b;
        fractions.push_back(float(e.time - track.entries[b]->time) / float(track.BeatLength(i)));
    }
    return fractions;
}

std::vector<int> Shifted(std::vector<int> times, int by)
{
    for (int& t : times)
        t += by;
    return times;
}

std::vector<int32_t> PinKeys(const TrackDocument& document)
{
    std::vector<int32_t> keys;
    for (const auto& pin : document.pins)
        keys.push_back(pin.first);
    return keys;
}

// Two tracks of beats every 1000 ms from 0 to 6000 with notes at different
// places (entry 3 is beat 2 of the first track and beat 1 of the second).
struct TwoTracks
{
    TrackDocument document;
    Track::Ptr a = BeatTrack({0, 1000, 2000, 3000, 4000, 5000, 6000}, {{0, 0.5f}, {2, 0.25f}, {3, 0.75f}, {5, 0.5f}});
    Track::Ptr b = BeatTrack({0, 1000, 2000, 3000, 4000, 5000, 6000}, {{0, 0.25f}, {0, 0.75f}, {3, 0.5f}, {4, 0.375f}});

    TwoTracks()
    {
        document.AddTrack(a);
        document.AddTrack(b);
    }
};
} // namespace

TEST(TrackPin, ANonBeatOrATrackWithoutADocumentIsRefused)
{
    TwoTracks two;
    const std::vector<int> before = TimesIn(*two.a, false);
    EXPECT_FALSE(two.a->PinBeat(1, 700)); // entry 1 is a note entry
    EXPECT_FALSE(two.a->PinBeat(-1, 700));
    EXPECT_FALSE(two.a->PinBeat(two.a->entries.size(), 700));
    EXPECT_EQ(TimesIn(*two.a, true), (std::vector<int>{0, 1000, 2000, 3000, 4000, 5000, 6000}));
    EXPECT_EQ(TimesIn(*two.a, false), before);
    EXPECT_TRUE(two.document.history.isEmpty());
    EXPECT_TRUE(two.document.pins.empty());

    // Without a document there are no pins or history to use, so the track refuses both calls and
    // records no times.
    const Track::Ptr alone = BeatTrack({0, 1000, 2000}, {});
    EXPECT_FALSE(alone->PinBeat(1, 1100));
    EXPECT_EQ(TimesIn(*alone, true), (std::vector<int>{0, 1000, 2000}));
    Track::SavedTimes saved;
    EXPECT_FALSE(alone->SetBeatTime(1, 1100, saved));
    EXPECT_TRUE(saved.empty());
}

TEST(TrackPin, WithoutPinsEveryBeatOfEveryTrackShiftsAndNotesKeepTheirFractions)
{
    TwoTracks two;
    const std::vector<int> notesA = TimesIn(*two.a, false);
    const std::vector<int> notesB = TimesIn(*two.b, false);
    const std::vector<float> fractionsA = FractionsIn(*two.a);
    const int beat3 = two.a->BeatPositionOfOrder(3);
    ASSERT_EQ(two.a->entries[beat3]->time, 3000);

    // The move is +100, and with no pin to hold them the beats before beat 3 shift as well, even
    // beat 0.
    ASSERT_TRUE(two.a->PinBeat(beat3, 3100));
    const std::vector<int> moved{100, 1100, 2100, 3100, 4100, 5100, 6100};
    EXPECT_EQ(TimesIn(*two.a, true), moved);
    EXPECT_EQ(TimesIn(*two.b, true), moved);
    EXPECT_EQ(TimesIn(*two.a, false), Shifted(notesA, 100));
    EXPECT_EQ(TimesIn(*two.b, false), Shifted(notesB, 100));
    const std::vector<float> after = FractionsIn(*two.a);
    ASSERT_EQ(after.size(), fractionsA.size());
    // Times are whole milliseconds, so rounding can change a fraction by up to 0.5 / 1000 in these
    // beats, which the tolerance allows.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], fractionsA[i], 0.001f) << i;
    EXPECT_EQ(two.document.history.size(), 1);
    EXPECT_EQ(PinKeys(two.document), (std::vector<int32_t>{3}));
    EXPECT_EQ(two.document.pins.at(3), 3100);

    ASSERT_TRUE(two.document.history.getLast()->Undo());
    EXPECT_EQ(TimesIn(*two.a, true), Shifted(moved, -100));
    EXPECT_EQ(TimesIn(*two.b, true), Shifted(moved, -100));
    EXPECT_EQ(TimesIn(*two.a, false), notesA);
    EXPECT_EQ(TimesIn(*two.b, false), notesB);
    EXPECT_TRUE(two.document.pins.empty());
}

TEST(TrackPin, BeatsBetweenPinsStretchAndThePinsStay)
{
    TrackDocument document;
    const std::vector<int> beats{0, 1000, 2000, 3000, 4000, 5000};
    const Track::Ptr a = BeatTrack(beats, {{2, 0.5f}, {3, 0.5f}}, 5600);
    const Track::Ptr b = BeatTrack(beats, {{1, 0.5f}}, 5800);
    document.AddTrack(a);
    document.AddTrack(b);
    document.pins[1] = 1000;
    document.pins[5] = 5000;

    ASSERT_TRUE(a->PinBeat(a->BeatPositionOfOrder(3), 2000));
    // Beat 2 was halfway between the pin at 1000 and beat 3, so it goes to 1500, halfway to 2000.
    // Beat 4 was halfway between beat 3 and the pin at 5000 and goes to 3500. Beat 0 lies before
    // the first pin and stays.
    const std::vector<int> stretched{0, 1000, 1500, 2000, 3500, 5000};
    EXPECT_EQ(TimesIn(*a, true), stretched);
    EXPECT_EQ(TimesIn(*b, true), stretched);
    EXPECT_EQ(TimesIn(*a, false), (std::vector<int>{1750, 2750, 5600})); // halfway through their beats
    EXPECT_EQ(TimesIn(*b, false), (std::vector<int>{1250, 5800}));
    EXPECT_EQ(PinKeys(document), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(document.pins.at(1), 1000);
    EXPECT_EQ(document.pins.at(5), 5000);

    // Pinning a pinned beat again keeps its pin when undone.
    ASSERT_TRUE(a->PinBeat(a->BeatPositionOfOrder(1), 900));
    // No pin lies before beat 1, so beat 0 shifts with it by -100. Beat 2 was halfway between 1000
    // and 2000 and is now halfway between 900 and 2000, at 1450.
    EXPECT_EQ(TimesIn(*a, true), (std::vector<int>{-100, 900, 1450, 2000, 3500, 5000})); // up to the pin at 2000
    EXPECT_EQ(document.history.size(), 2);
    ASSERT_TRUE(document.history.getLast()->Undo());
    EXPECT_EQ(TimesIn(*b, true), stretched);
    EXPECT_EQ(PinKeys(document), (std::vector<int32_t>{1, 3, 5}));
}

TEST(TrackPin, ABeatTooCloseToThePreviousOneFailsAndRestoresEverything)
{
    TwoTracks two;
    two.document.pins[1] = 1000;
    // A refused pin must leave no trace in either track, the pins or the history, so the state is
    // compared with these copies.
    const std::vector<int> beats = TimesIn(*two.a, true);
    const std::vector<int> notesA = TimesIn(*two.a, false);
    const std::vector<int> notesB = TimesIn(*two.b, false);

    EXPECT_FALSE(two.a->PinBeat(two.a->BeatPositionOfOrder(2), 1200)); // 200 ms after the pinned beat
    EXPECT_EQ(TimesIn(*two.a, true), beats);
    EXPECT_EQ(TimesIn(*two.b, true), beats);
    EXPECT_EQ(TimesIn(*two.a, false), notesA);
    EXPECT_EQ(TimesIn(*two.b, false), notesB);
    EXPECT_EQ(PinKeys(two.document), (std::vector<int32_t>{1}));
    EXPECT_TRUE(two.document.history.isEmpty());

    ASSERT_TRUE(two.a->PinBeat(two.a->BeatPositionOfOrder(2), 1250)); // 250 ms is far enough
    // The pin at 1000 holds beats 0 and 1. With no pin further on, the later beats all shift by
    // -750 and keep their spacing.
    EXPECT_EQ(TimesIn(*two.a, true), (std::vector<int>{0, 1000, 1250, 2250, 3250, 4250, 5250}));
}

TEST(TrackPin, PinningOnePositionTwiceKeepsOnlyTheSecondCommand)
{
    TwoTracks two;
    const int beat3 = two.a->BeatPositionOfOrder(3);
    ASSERT_TRUE(two.a->PinBeat(beat3, 3100));
    ASSERT_TRUE(two.a->PinBeat(beat3, 2900));
    ASSERT_EQ(two.document.history.size(), 1);
    const auto* command = dynamic_cast<const Track::PinCommand*>(two.document.history[0]);
    ASSERT_NE(command, nullptr);
    // The first pin was undone before the second moved the beats: the second
    // saw the original times.
    EXPECT_EQ(command->saved.at(two.a.get()).at(beat3), 3000);
    // The first pin was taken back along with its move, so the second found none, and undoing it
    // leaves no pin at all instead of the one at 3100.
    EXPECT_FALSE(command->pinExisted);
    // Moving the beats on from 3100 by -200 would end at these same times, so it is the saved 3000
    // that shows the first pin was undone.
    const std::vector<int> moved{-100, 900, 1900, 2900, 3900, 4900, 5900};
    EXPECT_EQ(TimesIn(*two.a, true), moved);
    EXPECT_EQ(TimesIn(*two.b, true), moved);
    EXPECT_EQ(two.document.pins.at(3), 2900);

    ASSERT_TRUE(two.document.history[0]->Undo());
    EXPECT_EQ(TimesIn(*two.b, true), (std::vector<int>{0, 1000, 2000, 3000, 4000, 5000, 6000}));
    EXPECT_TRUE(two.document.pins.empty());
}

// The same entry position in another track is another beat: its pin does not
// take back the first track's pin.
TEST(TrackPin, ThePinOfAnotherTrackAtTheSamePositionIsKept)
{
    TwoTracks two;
    const int position = 3;
    ASSERT_EQ(two.a->entries[position]->root, 2);
    ASSERT_EQ(two.b->entries[position]->root, 1);
    // Holds beat 0, so that beat 1 stretches to 1100, halfway, when beat 2 goes to 2200, while the
    // later beats shift by 200.
    two.document.pins[0] = 0;

    ASSERT_TRUE(two.a->PinBeat(position, 2200));
    EXPECT_EQ(TimesIn(*two.b, true), (std::vector<int>{0, 1100, 2200, 3200, 4200, 5200, 6200}));
    ASSERT_TRUE(two.b->PinBeat(position, 1300)); // between the pins at 0 and 2200
    EXPECT_EQ(two.document.history.size(), 2);
    EXPECT_EQ(TimesIn(*two.a, true), (std::vector<int>{0, 1300, 2200, 3200, 4200, 5200, 6200}));
    EXPECT_EQ(PinKeys(two.document), (std::vector<int32_t>{0, 1, 2}));
}

TEST(TrackPin, SettingABeatTimeRecordsEachTrackAndStopsAtATrackWithoutThatBeat)
{
    TrackDocument document;
    const Track::Ptr a = BeatTrack({0, 1000, 2000}, {});
    const Track::Ptr shorter = BeatTrack({0, 1000}, {});
    const Track::Ptr c = BeatTrack({0, 1000, 2000}, {});
    for (const Track::Ptr& t : {a, shorter, c})
        document.AddTrack(t);

    Track::SavedTimes saved;
    // Tracks are changed in document order, and a failure does not put back those already done.
    // The caller finds their old times in saved, by track and entry position.
    EXPECT_FALSE(a->SetBeatTime(2, 2100, saved));
    EXPECT_EQ(TimesIn(*a, true), (std::vector<int>{0, 1000, 2100}));
    EXPECT_EQ(TimesIn(*c, true), (std::vector<int>{0, 1000, 2000})); // after the track that has no beat 2
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.at(a.get()).at(2), 2000);

    struct Case
    {
        float time;
        int rounded;
    };
    // Halves round up, also below zero: 1000.5 gives 1001 and -0.5 gives 0, where rounding away
    // from zero would give -1.
    for (const Case& c2 : {Case{1000.5f, 1001}, Case{1000.49f, 1000}, Case{999.5f, 1000}, Case{-0.5f, 0}})
    {
        saved.clear();
        EXPECT_TRUE(a->SetBeatTimeRounded(1, c2.time, saved)) << c2.time;
        for (const Track::Ptr& t : {a, shorter, c})
            EXPECT_EQ(t->entries[1]->time, c2.rounded) << c2.time;
        // Tracks are recorded even when the time stays the same, as in the third case, which finds
        // 1000 already set.
        EXPECT_EQ(saved.size(), 3u);
    }
}

TEST(TrackPin, ADocumentGoingAwayLeavesItsTracksWithoutOne)
{
    // Held outside the block, so the track outlives its document. The document has to clear the
    // track's pointer to it when it goes, or the next PinBeat would follow a dangling pointer.
    const Track::Ptr kept = BeatTrack({0, 1000}, {});
    {
        TrackDocument document;
        document.AddTrack(kept);
        ASSERT_TRUE(kept->PinBeat(1, 1100));
    }
    EXPECT_EQ(kept->document, nullptr);
    EXPECT_FALSE(kept->PinBeat(1, 1200));
}
