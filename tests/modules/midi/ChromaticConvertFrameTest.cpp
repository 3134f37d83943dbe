// The semitone conversion: glides re-trigger beyond the bend range, bends
// within it follow, strikes are kept or re-evaluated, refused starts still
// take ids, ended and emptied inputs end their notes, and nothing is
// allocated per frame.
#include "MidiModuleTestSupport.h"

#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/VoiceIdMap.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using miditest::InputStream;
using miditest::Notes;
using miditest::Pitches;

namespace
{
// Feeds frames to the semitone conversion one at a time and checks the notes it puts out.
// Converter keeps its output frame and id map from one Run to the next, and the map is how a later
// frame finds the note an input voice already has, so one Converter belongs to one InputStream. A
// typical test strikes voices, runs, then calls Next before changing pitches or levels and running
// again. Next ages the voices, and the conversion starts notes for voices of age 1, so leaving it
// out would change which starts are seen.
struct Converter
{
    void Run(const OndrelFrame& in, int maxBend, bool preserve = false)
    {
        ChromaticConvertFrame(in, out, maxBend, map, preserve);
    }
    OndrelFrame out;
    VoiceIdMap map;
};

TEST(ChromaticConvertFrame, NoBendsGlideEndsOneNoteAndStartsTheNextWhereTheRoundedPitchMoves)
{
    InputStream s;
    Converter c;
    s.Strike(7, 60.0f);
    c.Run(s.frame, 0);
    ASSERT_EQ(Notes(c.out), std::vector<int32_t>{60});
    EXPECT_EQ(c.out.notes.voices[0].age, 1);
    const int32_t first = c.out.notes.voices[0].id;

    const float glide[] = {60.1f, 60.2f, 60.3f, 60.4f, 60.5f, 60.6f};
    // With a bend range of 0 the output pitch is the rounded one: 60.1 to 60.4 stay at 60.0 under
    // the first id, 60.5 becomes 61.0 under a new id, and 60.6 stays on that second note.
    for (float p : glide)
    {
        s.Next();
        s.Bend(7, p);
        c.Run(s.frame, 0);
        ASSERT_EQ(c.out.notes.count, 1) << p;
        const FrameVoice& v = c.out.notes.voices[0];
        EXPECT_EQ(v.note, p < 60.5f ? 60 : 61) << p;
        EXPECT_EQ(v.pitch.Newest(), p < 60.5f ? 60.0f : 61.0f) << p;
        // The new note shows age 1 in the frame of the step, the old one is gone.
        if (p == 60.5f)
        {
            EXPECT_EQ(v.age, 1);
            EXPECT_NE(v.id, first);
        }
    }
    // The map has to follow the re-trigger. If input 7 still pointed to the first id, a later end
    // or bend could not find the note that is sounding.
    int32_t mapped = 0;
    ASSERT_TRUE(c.map.Find(7, mapped));
    EXPECT_EQ(mapped, c.out.notes.voices[0].id);
}

TEST(ChromaticConvertFrame, TwoSemitoneBendFollowsTheInputUpTo62Point4AndRetriggersAt62Point5)
{
    InputStream s;
    Converter c;
    s.Strike(3, 60.0f);
    c.Run(s.frame, 2);
    const int32_t first = c.out.notes.voices[0].id;
    // Adding 0.2 repeatedly gathers float error, so the limit is 62.45: the last step, close to
    // 62.4, still runs and nothing reaches 62.5.
    for (float p = 60.2f; p < 62.45f; p += 0.2f)
    {
        s.Next();
        s.Bend(3, p);
        c.Run(s.frame, 2);
        ASSERT_EQ(c.out.notes.count, 1) << p;
        EXPECT_EQ(c.out.notes.voices[0].id, first) << p;
        EXPECT_EQ(c.out.notes.voices[0].note, 60);
        EXPECT_FLOAT_EQ(c.out.notes.voices[0].pitch.Newest(), p);
    }
    s.Next();
    s.Bend(3, 62.4f);
    c.Run(s.frame, 2);
    EXPECT_EQ(c.out.notes.voices[0].id, first);
    s.Next();
    // 62.5 rounds to 63, three semitones from note 60 and so beyond the range of 2, while 62.4
    // rounds to 62 and still fits. The rounded distance decides, not the raw one of 2.5.
    s.Bend(3, 62.5f);
    c.Run(s.frame, 2);
    ASSERT_EQ(Notes(c.out), std::vector<int32_t>{63});
    EXPECT_NE(c.out.notes.voices[0].id, first);
    EXPECT_EQ(c.out.notes.voices[0].age, 1);
    // Where bends are allowed, the new note keeps the input's exact pitch and starts half a
    // semitone below its note 63 instead of snapping to it.
    EXPECT_FLOAT_EQ(c.out.notes.voices[0].pitch.Newest(), 62.5f);
}

TEST(ChromaticConvertFrame, RetriggerKeepsTheStrikeOnlyWhenAsked)
{
    struct Case
    {
        bool preserve;
        float amplitude;
        float expected;
    };
    const Case cases[] = {
        {true, 30.0f, 90.0f},  // the strike the input started with
        {false, 30.0f, 30.0f}, // the current amplitude
        {false, 0.2f, 1.0f},   // never below 1.0
    };
    for (const Case& k : cases)
    {
        InputStream s;
        Converter c;
        s.Strike(1, 50.0f, 90.0f);
        c.Run(s.frame, 0, k.preserve);
        s.Next();
        // With a range of 0, one semitone is enough to force the re-trigger whose velocity is
        // examined.
        s.Bend(1, 51.0f);
        s.Level(1, k.amplitude);
        c.Run(s.frame, 0, k.preserve);
        ASSERT_EQ(Notes(c.out), std::vector<int32_t>{51});
        EXPECT_EQ(c.out.notes.voices[0].velocity, k.expected) << k.preserve << " " << k.amplitude;
        // Preserving concerns the velocity alone: in the first case the note has velocity 90 but
        // amplitude 30. The floor of 1.0 holds for the amplitude too, so 0.2 becomes 1.0.
        EXPECT_EQ(c.out.notes.voices[0].amplitude.Newest(), std::max(k.amplitude, 1.0f));
    }
}

TEST(ChromaticConvertFrame, PitchesRoundHalvesAwayFromZero)
{
    struct Case
    {
        float pitch;
        int32_t note;
    };
    // 59.5 and 60.5 together rule out rounding halves to even, which would give 60 for both, and
    // -0.5 rules out rounding halves upward, which would give 0.
    const Case cases[] = {{60.5f, 61}, {60.49f, 60}, {59.5f, 60}, {-0.5f, -1}, {0.5f, 1}, {127.4f, 127}};
    for (const Case& k : cases)
        EXPECT_EQ(RoundedNote(k.pitch), k.note) << k.pitch;
    // Neither NaN nor 1e30 fits an int32_t, and a plain cast would be undefined. A negative result
    // lies below the lowest note that may start, so such pitches are refused like other low notes.
    EXPECT_LT(RoundedNote(std::nanf("")), 0);
    EXPECT_LT(RoundedNote(1e30f), 0);

    InputStream s;
    Converter c;
    s.Strike(1, 60.5f);
    c.Run(s.frame, 0);
    EXPECT_EQ(Notes(c.out), std::vector<int32_t>{61});
    EXPECT_EQ(Pitches(c.out), std::vector<float>{61.0f});
}

TEST(ChromaticConvertFrame, RefusedStartsStillTakeIdsAndLeaveTheInputWithoutOutput)
{
    InputStream s;
    Converter c;
    s.Strike(1, 5.0f);            // note below 11
    s.Strike(2, 60.0f, 0.0f);     // no velocity
    s.Strike(3, 61.0f, 20000.0f); // velocity beyond 10000
    s.Strike(4, 62.0f);
    // The id counter is global and other tests advance it, so the checks compare against its value
    // just before the run.
    const int32_t before = NextVoiceId.load();
    c.Run(s.frame, 0);
    EXPECT_EQ(NextVoiceId.load(), before + 4);
    ASSERT_EQ(Notes(c.out), std::vector<int32_t>{62});
    // Ids are handed out in input order, so the three refused voices use up before to before + 2
    // and the fourth gets before + 3.
    EXPECT_EQ(c.out.notes.voices[0].id, before + 3);
    EXPECT_EQ(c.map.size(), 1);
    EXPECT_TRUE(c.map.Contains(4));
    // Later frames leave the refused voices without output.
    s.Next();
    c.Run(s.frame, 0);
    EXPECT_EQ(Notes(c.out), std::vector<int32_t>{62});
}

TEST(ChromaticConvertFrame, NinthNoteFindsNoRoomAndStaysSilent)
{
    InputStream s;
    Converter c;
    // Voices 100 to 107 take notes 40 to 47 and fill the eight places. Voice 108 is refused and
    // does not push out a sounding note.
    for (int k = 0; k < 9; ++k)
        s.Strike(100 + k, 40.0f + float(k));
    c.Run(s.frame, 0);
    EXPECT_EQ(c.out.notes.count, 8);
    EXPECT_FALSE(c.map.Contains(108));
    // A re-trigger in a full list replaces its own note; so do all eight at
    // once (a chord moved to new semitones), each one new voice of age 1.
    s.Next();
    s.Bend(100, 45.0f);
    c.Run(s.frame, 0);
    // The re-triggered note moves to the end of the list. Voice 105 already plays 45, so two
    // inputs may hold the same note side by side.
    EXPECT_EQ(Notes(c.out), (std::vector<int32_t>{41, 42, 43, 44, 45, 46, 47, 45}));
    EXPECT_TRUE(c.map.Contains(100));
    s.Next();
    for (int k = 0; k < 8; ++k)
        s.Bend(100 + k, 50.0f + float(k));
    c.Run(s.frame, 0);
    EXPECT_EQ(Notes(c.out), (std::vector<int32_t>{50, 51, 52, 53, 54, 55, 56, 57}));
    for (int i = 0; i < c.out.notes.count; ++i)
        EXPECT_EQ(c.out.notes.voices[i].age, 1);

    // A re-trigger refused for its note still ends the old note.
    s.Next();
    s.Bend(103, 130.0f);
    c.Run(s.frame, 0);
    EXPECT_EQ(Notes(c.out), (std::vector<int32_t>{50, 51, 52, 54, 55, 56, 57}));
    EXPECT_FALSE(c.map.Contains(103));
}

TEST(ChromaticConvertFrame, EndedInputsEndTheirNotesAndAnEmptyFrameEmptiesEverything)
{
    InputStream s;
    Converter c;
    s.Strike(1, 40.0f);
    s.Strike(2, 47.0f);
    s.Strike(3, 52.0f);
    c.Run(s.frame, 1);
    ASSERT_EQ(c.out.notes.count, 3);
    s.Next();
    s.End(2);
    c.Run(s.frame, 1);
    EXPECT_EQ(Notes(c.out), (std::vector<int32_t>{40, 52}));
    EXPECT_FALSE(c.map.Contains(2));
    EXPECT_EQ(c.map.size(), 2);

    // The duration is set to show that frame data is still carried over when there are no voices.
    OndrelFrame empty;
    empty.durationInMs = 4.0f;
    c.Run(empty, 1);
    EXPECT_EQ(c.out.notes.count, 0);
    EXPECT_TRUE(c.map.empty());
    EXPECT_EQ(c.out.durationInMs, 4.0f);
}

TEST(ChromaticConvertFrame, VoicesSoundingBeforeTheStreamGetNoNote)
{
    InputStream s;
    s.Strike(1, 60.0f);
    s.Next(); // age 2 when the conversion sees it first
    s.Strike(2, 64.0f);
    Converter c;
    c.Run(s.frame, 0);
    EXPECT_EQ(Notes(c.out), std::vector<int32_t>{64});
}

TEST(ChromaticConvertFrame, CarriesContextPartialsAndBrightness)
{
    InputStream s;
    s.frame.controllers.push_back(64, 127);
    s.frame.lowestNote = 30;
    FrameVoice& v = s.Strike(1, 60.0f);
    v.partials[0].frequency = 261.6;
    v.partials[0].amplitude = 0.7f;
    v.SetCurrentBrightness(0.8f);
    Converter c;
    c.Run(s.frame, 0);
    ASSERT_EQ(c.out.notes.count, 1);
    EXPECT_EQ(c.out.lowestNote, 30);
    ASSERT_EQ(c.out.controllers.size(), 1);
    EXPECT_EQ(c.out.controllers[0].value, 127);
    EXPECT_EQ(c.out.notes.voices[0].partials[0].frequency, 261.6);
    EXPECT_EQ(c.out.notes.voices[0].brightness.Newest(), 0.8f);
    EXPECT_EQ(c.out.notes.voices[0].extra, 0);
}

TEST(ChromaticConvertFrame, SixteenGlidingVoicesAllocateNothing)
{
    InputStream s;
    Converter c;
    for (int k = 0; k < 16; ++k)
        s.Strike(10 + k, 40.0f + 2.0f * float(k));
    // The first run lies outside the count, so the starts of the first notes are not measured.
    c.Run(s.frame, 1);
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 200; ++n)
    {
        s.Next();
        // The glide climbs to 1.95 semitones and then jumps back, while the range cycles through
        // 0, 1 and 2, so both following and re-triggering are exercised.
        for (int k = 0; k < 16; ++k)
            s.Bend(10 + k, 40.0f + 2.0f * float(k) + 0.05f * float(n % 40));
        c.Run(s.frame, n % 3);
    }
    EXPECT_EQ(count.Allocations(), 0);
}

