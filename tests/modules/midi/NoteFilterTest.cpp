// The pitch, scale and strike filters: which new notes pass and which go to
// the rejected frame, routed notes follow their input until it ends, the
// switch parameter passes everything and bypasses the host, a full target
// list loses its quietest note, the frame records of parameters 8 and 9, the
// saved states, and no allocation per frame.
#include "MidiModuleTestSupport.h"

#include "modules/midi/NoteFrameRecord.h"
#include "modules/midi/PitchFilterModule.h"
#include "modules/midi/ScaleFilterModule.h"
#include "modules/midi/StrikeFilterModule.h"
#include "modules/midi/UpdateHeldNotes.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
// GoogleTest builds a new fixture for each test, so cables and published values never carry over.
// `apis` must stay declared before `api`, which binds to its proxy during construction.
class NoteFilters : public ::testing::Test
{
protected:
    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
    LoadData none;
};

// Strikes each note as a new voice in one frame and returns what passed and
// what was rejected.
template <class Module>
std::pair<std::vector<int32_t>, std::vector<int32_t>> RouteChord(Module& m, const std::vector<float>& pitches,
                                                                 float velocity = 100.0f)
{
    InputStream s;
    int32_t id = 1;
    for (float p : pitches)
        s.Strike(id++, p, velocity);
    // Only the passed frame comes back as the return value, so the rejected notes have to be read
    // from the module. Both are turned into vectors, which later frames cannot change.
    OndrelFrame* out = m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(out, &m.passed);
    return {Notes(m.passed), Notes(m.rejected)};
}

TEST_F(NoteFilters, PitchFilterRejectsNotesOutsideItsRangeAndKeepsPassedNotesThroughBends)
{
    PitchFilterModule m(api, none);
    apis.parent.Publish();
    EXPECT_EQ(m.from.load(), 40);
    EXPECT_EQ(m.to.load(), 64);
    // With no saved state the range is 40 to 64, and both ends belong to it: 40 and 64 pass, while
    // their neighbours 39 and 65 are rejected.
    InputStream s;
    s.Strike(1, 39.0f);
    s.Strike(2, 40.0f);
    s.Strike(3, 64.0f);
    s.Strike(4, 65.0f);
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.passed), (std::vector<int32_t>{40, 64}));
    EXPECT_EQ(Notes(m.rejected), (std::vector<int32_t>{39, 65}));
    EXPECT_EQ(m.passed.notes.voices[1].id, 3); // notes keep their input ids
    EXPECT_EQ(m.PassedCount(), 2);
    EXPECT_EQ(m.RejectedCount(), 2);

    // A passed note bent out of the range keeps passing and follows the bend.
    for (float p : {64.5f, 65.2f, 66.0f})
    {
        // The range is tested when a note starts, not on every frame. At 65.2 this note would
        // round to 65 and fail as a new strike, yet it stays in the passed list.
        s.Next();
        s.Bend(3, p);
        m.ProcessNoteFrame(&s.frame);
        // A fatal check, because the next line reads the second voice.
        ASSERT_EQ(m.passed.notes.count, 2);
        EXPECT_EQ(m.passed.notes.voices[1].pitch.Newest(), p);
    }
    // One note ends in each list: id 3 was passed and id 1 rejected. Each has to leave its own
    // list without disturbing the note that remains there.
    s.Next();
    s.End(3);
    s.End(1);
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.passed), std::vector<int32_t>{40});
    EXPECT_EQ(Notes(m.rejected), std::vector<int32_t>{65});
}

TEST_F(NoteFilters, ScaleFilterOnDMajorPassesOnlyTheScale)
{
    ParsedState state("root : 2\nmode : 1\n");
    ScaleFilterModule m(api, state.data);
    apis.parent.Publish();
    // One note per frame through an octave, each a little off its semitone:
    // the conversion rounds first.
    InputStream s;
    std::vector<int32_t> passed, rejected;
    for (int n = 60; n < 72; ++n)
    {
        // The previous note ends in the frame that starts the next one, so every strike arrives as
        // a new voice. The first pass ends id 59, which was never struck.
        s.Next();
        s.End(n - 1);
        s.Strike(n, float(n) + 0.2f);
        m.ProcessNoteFrame(&s.frame);
        // An age of 1 marks a note that entered its list in this frame. Without that test, a note
        // still listed from an earlier frame would be collected twice.
        for (const OndrelFrame* f : {&m.passed, &m.rejected})
            for (int i = 0; i < f->notes.count; ++i)
                if (f->notes.voices[i].age == 1)
                    (f == &m.passed ? passed : rejected).push_back(f->notes.voices[i].note);
    }
    // C# D E F# G A B
    EXPECT_EQ(passed, (std::vector<int32_t>{61, 62, 64, 66, 67, 69, 71}));
    EXPECT_EQ(rejected, (std::vector<int32_t>{60, 63, 65, 68, 70}));
}

