/*
 * Exercises the grip value type: six frets with an optional name, a text and a number. The tests
 * cover how each constructor fills these parts, how two grips are measured against each other, and
 * how a grip is packed into a key. They also take grips to and from a juce::var, read them out of
 * a note list, and move one to another position with the same notes. Most grips come from
 * GripWithFrets, which leaves the name null unless one is passed, so a name seen afterwards was
 * worked out from the frets.
 */
#include "tracks/chords/ChordGrip.h"

#include "tracks/chords/ChordGripTestSupport.h"
#include "tracks/model/TrackNoteList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
StringTuning Standard()
{
    StringTuning t;
    t.SetStandard();
    return t;
}
} // namespace

TEST(ChordGrip, Constructors)
{
    const ChordGrip empty;
    EXPECT_EQ(empty.name, nullptr);
    EXPECT_FALSE(empty.IsPlayed());
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_EQ(empty.value, 0);

    const uint8_t c[6] = {255, 3, 2, 0, 1, 0};
    const ChordGrip separate("C", 255, 3, 2, 0, 1, 0);
    EXPECT_TRUE(separate.HasSameFrets(ChordGrip("C", c)));
    const ChordGrip withText("C", c, "intro");
    EXPECT_EQ(withText.text, "intro");
    // Text that looks like frets is stored and not parsed, so nothing is played.
    const ChordGrip textOnly(juce::String("--1"));
    EXPECT_EQ(textOnly.name, nullptr);
    EXPECT_FALSE(textOnly.IsPlayed());

    ChordGrip valued = withText;
    valued.value = 9;
    // Copying with a new text keeps name and frets but resets value: the 9 does not carry over.
    const ChordGrip retexted(valued, "verse");
    EXPECT_STREQ(retexted.name, "C");
    EXPECT_TRUE(retexted.HasSameFrets(valued));
    EXPECT_EQ(retexted.text, "verse");
    EXPECT_EQ(retexted.value, 0);

    const uint8_t g7[6] = {3, 2, 0, 0, 0, 1};
    // Without a name argument the constructor derives one from the frets.
    const ChordGrip named(g7, "x");
    EXPECT_STREQ(named.name, "G7");
    EXPECT_EQ(named.text, "x");
}

TEST(ChordGrip, DistanceAndPositionCodes)
{
    // Strings played in both grips add their fret difference, and a string played in only one adds
    // 1: 1 + 7 + 5 + 4 + 3 + 5 = 25.
    EXPECT_EQ(GripWithFrets({-1, 0, 2, 2, 2, 0}).Distance(GripWithFrets({5, 7, 7, 6, 5, 5})), 25);
    EXPECT_EQ(GripWithFrets({5, 7, 7, 6, 5, 5}).Distance(GripWithFrets({-1, 0, 2, 2, 2, 0})), 25);
    // Five strings are played on one side only and add 1 each; string 0 is silent in both and adds
    // nothing.
    EXPECT_EQ(GripWithFrets({-1, 3, 2, 0, 1, 0}).Distance(ChordGrip()), 5);
    EXPECT_EQ(GripWithFrets({-1, 3, 2, 0, 1, 0}).Distance(GripWithFrets({-1, 3, 2, 0, 1, 0})), 0);

    struct Case
    {
        ChordGrip grip;
        int code;
    };
    // The code is 22 * string + fret + 2, so string 2 at fret 3 gives 44 + 5 = 49. Zero stands for
    // no note or more than one.
    const Case cases[] = {{GripWithFrets({-1, -1, 3, -1, -1, -1}), 49},
                          {GripWithFrets({0, -1, -1, -1, -1, -1}), 2},
                          {GripWithFrets({-1, -1, -1, -1, -1, 20}), 132},
                          {GripWithFrets({0, 1, -1, -1, -1, -1}), 0},
                          {ChordGrip(), 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.grip.SinglePositionCode(), c.code);
        EXPECT_EQ(c.grip.IsSingleNote(), c.code != 0);
    }
    EXPECT_EQ(GripPositionCode(0, -1), 1);
    // 255 counts as fret -1 here: 110 - 1 + 2 = 111.
    EXPECT_EQ(GripPositionCode(5, 255), 111);
    EXPECT_EQ(GripPositionCode(5, 20), 132);
    // x 3 2 0 1 0: codes 1, 27, 48, 68, 91, 112, string 0 lowest.
    const uint64_t key = GripWithFrets({-1, 3, 2, 0, 1, 0}).PositionKey();
    // One byte per string. The ull suffix is needed because shifts of 32 and 40 do not fit a
    // 32-bit integer.
    const uint64_t expected = 1ull | 27ull << 8 | 48ull << 16 | 68ull << 24 | 91ull << 32 | 112ull << 40;
    EXPECT_EQ(key, expected);
}