TEST(VoiceIdMap, KeepsSixteenEntriesInIdOrder)
{
    VoiceIdMap map;
    // Ids go in from 145 down to 100, so the ascending order checked below must come from the map
    // and not from insertion.
    for (int k = 15; k >= 0; --k)
        EXPECT_TRUE(map.Set(100 + 3 * k, k));
    EXPECT_TRUE(map.full());
    EXPECT_FALSE(map.Set(1, 1));
    EXPECT_TRUE(map.Set(100, 77)); // an existing id is overwritten
    for (int i = 1; i < map.size(); ++i)
        EXPECT_LT(map.InputIdAt(i - 1), map.InputIdAt(i));
    int32_t out = 0;
    ASSERT_TRUE(map.Find(100, out));
    EXPECT_EQ(out, 77);
    map.Erase(103);
    EXPECT_FALSE(map.Contains(103));
    // 145 holds the value 15, and 999 is not in the map, so it adds nothing and two entries
    // remain.
    const int32_t keep[] = {100, 145, 999};
    map.KeepOnly(keep, 3);
    EXPECT_EQ(map.size(), 2);
    EXPECT_TRUE(map.MapsTo(15, keep, 3));
    // With a count of 1 just id 100 is looked at, and it now holds 77, so 15 is not found.
    EXPECT_FALSE(map.MapsTo(15, keep, 1));
}
} // namespace
