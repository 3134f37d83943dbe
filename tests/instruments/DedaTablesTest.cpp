// The ".deda" record stream: records written here byte by byte go through
// DedaTables::Read and ReadDedaBlock.
#include "instruments/DedaTables.h"

#include "core/OndrelFrame.h"
#include "core/Sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Writes the high byte first. The casts keep the low eight bits, so 300 becomes 1 and 44.
void U16(Bytes& out, int v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A raw block: columns x frames, cell value(column, frame).
template <typename Value>
void RawBlock(Bytes& out, int columns, int frames, Value value)
{
    // The stream runs column by column, each with all its frames, whereas the tables in memory run
    // frame by frame. Cell values cross that change of order.
    out.push_back(static_cast<uint8_t>(columns));
    U16(out, frames);
    for (int c = 0; c < columns; ++c)
        for (int f = 0; f < frames; ++f)
            out.push_back(static_cast<uint8_t>(value(c, f)));
}

// The four bytes that open each record. No check is made here, so tests can write notes, banks and
// kinds that the reader must refuse.
void Header(Bytes& out, int note, int bank, int kind, int coding)
{
    out.insert(out.end(), {uint8_t(note), uint8_t(bank), uint8_t(kind), uint8_t(coding)});
}

// A kind-2 record (harmonic block, band block, one-column curve), raw.
void Kind2(Bytes& out, int note, int bank, int harmonicColumns, uint8_t fill)
{
    // Column 0 of the harmonic block stays zero while the other columns hold fill.
    Header(out, note, bank, 2, 0);
    RawBlock(out, harmonicColumns, 8, [&](int c, int) { return c == 0 ? 0 : fill; });
    RawBlock(out, 2, 8, [](int, int) { return 7; });
    out.push_back(1);
    U16(out, 3);
    // The mask turns -2 into 0xfffe, its 16-bit two's complement form, which the reader has to
    // take back as a signed value.
    for (int v : {-2, 300, 5})
        U16(out, v & 0xffff);
}

// The matrix is stored one frame after another, with kColumns cells in each.
uint8_t Cell(const uint8_t* m, int frame, int column)
{
    return m[frame * DedaTables::kColumns + column];
}

DedaTables& Read(DedaTables& tables, const Bytes& bytes)
{
    DedaTables::Read(tables, bytes.data(), bytes.size());
    return tables;
}
} // namespace

TEST(DedaTables, Kind2RecordFillsHarmonicBandsAndCurve)
{
    Bytes b;
    Kind2(b, 60, 1, 4, 200);
    DedaTables t;
    Read(t, b);
    const uint8_t* h = t.Harmonic(1, 60);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Cell(h, 0, 0), 0);
    EXPECT_EQ(Cell(h, 7, 3), 200);
    // Eight frames were written, so frame 8 is the first that must be zero.
    EXPECT_EQ(Cell(h, 8, 3), 0);
    EXPECT_EQ(Cell(t.Bands(1, 60), 5, 1), 7);
    // Only two band columns were written and the third stays zero: the filling of empty columns
    // applies to the harmonics, not to the bands.
    EXPECT_EQ(Cell(t.Bands(1, 60), 5, 2), 0);
    EXPECT_EQ(t.Curve(1, 60)[0], -2);
    EXPECT_EQ(t.Curve(1, 60)[1], 300);
    EXPECT_EQ(t.Curve(1, 60)[2], 5);
    EXPECT_EQ(t.Harmonic(0, 60), nullptr);
    EXPECT_EQ(t.CountNotes(1), 1);
}

TEST(DedaTables, BankFourGoesToBankOneAndTheLaterRecordWins)
{
    Bytes b;
    // 4 modulo 3 is 1, so the record belongs in bank 1.
    Kind2(b, 50, 4, 2, 111);
    DedaTables t;
    Read(t, b);
    ASSERT_NE(t.Harmonic(1, 50), nullptr);
    EXPECT_EQ(Cell(t.Harmonic(1, 50), 0, 1), 111);

    Bytes twice;
    // Six columns in the first record and two in the second: if the tables were merged, column 5
    // would still hold 120.
    Kind2(twice, 50, 0, 6, 120);
    Kind2(twice, 50, 0, 2, 90);
    Read(t, twice);
    const uint8_t* h = t.Harmonic(0, 50);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Cell(h, 0, 1), 90);
    // Column 5 was only in the first record: the second's fill copies column 1.
    EXPECT_EQ(Cell(h, 0, 5), 90);
    EXPECT_EQ(t.Harmonic(1, 50), nullptr); // Read starts from empty tables
}

