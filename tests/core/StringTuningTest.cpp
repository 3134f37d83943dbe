#include "core/StringTuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>

namespace
{
NoteMask Mask(std::initializer_list<int> notes)
{
    NoteMask m = 0;
    for (int n : notes)
        m |= NoteMaskBit(n);
    return m;
}

StringTuning Standard()
{
    StringTuning t;
    t.SetStandard();
    return t;
}

Grip G(int s0, int s1, int s2, int s3, int s4, int s5)
{
    Grip g;
    const int f[6] = {s0, s1, s2, s3, s4, s5};
    for (int i = 0; i < 6; ++i)
        g.fret[i] = uint8_t(f[i] < 0 ? 255 : f[i]);
    return g;
}

std::vector<Grip> Grips(const StringTuning& t, std::initializer_list<uint8_t> notes)
{
    std::vector<uint8_t> n(notes);
    std::vector<Grip> out;
    FindGrips(t, n.data(), int32_t(n.size()), out);
    return out;
}
} // namespace

TEST(NoteMask, BitsAndQueries)
{
    EXPECT_EQ(NoteMaskBit(28), 1u);
    EXPECT_EQ(NoteMaskBit(91), NoteMask(1) << 63);
    EXPECT_EQ(NoteMaskBit(27), 0u);
    EXPECT_EQ(NoteMaskBit(92), 0u);
    const NoteMask m = Mask({40, 45, 64});
    EXPECT_TRUE(NoteMaskHas(m, 45));
    EXPECT_FALSE(NoteMaskHas(m, 46));
    EXPECT_EQ(NoteMaskCount(m), 3);
    EXPECT_EQ(NoteMaskLowestNote(m), 40);
    EXPECT_EQ(NoteMaskHighestNote(m), 64);
    EXPECT_EQ(NoteMaskLowestNote(NoteMaskWithoutLowest(m)), 45);
    EXPECT_EQ(NoteMaskLowestNote(0), -1);
    EXPECT_EQ(NoteMaskHighestNote(0), -1);
    EXPECT_EQ(m << 1, Mask({41, 46, 65})); // a semitone up
}

TEST(StringTuning, StandardAndQueries)
{
    StringTuning t = Standard();
    EXPECT_EQ(t.stringCount, 6);
    const uint8_t expected[7] = {40, 45, 50, 55, 59, 64, 69};
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(t.openNote[s], expected[s]);
    EXPECT_EQ(t.offset, 0);
    EXPECT_EQ(t.spare, 0);
    EXPECT_EQ(t.NoteAt(1, 7), 52);
    EXPECT_EQ(t.FretOf(1, 52), 7);
    EXPECT_EQ(t.FretOf(1, 40), -5);
    EXPECT_EQ(t.LowestNote(), 40);

    t.offset = -2;
    EXPECT_EQ(t.LowestNote(), 38);
    EXPECT_EQ(t.OpenNote(5), 62);
    EXPECT_EQ(t.NoteAt(0, 3), 41);
    EXPECT_EQ(t.FretOf(0, 41), 3);

    t.openNote[0] = 1;
    t.offset = -3;
    EXPECT_EQ(t.OpenNote(0), 254); // byte arithmetic
    EXPECT_EQ(t.NoteAt(0, 2), 0);

    StringTuning none;
    EXPECT_EQ(none.LowestNote(), 255);
}

TEST(StringTuning, NoteAtPositionReadsStringAndFret)
{
    struct Position
    {
        uint8_t string;
        uint8_t fret;
    };
    StringTuning t = Standard();
    EXPECT_EQ(t.NoteAtPosition(Position{1, 7}), 52);
    EXPECT_EQ(t.NoteAtPosition(Position{5, 0}), 64);
    t.offset = -2;
    EXPECT_EQ(t.NoteAtPosition(Position{0, 3}), 41);
    t.offset = 10;
    EXPECT_EQ(t.NoteAtPosition(Position{6, 200}), uint8_t(69 + 10 + 200)); // byte arithmetic
}