TEST_F(NoteFilters, ScaleMembershipTable)
{
    struct Case
    {
        int root, mode;
        std::vector<int> members; // pitch classes from C
    };
    // The member lists are searched, so their order is free. Mode 0 accepts all twelve classes and
    // mode 3, past the known scales, accepts none. Roots 14 and -10 both reduce to 2, so their
    // rows repeat the members of the first one.
    const Case cases[] = {
        {2, 1, {2, 4, 6, 7, 9, 11, 1}},
        {0, 1, {0, 2, 4, 5, 7, 9, 11}},
        {9, 2, {9, 11, 0, 2, 4, 5, 7}},
        {0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0, 3, {}},
        {14, 1, {2, 4, 6, 7, 9, 11, 1}}, // a loaded root beyond B counts modulo 12
        {-10, 1, {2, 4, 6, 7, 9, 11, 1}},
    };
    for (const Case& c : cases)
        for (int pc = 0; pc < 12; ++pc)
        {
            // 60 is a multiple of 12, so `60 + pc` has pitch class `pc` and can be compared with
            // the table directly.
            const bool member = std::find(c.members.begin(), c.members.end(), pc) != c.members.end();
            EXPECT_EQ(ScaleFilterModule::InScale(60 + pc, c.root, c.mode), member)
                << "root " << c.root << " mode " << c.mode << " class " << pc;
        }
}

// Unlike the pitch filter, which keeps a passed note through bends, this filter decides again once
// a bend reaches another semitone. One input id therefore moves from passed to rejected and back
// while it is held.
TEST_F(NoteFilters, ScaleFilterRetestsANoteBentOntoANeighbour)
{
    ParsedState state("root : 2\nmode : 1\n");
    ScaleFilterModule m(api, state.data);
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 62.0f); // D passes
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.passed), std::vector<int32_t>{62});
    s.Next();
    s.Bend(1, 63.0f); // D#: re-triggered, tested again, rejected
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.passed), std::vector<int32_t>{});
    EXPECT_EQ(Notes(m.rejected), std::vector<int32_t>{63});
    s.Next();
    s.Bend(1, 64.0f); // E passes again
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.passed), std::vector<int32_t>{64});
    EXPECT_EQ(Notes(m.rejected), std::vector<int32_t>{});
}

TEST_F(NoteFilters, StrikeFilterThresholdHalfPasses64AndRejects63Point9)
{
    // The default threshold is 64 on the strike scale, or 0.5 after division by 128. A strike of
    // exactly 64 passes, and 63.9 (about 0.499) does not.
    StrikeFilterModule m(api, none);
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 50.0f, 64.0f);
    s.Strike(2, 52.0f, 63.9f);
    s.Strike(3, 54.0f, 127.0f);
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.passed), (std::vector<int32_t>{50, 54}));
    EXPECT_EQ(Notes(m.rejected), std::vector<int32_t>{52});
    // Strikes are scaled by 128, not 127, so the hardest strike here reads about 0.992 and not 1.
    EXPECT_FLOAT_EQ(m.LargestStrike(), 127.0f / 128.0f);
    // The routed velocity is the level at the start, not the strike.
    s.Next();
    // The decision uses the strike of 90, which is above 64. The level of 40 would fail the same
    // test, but it is what the routed voice records as its velocity.
    s.Strike(4, 56.0f, 90.0f).SetCurrentAmplitude(40.0f);
    m.ProcessNoteFrame(&s.frame);
    ASSERT_EQ(m.passed.notes.count, 3);
    EXPECT_EQ(m.passed.notes.voices[2].velocity, 40.0f);
}