TEST(DedaTables, EmptyHarmonicColumnsTakeTheColumnBelowInFramesUpTo599)
{
    // Note 40: 20000 / 82.4 Hz -> harmonics up to 127 are filled. Column 1
    // has data; column 2 has data only from frame 600 on; column 3 none.
    Bytes b;
    Header(b, 40, 0, 1, 0);
    // Column 1 runs from 1 to 251 and is never zero, so a copied cell cannot be mistaken for an
    // empty one. Frame 599, for instance, holds 599 % 251 + 1 = 98.
    RawBlock(b, 4, 1024, [](int c, int f) {
        if (c == 1)
            return f % 251 + 1;
        if (c == 2)
            return f >= 600 ? 33 : 0;
        return 0;
    });
    b.push_back(0); // the dropped i16 table: no columns
    U16(b, 0);
    DedaTables t;
    Read(t, b);
    const uint8_t* h = t.Harmonic(0, 40);
    ASSERT_NE(h, nullptr);
    for (int f : {0, 17, 599})
    {
        // Column 2 counts as empty here although it has data later, because only frames below 600
        // decide. Column 3 then copies the column just filled, and so on up to 127.
        EXPECT_EQ(Cell(h, f, 2), f % 251 + 1) << f;
        EXPECT_EQ(Cell(h, f, 3), f % 251 + 1) << f;
        EXPECT_EQ(Cell(h, f, 127), f % 251 + 1) << f;
    }
    EXPECT_EQ(Cell(h, 600, 2), 33); // frames from 600 keep their own
    EXPECT_EQ(Cell(h, 700, 3), 0);
    EXPECT_EQ(Cell(h, 0, 0), 0);

    // Note 127 (12.5 kHz) fills harmonic 1 only; a note above 20 kHz nothing.
    Bytes high;
    // 20000 / 12544 is about 1.6, so only harmonic 1 is within reach. It takes the 9 of column 0,
    // and harmonic 2 stays empty.
    Header(high, 127, 0, 1, 0);
    RawBlock(high, 3, 4, [](int c, int) { return c == 0 ? 9 : 0; });
    high.push_back(0);
    U16(high, 0);
    Read(t, high);
    EXPECT_EQ(Cell(t.Harmonic(0, 127), 0, 1), 9);
    EXPECT_EQ(Cell(t.Harmonic(0, 127), 0, 2), 0);
}

TEST(DedaTables, SparsePointsAreJoinedByStraightLines)
{
    Bytes b;
    // A sparse block gives columns, frames and the number of points, then a 16-bit position and
    // one value byte for each point.
    b.push_back(1);
    U16(b, 30);
    U16(b, 2); // two points
    U16(b, 10);
    b.push_back(100);
    U16(b, 20);
    b.push_back(200);
    DedaReader reader{b.data(), b.size(), 0};
    // Filled with a non-zero byte so that cells the block fails to clear would show.
    std::vector<uint8_t> m(DedaTables::kMatrixBytes, 0xee);
    ASSERT_TRUE(ReadDedaBlock(m.data(), reader, 1));
    // The reader must stop exactly after the last point, at 1 + 2 + 2 + 3 + 3 = 11 bytes, or the
    // next section would be read from the wrong place.
    EXPECT_EQ(reader.position, b.size());
    // Before the first point the line rises from zero at frame 0: 100 over 10 frames is 10 per
    // frame.
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(Cell(m.data(), f, 0), 10 * f) << f;
    EXPECT_EQ(Cell(m.data(), 10, 0), 100);
    for (int f = 10; f <= 20; ++f)
        EXPECT_EQ(Cell(m.data(), f, 0), 100 + 10 * (f - 10)) << f;
    // Nothing is drawn after the last point, even though the block declares 30 frames.
    for (int f = 21; f < 1024; ++f)
        ASSERT_EQ(Cell(m.data(), f, 0), 0) << f;
    EXPECT_EQ(Cell(m.data(), 5, 1), 0); // the block clears the whole matrix
}