TEST(ChordGrip, LowestNoteAndFret)
{
    const ChordGrip c = GripWithFrets({-1, 3, 2, 0, 1, 0});
    EXPECT_EQ(c.LowestNote(Standard()), 48);
    EXPECT_EQ(c.LowestFret(), 0);
    EXPECT_EQ(GripWithFrets({-1, 5, 7, -1, -1, 3}).LowestFret(), 3);
    EXPECT_EQ(ChordGrip().LowestNote(Standard()), -1);
    EXPECT_EQ(ChordGrip().LowestFret(), -1);
    StringTuning drop = Standard();
    // The offset moves the whole tuning in semitones, so 48 becomes 46.
    drop.offset = -2;
    EXPECT_EQ(c.LowestNote(drop), 46);
}

TEST(ChordGrip, VarFormRoundTrip)
{
    const juce::var v = GripWithFrets({-1, 3, 2, 0, 1, 0}).ToVar();
    ASSERT_TRUE(v.isArray());
    // Six frets followed by the text. The name is not stored, which is why FromVar has to find "C"
    // again from the frets.
    ASSERT_EQ(v.size(), 7);
    const int expected[6] = {-1, 3, 2, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(v[i]), expected[i]);
    EXPECT_EQ(v[6].toString(), "");

    const ChordGrip back = ChordGrip::FromVar(v);
    EXPECT_TRUE(back.HasSameFrets(GripWithFrets({-1, 3, 2, 0, 1, 0})));
    EXPECT_STREQ(back.name, "C");
    EXPECT_TRUE(back.text.isEmpty());

    ChordGrip texted("C", GripWithFrets({-1, 3, 2, 0, 1, 0}).frets, "chorus");
    EXPECT_EQ(ChordGrip::FromVar(texted.ToVar()).text, "chorus");
    EXPECT_FALSE(ChordGrip::FromVar(juce::var()).IsPlayed());
}

TEST(ChordGrip, TextAndNoteList)
{
    struct Case
    {
        const char* text;
        bool has;
    };
    // Hyphens alone do not count as text, but a single space does.
    const Case cases[] = {{"", false}, {"---", false}, {"-", false}, {"-1-", true}, {"a", true}, {" ", true}};
    for (const Case& c : cases)
        EXPECT_EQ(ChordGrip(juce::String(c.text)).HasText(), c.has) << c.text;

    // String 1 comes twice and its first note, fret 3, is kept. String 6 lies outside the six
    // strings 0 to 5 and is ignored.
    TrackNoteList list;
    list.AddCopy(TrackNote(1, 3));
    list.AddCopy(TrackNote(1, 5));
    list.AddCopy(TrackNote(4, 0));
    list.AddCopy(TrackNote(6, 2));
    const ChordGrip g = ChordGrip::FromNoteList(&list);
    EXPECT_TRUE(g.HasSameFrets(GripWithFrets({-1, 3, -1, -1, 0, -1})));
    EXPECT_EQ(g.name, nullptr);
    EXPECT_FALSE(ChordGrip::FromNoteList(nullptr).IsPlayed());
    EXPECT_TRUE(g.HasOtherFrets(ChordGrip()));
}

TEST(ChordGrip, RevoiceNearTakesTheNearestGripOfTheSameNotes)
{
    ChordGrip c("C", GripWithFrets({-1, 3, 2, 0, 1, 0}).frets, "t");
    c.value = 3;
    // 8 7 5 5 5 x sounds the same five notes; a reference near it.
    const ChordGrip moved = ChordGrip::RevoiceNear(c, GripWithFrets({8, 7, 5, 5, 4, -1}));
    // The reference is 1 away from this grip but 17 from the open C. Its own fret 4 on string 4 is
    // not taken over, since that would change the notes.
    EXPECT_TRUE(moved.HasSameFrets(GripWithFrets({8, 7, 5, 5, 5, -1})));
    EXPECT_STREQ(moved.name, "C");
    EXPECT_EQ(moved.text, "t");
    EXPECT_EQ(moved.value, 3);
    EXPECT_TRUE(ChordGrip::RevoiceNear(c, c).HasSameFrets(c));
    // Silent strings are left out of the sum; their marker 255 would swamp it.
    EXPECT_EQ(GripFretSum(c), 6);
}