TEST(StringTuning, Playability)
{
    const StringTuning t = Standard();
    struct Case
    {
        std::initializer_list<int> notes;
        bool playable;
    };
    const Case cases[] = {
        {{}, true},
        {{40}, true},
        {{39}, false},
        {{41, 42}, false}, // both below the A string
        {{41, 47}, true},
        {{41, 46, 48}, false}, // the upper two below the D string
        {{41, 46, 50}, true},
        {{40, 45, 50, 55, 59, 64}, true},          // six open strings
        {{40, 45, 50, 55, 59, 64, 69}, true},      // seven notes, 69 the only fretted one
        {{40, 45, 50, 55, 59, 64, 69, 70}, false}, // eight never
        {{41, 46, 51, 56, 60, 65, 70}, false},     // seven fretted notes
        {{47, 75}, true},                          // span 28 = 24 + 4
        {{47, 76}, false},                         // span 29
        {{45, 47, 76}, false},                     // 45 is open; 47..76 still too wide
    };
    for (const Case& c : cases)
    {
        NoteMask m = 0;
        for (int n : c.notes)
            m |= NoteMaskBit(n);
        EXPECT_EQ(t.IsPlayable(m), c.playable) << ::testing::PrintToString(std::vector<int>(c.notes));
    }

    // The open-string span uses the offset; the open-string tests do not.
    StringTuning dropped = t;
    dropped.offset = -2;
    EXPECT_TRUE(dropped.IsPlayable(Mask({40})));
    EXPECT_FALSE(dropped.IsPlayable(Mask({39})));

    StringTuning none;
    EXPECT_TRUE(none.IsPlayable(Mask({60, 65}))); // span 5 allowed without strings
    EXPECT_FALSE(none.IsPlayable(Mask({60, 66})));
}

TEST(StringTuning, FindGrips)
{
    const StringTuning t = Standard();
    std::vector<Grip> a = Grips(t, {45});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], G(-1, 0, -1, -1, -1, -1)); // open A, score 0
    EXPECT_EQ(a[1], G(5, -1, -1, -1, -1, -1)); // fifth fret on the low E

    EXPECT_TRUE(Grips(t, {40, 45, 50, 55, 59, 64, 69}).empty()); // seven notes
    EXPECT_TRUE(Grips(t, {39}).empty());                         // below every string
    std::vector<Grip> empty = Grips(t, {});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], G(-1, -1, -1, -1, -1, -1));

    // C major shape: C3 E3 G3 C4 E4 (48 52 55 60 64).
    std::vector<Grip> c = Grips(t, {48, 52, 55, 60, 64});
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0], G(-1, 3, 2, 0, 1, 0));
    for (const Grip& g : c)
    {
        int lo = 99, hi = -1;
        for (uint8_t f : g.fret)
            if (f != 255 && f != 0)
            {
                lo = std::min<int>(lo, f);
                hi = std::max<int>(hi, f);
            }
        EXPECT_TRUE(hi < 0 || hi - lo <= 4);
    }

    // Reach penalty: 40 open plus 64 at fret 12+ on a high string scores the
    // distance between the highest fret and the open string on top.
    std::vector<Grip> wide = Grips(t, {40, 76});
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide[0], G(0, -1, -1, -1, -1, 12)); // 12 + reach 12 = 24
    EXPECT_EQ(wide[1], G(0, -1, -1, -1, 17, -1)); // 17 + 17 = 34

    // The whole list for D3 + G3: score order, equal scores (20) in search
    // order (the last note placed first, strings tried upwards), grips whose
    // fretted strings lie 5 or more frets apart left out.
    const std::vector<Grip> expected = {G(-1, -1, 0, 0, -1, -1),   G(-1, 5, -1, 0, -1, -1),  G(-1, 5, 5, -1, -1, -1),
                                        G(10, 10, -1, -1, -1, -1), G(-1, 10, 0, -1, -1, -1), G(10, -1, -1, 0, -1, -1),
                                        G(15, -1, 0, -1, -1, -1)};
    EXPECT_EQ(Grips(t, {50, 55}), expected);

    // Offset shifts every string.
    StringTuning down = t;
    down.offset = -2;
    std::vector<Grip> d = Grips(down, {43});
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0], G(-1, 0, -1, -1, -1, -1));
}

void PrintTo(const Grip& g, std::ostream* os)
{
    *os << "(";
    for (int i = 0; i < 6; ++i)
        *os << (i ? "," : "") << (g.fret[i] == 255 ? -1 : int(g.fret[i]));
    *os << ")";
}
