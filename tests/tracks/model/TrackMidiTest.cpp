/*
 * Renders a track to MIDI and compares what an independent reader finds in it, then checks which
 * beats FindRepeatedBeats puts together. A beat there stands for the entries up to the next beat,
 * and it repeats another when both length and notes agree. Groups list beats by their position in
 * entries and are keyed by the first of them.
 */
#include "tests/support/MidoReader.h"
#include "tracks/model/Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TrackEntry NotesAt(int32_t time, std::vector<TrackNote> notes)
{
    TrackEntry e;
    e.time = time;
    for (const TrackNote& n : notes)
        e.notes.AddCopy(n);
    return e;
}

TrackEntry BeatAt(int32_t time)
{
    TrackEntry e;
    e.kind = TrackEntry::kBeat;
    e.time = time;
    return e;
}
} // namespace

// The rendered buffer, written as a MIDI file (one tick per millisecond) and
// read back by python3-mido.
TEST(TrackMidi, RenderedNotesReadBackByMido)
{
    Track track(120);
    track.InsertEntryCopy(BeatAt(0));
    track.InsertEntryCopy(NotesAt(100, {TrackNote(0, 3, 100), TrackNote(1, 0, 200)}));
    TrackEntry tuned = NotesAt(250, {TrackNote(5, 70, 64), TrackNote(2, 2, 0)});
    tuned.tuning.offset = 2;
    tuned.tuning.spare = 5; // added to every note
    track.InsertEntryCopy(tuned);
    track.InsertEntryCopy(NotesAt(400, {TrackNote(4, 1, 127)}));

    juce::MidiBuffer buffer;
    track.RenderMidi(buffer);
    juce::MidiMessageSequence sequence;
    for (const juce::MidiMessageMetadata event : buffer)
    {
        juce::MidiMessage message = event.getMessage();
        EXPECT_EQ(message.getChannel(), 1);
        // RenderMidi puts an entry's time in ms into the sample position, so the entry at 250
        // reads back at tick 250.
        message.setTimeStamp(event.samplePosition); // one tick per ms
        sequence.addEvent(message);
    }

    const std::vector<std::string> expected = {
        "100 note_on 43 100 0",
        "100 note_on 45 127 0", // velocity limited to 127
        "250 note_on 13 64 0",  // (64 + 2 + 70 + 5) modulo 128
        "250 note_off 59 0 0",  // velocity 0: a note-off
        "400 note_on 60 127 0",
    };
    EXPECT_EQ(miditest::ReadSequenceWithMido(sequence, 960, true), expected);
}

TEST(TrackRepeatedBeats, FourEqualBeatsMakeOneGroupTwoMakeNone)
{
    const auto trackWith = [](int beats) {
        Track::Ptr track(new Track(120));
        for (int i = 0; i < beats; ++i)
        {
            track->InsertEntryCopy(BeatAt(i * 1000));
            track->InsertEntryCopy(NotesAt(i * 1000 + 100, {TrackNote(1, 3, 100), TrackNote(2, 2, 100)}));
            track->InsertEntryCopy(NotesAt(i * 1000 + 500, {TrackNote(0, 0, 90)}));
        }
        // This closing beat gives the one before it a full 1000 ms; without it that beat would
        // reach only to its last entry, 500 ms on. Its own note differs, so it stays out of the
        // group.
        track->InsertEntryCopy(BeatAt(beats * 1000));
        track->InsertEntryCopy(NotesAt(beats * 1000 + 100, {TrackNote(5, 5, 90)}));
        return track;
    };
    std::map<int, std::set<int>> groups;
    trackWith(4)->FindRepeatedBeats(groups);
    // Each beat takes up three entries, itself and two of notes, hence the steps of 3.
    EXPECT_EQ(groups, (std::map<int, std::set<int>>{{0, {0, 3, 6, 9}}}));

    groups.clear();
    trackWith(2)->FindRepeatedBeats(groups);
    EXPECT_TRUE(groups.empty());
}

TEST(TrackRepeatedBeats, BeatsOfAnotherLengthOrOtherNotesStayOut)
{
    Track track(120);
    const int32_t beatTimes[] = {0, 1000, 2000, 3100, 4100};
    for (int32_t t : beatTimes)
    {
        track.InsertEntryCopy(BeatAt(t));
        // The last beat holds other notes; the others hold one chord.
        track.InsertEntryCopy(t == 4100 ? NotesAt(t + 50, {TrackNote(5, 5, 90)})
                                        : NotesAt(t + 50, {TrackNote(1, 3, 100), TrackNote(2, 2, 100)}));
    }
    // The beat at 2,000 lasts 1,100 ms, 100 more than the others.
    std::map<int, std::set<int>> groups;
    track.FindRepeatedBeats(groups);
    // The beats are at 0, 2, 4, 6 and 8. The one at 4 is too long and the one at 8 has other
    // notes; the three left make a group although they aren't all adjacent.
    EXPECT_EQ(groups, (std::map<int, std::set<int>>{{0, {0, 2, 6}}}));

    // Same sum of notes, other notes: no match.
    Track sums(120);
    for (int i = 0; i < 3; ++i)
    {
        sums.InsertEntryCopy(BeatAt(i * 1000));
        // Both chords add up to 93 in pitch, 45 + 48 and 43 + 50, so only the single notes tell
        // the middle beat apart. The two equal beats that remain are too few for a group.
        sums.InsertEntryCopy(i == 1 ? NotesAt(i * 1000 + 50, {TrackNote(0, 5, 100), TrackNote(1, 3, 100)})
                                    : NotesAt(i * 1000 + 50, {TrackNote(0, 3, 100), TrackNote(1, 5, 100)}));
    }
    sums.InsertEntryCopy(BeatAt(3000));
    groups.clear();
    sums.FindRepeatedBeats(groups);
    EXPECT_TRUE(groups.empty());
}