TEST_F(NoteFilters, SwitchedOffFiltersPassEverythingAndReportBypass)
{
    PitchFilterModule pitch(api, none);
    EXPECT_FALSE(pitch.IsBypassed());
    // Publish has to follow the change, since it carries the value into the copy that the audio
    // side reads.
    pitch.modulations[0].SetValue(0.0);
    apis.parent.Publish();
    EXPECT_TRUE(pitch.IsBypassed());
    // 20 and 100 lie outside the default range of 40 to 64, so they pass only because the filter
    // is off.
    const auto [passed, rejected] = RouteChord(pitch, {20.0f, 50.0f, 100.0f});
    EXPECT_EQ(passed, (std::vector<int32_t>{20, 50, 100}));
    EXPECT_TRUE(rejected.empty());
    pitch.modulations[0].SetValue(1.0);
    apis.parent.Publish();
    EXPECT_FALSE(pitch.IsBypassed());
}

TEST_F(NoteFilters, NinthNoteOfATargetListReplacesItsQuietestNote)
{
    PitchFilterModule m(api, none);
    apis.parent.Publish();
    InputStream s;
    // Ids 3 and 5 share the lowest level, 10, to pin down how a tie is settled. All pitches used
    // here lie within 40 to 64, so every note goes to the passed list and fills its eight places.
    const float levels[] = {50.0f, 40.0f, 10.0f, 60.0f, 10.0f, 70.0f, 80.0f, 90.0f};
    for (int k = 0; k < 8; ++k)
        s.Strike(k + 1, 41.0f + float(k)).SetCurrentAmplitude(levels[k]);
    m.ProcessNoteFrame(&s.frame);
    ASSERT_EQ(m.passed.notes.count, 8);
    s.Next();
    s.Strike(9, 60.0f).SetCurrentAmplitude(30.0f);
    // The newcomer's level of 30 beats 10, so it gets a place. The survivors keep their order and
    // the new note goes to the end.
    m.ProcessNoteFrame(&s.frame);
    // The first of the two quietest (note 43) made room.
    EXPECT_EQ(Notes(m.passed), (std::vector<int32_t>{41, 42, 44, 45, 46, 47, 48, 60}));
}

TEST_F(NoteFilters, ParametersEightAndNinePointAtTheRejectedAndPassedFrames)
{
    StrikeFilterModule m(api, none);
    EXPECT_EQ(apis.parent.ports[5][0], 3); // the cable end of "enabled"
    for (int p : {8, 9})
    {
        const ParameterRecord& r = m.modulations[p];
        EXPECT_EQ(r.kind, 112);
        EXPECT_EQ(r.x1, 1.0f);
        EXPECT_EQ(r.x3, 1.0f);
        EXPECT_EQ(r.x4, 0.15f);
    }
    // These records hold the addresses of frames inside the module, so they are valid only while
    // that module object exists. A record that carries no frame, such as parameter 2, yields null.
    EXPECT_EQ(NoteFrameOf(m.modulations[8]), &m.rejected);
    EXPECT_EQ(NoteFrameOf(m.modulations[9]), &m.passed);
    EXPECT_EQ(NoteFrameOf(m.modulations[2]), nullptr);
    // The audio table's copy still points at the module's frames.
    apis.parent.Publish();
    EXPECT_EQ(NoteFrameOf(m.renderModulations[9]), &m.passed);
}

TEST_F(NoteFilters, UpdateHeldNotesFollowsKnownIdsAndDropsTheRest)
{
    InputStream s;
    s.Strike(1, 50.0f);
    s.Strike(2, 55.0f);
    // The held list and the input share only id 2. Id 9 has no input voice and is dropped, and id
    // 1, present only in the input, is not added, which leaves one voice.
    OndrelFrame held;
    held.notes.AddVoice(2, 55, 70.0f, 0);
    held.notes.AddVoice(9, 57, 70.0f, 0);
    held.notes.voices[0].age = 3;
    s.Next();
    s.Bend(2, 55.4f);
    s.Level(2, 0.3f);
    s.Voice(2).partials[3].amplitude = 0.25f;
    UpdateHeldNotes(nullptr, held, s.frame);
    ASSERT_EQ(held.notes.count, 1);
    const FrameVoice& v = held.notes.voices[0];
    EXPECT_EQ(v.id, 2);
    EXPECT_EQ(v.age, 4);
    EXPECT_EQ(v.pitch.Newest(), 55.4f);
    // Pitch and partials follow the input, but the held amplitude still reads 1.0 after `Level`
    // was given 0.3.
    EXPECT_EQ(v.amplitude.Newest(), 1.0f);
    EXPECT_EQ(v.partials[3].amplitude, 0.25f);
}