TEST(DedaTables, BarkRowsFillTheColumnsOfTheirBands)
{
    Bytes b;
    // Kind 4 carries two plain sets of 26 rows by 1024 frames, harmonics and then bands, with no
    // block heads. The values name their row: row + 1 in the first set and 100 + row in the
    // second, so a cell tells which band it came from.
    Header(b, 69, 2, 4, 0);
    for (int row = 0; row < 26; ++row)
        for (int f = 0; f < 1024; ++f)
            b.push_back(static_cast<uint8_t>(row + 1));
    for (int row = 0; row < 26; ++row)
        for (int f = 0; f < 1024; ++f)
            b.push_back(static_cast<uint8_t>(100 + row));
    DedaTables t;
    Read(t, b);
    const uint8_t* h = t.Harmonic(2, 69);
    ASSERT_NE(h, nullptr);
    const float f0 = static_cast<float>(NoteToFrequency(69));
    for (int m : {1, 2, 5, 10, 20, 40})
    {
        // Harmonic m of note 69 lies at m * 440 Hz, and its column must hold the row of the band
        // that frequency falls in.
        const int z = HzToBark(m * f0);
        if (z > 25)
            break;
        EXPECT_EQ(Cell(h, 300, m), z + 1) << m;
        EXPECT_EQ(Cell(t.Bands(2, 69), 300, m), 100 + z) << m;
    }
    EXPECT_EQ(Cell(h, 0, 63), 26); // 27.7 kHz is still in band 25
    EXPECT_EQ(Cell(h, 0, 64), 0);  // 28.2 kHz is past it
}

TEST(DedaTables, RecordsThatBreakTheLimitsAreNotApplied)
{
    struct Case
    {
        const char* what;
        Bytes bad;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        // Notes go from 0 to 127, so this is the first number out of range. The check for note 61
        // says nothing about it; the count of notes does.
        Kind2(b, 128, 0, 2, 50);
        cases.push_back({"note 128", b});
    }
    {
        Bytes b;
        Header(b, 61, 0, 1, 0);
        // A frame has 128 cells, so a block of 129 columns would not fit the matrix.
        RawBlock(b, 129, 1, [](int, int) { return 5; });
        cases.push_back({"129 columns", b});
    }
    {
        Bytes b;
        Header(b, 61, 0, 1, 1);
        b.push_back(1);
        U16(b, 30);
        U16(b, 1);
        // Positions go from 0 to 1023, so this point lies one past the last frame.
        U16(b, 1024);
        b.push_back(50);
        cases.push_back({"position 1024", b});
    }
    {
        Bytes b;
        Kind2(b, 61, 0, 2, 50);
        // Removes the last byte of the curve, so the harmonics and bands are complete and only the
        // final value is cut short. The record must still not be applied in part.
        b.pop_back();
        cases.push_back({"field past the end", b});
    }
    for (const Case& c : cases)
    {
        Bytes stream;
        // A good record comes first: a bad one must neither store its own note nor undo what was
        // read before it.
        Kind2(stream, 48, 0, 2, 70);
        stream.insert(stream.end(), c.bad.begin(), c.bad.end());
        DedaTables t;
        Read(t, stream);
        EXPECT_NE(t.Harmonic(0, 48), nullptr) << c.what;
        EXPECT_EQ(t.Harmonic(0, 61), nullptr) << c.what;
        EXPECT_EQ(t.CountNotes(0), 1) << c.what;
    }
}

TEST(DedaTables, KindsZeroAndThreeDropTheirTablesAndKeepBands)
{
    Bytes b;
    // Kind 0 holds harmonics, a 16-bit table and then bands. The middle table is not kept but has
    // to be stepped over by its exact size, 2 * 2 values of two bytes, or the bands would be read
    // from the wrong bytes.
    Header(b, 45, 0, 0, 0);
    RawBlock(b, 2, 3, [](int c, int) { return c * 40; });
    b.push_back(2); // i16 table, dropped
    U16(b, 2);
    for (int i = 0; i < 4; ++i)
        U16(b, 1000);
    RawBlock(b, 1, 3, [](int, int) { return 66; });
    Header(b, 46, 0, 3, 0);
    RawBlock(b, 2, 3, [](int c, int) { return c * 50; });
    RawBlock(b, 3, 5, [](int, int) { return 1; }); // byte table, skipped
    RawBlock(b, 1, 3, [](int, int) { return 77; });
    Header(b, 47, 0, 9, 0); // unknown kind: no sections, a silent note
    DedaTables t;
    Read(t, b);
    EXPECT_EQ(Cell(t.Harmonic(0, 45), 2, 1), 40);
    EXPECT_EQ(Cell(t.Bands(0, 45), 2, 0), 66);
    // The dropped table held 1000 throughout, so a zero here shows that it did not end up as the
    // curve.
    EXPECT_EQ(t.Curve(0, 45)[0], 0);
    EXPECT_EQ(Cell(t.Harmonic(0, 46), 2, 1), 50);
    EXPECT_EQ(Cell(t.Bands(0, 46), 2, 0), 77);
    // A record of unknown kind still makes the note exist, so the lookup gives a table of zeros
    // instead of null.
    ASSERT_NE(t.Harmonic(0, 47), nullptr);
    EXPECT_EQ(Cell(t.Harmonic(0, 47), 0, 1), 0);
}
