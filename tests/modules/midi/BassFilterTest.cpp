// The bass filter: the lowest qualifying note of a chord is held, a new lower
// note replaces it in the same frame, a higher one does not, the held note
// follows bends on the semitone without a new strike, notes above "to" never
// become the bass, and its state.
#include "MidiModuleTestSupport.h"

#include "modules/midi/BassFilterModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::Pitches;
using miditest::SavedText;

namespace
{
class BassFilter : public ::testing::Test
{
protected:
    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
};

TEST_F(BassFilter, HoldsTheLowestNoteAndOnlyALowerNewNoteReplacesIt)
{
    BassFilterModule m(api, LoadData{});
    apis.parent.Publish();
    ASSERT_EQ(m.to.load(), 57);
    InputStream s;
    s.Strike(1, 47.0f);
    s.Strike(2, 40.0f);
    s.Strike(3, 52.0f);
    EXPECT_EQ(m.ProcessNoteFrame(&s.frame), &m.held);
    ASSERT_EQ(Notes(m.held), std::vector<int32_t>{40});
    const int32_t bass = m.held.notes.voices[0].id;
    EXPECT_EQ(m.held.notes.voices[0].age, 1);
    EXPECT_EQ(m.HeldCount(), 1);

    s.Next();
    s.Strike(4, 45.0f); // A2: not lower
    m.ProcessNoteFrame(&s.frame);
    ASSERT_EQ(Notes(m.held), std::vector<int32_t>{40});
    EXPECT_EQ(m.held.notes.voices[0].id, bass);
    EXPECT_EQ(m.held.notes.voices[0].age, 2);

    s.Next();
    s.Strike(5, 38.0f); // D2 replaces E2 in this frame
    m.ProcessNoteFrame(&s.frame);
    ASSERT_EQ(Notes(m.held), std::vector<int32_t>{38});
    EXPECT_NE(m.held.notes.voices[0].id, bass);
    EXPECT_EQ(m.held.notes.voices[0].age, 1);
}

TEST_F(BassFilter, HeldNoteFollowsABendOnTheSemitoneWithoutRetrigger)
{
    BassFilterModule m(api, LoadData{});
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 40.0f);
    m.ProcessNoteFrame(&s.frame);
    const int32_t id = m.held.notes.voices[0].id;
    std::vector<float> heard;
    for (float p : {40.0f, 40.6f, 41.2f, 41.6f})
    {
        s.Next();
        s.Bend(1, p);
        m.ProcessNoteFrame(&s.frame);
        ASSERT_EQ(m.held.notes.count, 1) << p;
        EXPECT_EQ(m.held.notes.voices[0].id, id);
        EXPECT_EQ(m.held.notes.voices[0].note, 40);
        heard.push_back(m.held.notes.voices[0].pitch.Newest());
    }
    EXPECT_EQ(heard, (std::vector<float>{40.0f, 41.0f, 41.0f, 42.0f}));

    // A jump of 3.5 semitones or more loses the bass; the voice (no longer
    // new) becomes the bass again only as the first voice while none is held.
    s.Next();
    s.Bend(1, 45.6f);
    m.ProcessNoteFrame(&s.frame);
    ASSERT_EQ(m.held.notes.count, 1);
    EXPECT_NE(m.held.notes.voices[0].id, id);
    EXPECT_EQ(Pitches(m.held), std::vector<float>{46.0f});

    // The voice ending ends the bass.
    s.Next();
    s.End(1);
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(m.held.notes.count, 0);
}

TEST_F(BassFilter, NotesAboveToNeverBecomeTheBassAndOffPicksNothing)
{
    ParsedState state("to : 45\n");
    BassFilterModule m(api, state.data);
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 46.0f);
    s.Strike(2, 60.0f);
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(m.held.notes.count, 0);
    s.Next();
    s.Strike(3, 45.0f);
    m.ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(m.held), std::vector<int32_t>{45});

    BassFilterModule off(api, LoadData{});
    off.modulations[0].SetValue(0.0);
    apis.parent.Publish();
    EXPECT_TRUE(off.IsBypassed());
    InputStream t;
    t.Strike(1, 40.0f);
    off.ProcessNoteFrame(&t.frame);
    EXPECT_EQ(off.held.notes.count, 0);
}

TEST_F(BassFilter, StateKeepsToAndBadValuesLoadZero)
{
    struct Case
    {
        std::string state;
        int to;
    };
    const Case cases[] = {{"to : 50\n", 50}, {"to : x\n", 0}, {"to : 99999999999\n", 0}, {"", 57}};
    for (const Case& c : cases)
    {
        ParsedState state(c.state);
        BassFilterModule m(api, state.data);
        EXPECT_EQ(m.to.load(), c.to) << c.state;
        EXPECT_EQ(SavedText(m), "enabled : 1.00\nto : " + std::to_string(c.to) + "\n");
    }
    BassFilterModule m(api, LoadData{});
    EXPECT_EQ(m.selector.GetItemName(0), "E 1");
    EXPECT_EQ(m.selector.SelectedIndex(), 57 - 28);
    m.selector.DoAction(12);
    EXPECT_EQ(m.to.load(), 40);
}

TEST_F(BassFilter, SixteenVoicesAllocateNothing)
{
    BassFilterModule m(api, LoadData{});
    apis.parent.Publish();
    InputStream s;
    for (int k = 0; k < 16; ++k)
        s.Strike(k + 1, 30.0f + 2.0f * float(k));
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 100; ++n)
    {
        m.ProcessNoteFrame(&s.frame);
        s.Next();
        s.Bend(1, 30.0f + 0.2f * float(n % 10));
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