TEST_F(NoteFilters, StatesRoundTripAndBadNumbersReadAsZero)
{
    struct Case
    {
        const char* module;
        std::string state;
        std::string saved;
    };
    // A key missing from the state keeps its default, while one whose number cannot be read
    // becomes 0, as with `x` or a value too large for a 32-bit integer. The strike threshold is
    // limited to 128, so 500 is saved as 128.
    const Case cases[] = {
        {"pitch", "from : 45\nto : 70\n", "enabled : 1.00\nfrom : 45\nto : 70\n"},
        {"pitch", "enabled : 0\nfrom : x\n", "enabled : 0.00\nfrom : 0\nto : 64\n"},
        {"pitch", "from : 200\n", "enabled : 1.00\nfrom : 200\nto : 64\n"}, // not limited to the reels
        {"scale", "root : 7\nmode : 2\n", "enabled : 1.00\nroot : 7\nmode : 2\n"},
        {"scale", "root : 99999999999\n", "enabled : 1.00\nroot : 0\nmode : 1\n"},
        {"strike", "from : 32\n", "enabled : 1.00\nfrom : 32\n"},
        {"strike", "from : 500\n", "enabled : 1.00\nfrom : 128\n"},
        {"strike", "", "enabled : 1.00\nfrom : 64\n"},
    };
    for (const Case& c : cases)
    {
        ParsedState state(c.state);
        std::unique_ptr<OndrelModule> m;
        // Held as a `std::string` so that `==` compares the characters and not two pointers.
        const std::string kind = c.module;
        if (kind == "pitch")
            m = std::make_unique<PitchFilterModule>(api, state.data);
        else if (kind == "scale")
            m = std::make_unique<ScaleFilterModule>(api, state.data);
        else
            m = std::make_unique<StrikeFilterModule>(api, state.data);
        EXPECT_EQ(SavedText(*m), c.saved) << c.module << ": " << c.state;
        EXPECT_TRUE(m->LoadState(state.data));
    }
    StrikeFilterModule strike(api, none);
    // Default-constructed load data holds no state, and LoadState reports that by returning false.
    EXPECT_FALSE(strike.LoadState(none));
}

TEST_F(NoteFilters, EnabledCableIsSavedAndRestored)
{
    PitchFilterModule m(api, none);
    // The cable runs from parameter 3 of host 12 to parameter 0 of host 5, the module's "enabled"
    // switch.
    ASSERT_TRUE(api.ConnectParameters(12, 3, 5, 0));
    const std::string saved = SavedText(m);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the lines after the cable block are not compared.
    EXPECT_EQ(saved.rfind("enabled : Cable\n{\n   host : 12\n   parameter : 3\n}\n", 0), 0u) << saved;

    // Clearing the record removes the first cable, so the connection found below can only come
    // from loading the state.
    apis.parent.Record(5, 0) = ParameterRecord();
    ParsedState state("enabled : Cable\n{\nhost : 12\nparameter : 3\n}\nfrom : 41\n");
    PitchFilterModule loaded(api, state.data);
    EXPECT_EQ(loaded.modulations[0].kind, kCableKind);
    EXPECT_EQ(api.FindParameter(loaded.modulations[0]), std::make_pair(12, 3));
    // Reading `from` also shows that parsing goes on correctly after the cable's closing brace.
    EXPECT_EQ(loaded.from.load(), 41);
}

TEST_F(NoteFilters, RoutingSixteenVoicesAllocatesNothing)
{
    ParsedState state("root : 4\nmode : 2\n");
    ScaleFilterModule scale(api, state.data);
    PitchFilterModule pitch(api, none);
    StrikeFilterModule strike(api, none);
    apis.parent.Publish();
    InputStream s;
    // Sixteen voices overfill the eight-note lists: strikes run from 40 to 115 in steps of 5, so
    // 11 of them reach the threshold of 64. The path that replaces notes is therefore counted too.
    for (int k = 0; k < 16; ++k)
        s.Strike(k + 1, 36.0f + 3.0f * float(k), 40.0f + 5.0f * float(k));
    // Counting starts after the modules and the chord exist, so their setup may allocate. The
    // input stream's own calls inside the loop are counted as well.
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 100; ++n)
    {
        scale.ProcessNoteFrame(&s.frame);
        pitch.ProcessNoteFrame(&s.frame);
        strike.ProcessNoteFrame(&s.frame);
        s.Next();
        // The bend climbs to 1.1 semitones and falls back every 12 frames. Notes keep crossing
        // into the next semitone, which makes the scale filter test them again within the counted
        // loop.
        for (int k = 0; k < 16; ++k)
            s.Bend(k + 1, 36.0f + 3.0f * float(k) + 0.1f * float(n % 12));
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
