/*
 * Checks the bytes that DrawList writes for its commands and the two flags, changed and
 * placeholder, that go with them. A typical test fills a list, then compares the raw bytes through
 * BytesOf or reads them back through Decode, which hands them to the separate decoder in
 * DrawDecoder.h. ClearFlags puts the flags into a known state first, so that a difference
 * afterwards comes from the writer under test. Other tests cover the reading side: ContainsText
 * and DrawCommandLength walk the same bytes and must stop at a command that is unknown, cut off or
 * has impossible sizes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/DrawList.h"
#include "DrawDecoder.h"

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const DrawList& l)
{
    return Bytes(l.buffer.data, l.buffer.data + l.buffer.size);
}

Bytes BytesOf(const ByteBuffer& b)
{
    return Bytes(b.data, b.data + b.size);
}

drawdecoder::Result Decode(const DrawList& l)
{
    return drawdecoder::Decode(l.buffer.data, size_t(l.buffer.size));
}

// A list as a fresh texture layer is before painting: flags cleared so
// that every writer's own effect on them shows.
void ClearFlags(DrawList& l)
{
    // The values a new list starts with. Drawing sets changed to 1, and many writers set
    // placeholder to 0.
    l.changed = 0;
    l.placeholder = 3;
}

CanvasColor Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    CanvasColor c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}
}

TEST(DrawList, StartsEmptyAsPlaceholder)
{
    DrawList l;
    EXPECT_EQ(l.Size(), 0);
    EXPECT_EQ(l.changed, 0);
    EXPECT_EQ(l.placeholder, 3);
    EXPECT_EQ(l.buffer.capacity, 64);
}

TEST(DrawList, SetColourWritesBlueGreenRedAlpha)
{
    DrawList a;
    a.SetColour(0xf0000000u);
    EXPECT_EQ(BytesOf(a), (Bytes{0x05, 0x00, 0x00, 0x00, 0xF0}));

    DrawList b;
    // Four different values, so that a swapped pair of channels would show: red 0x11 has to come
    // third after the code, blue 0x33 first.
    b.SetColour(Rgba(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(BytesOf(b), (Bytes{0x05, 0x33, 0x22, 0x11, 0x80}));

    // A number given to the writer reads 0xAARRGGBB: the same colour as above.
    DrawList c;
    c.SetColour(0x80112233u);
    EXPECT_EQ(BytesOf(c), BytesOf(b));

    // SetColour alone touches neither flag.
    DrawList d;
    d.changed = 0;
    // 2 is neither the starting 3 nor the 0 that many writers leave, so a write of either value
    // would be noticed.
    d.placeholder = 2;
    d.SetColour(0xff000000u);
    EXPECT_EQ(d.changed, 0);
    EXPECT_EQ(d.placeholder, 2);
}

TEST(DrawList, RectIsCodeThenFiveLittleEndianFloats)
{
    DrawList l;
    // Binary fractions are exact as floats, which makes the bytes easy to check: 0.25 is
    // 0x3E800000, written 00 00 80 3E.
    l.Rect(0.25f, 0.5f, 0.125f, 0.375f, 0.75f);
    EXPECT_EQ(BytesOf(l), (Bytes{0x0B, 0x00, 0x00, 0x80, 0x3E, // 0.25
                                 0x00, 0x00, 0x00, 0x3F,       // 0.5
                                 0x00, 0x00, 0x00, 0x3E,       // 0.125
                                 0x00, 0x00, 0xC0, 0x3E,       // 0.375
                                 0x00, 0x00, 0x40, 0x3F}));    // 0.75
}

TEST(DrawList, LevelRectIsCutAtTheUnitSquareButKeepsItsLevel)
{
    DrawList l;
    ClearFlags(l);
    l.LevelRect(0.75f, 0.5f, 0.5f, 0.75f, 1.5f);
    const auto r = Decode(l);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_EQ(r.commands[0].code, 123);
    // The width is cut to 1 - 0.75 = 0.25 and the height to 1 - 0.5 = 0.5, while the level of 1.5
    // passes through unlimited.
    EXPECT_EQ(r.commands[0].f, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.5f, 1.5f}));
    EXPECT_EQ(l.changed, 1);
    EXPECT_EQ(l.placeholder, 3);

    DrawList e;
    e.LevelEllipse(0.5f, 0.9f, 0.8f, 0.05f, 0.5f);
    const auto re = Decode(e);
    ASSERT_TRUE(re.ok);
    // Just the width is cut, from 0.8 to 0.5: the height ends at 0.9 + 0.05 = 0.95, inside the
    // square.
    EXPECT_EQ(re.commands[0].f, (std::vector<float>{0.5f, 0.9f, 0.5f, 0.05f, 0.5f}));

    // The pillow is not cut.
    DrawList p;
    p.LevelPillow(0.75f, 0.5f, 0.5f, 0.75f, 0.2f);
    EXPECT_EQ(Decode(p).commands[0].f, (std::vector<float>{0.75f, 0.5f, 0.5f, 0.75f, 0.2f}));
}

TEST(DrawList, TextWritesLowByteOfLinesAndFontThenNulTerminatedUtf8)
{
    DrawList l;
    l.Text("G\xE2\x99\xAF", 0.0f, 0.0f, 1.0f, 1.0f, 300, 255); // "G♯"
    const Bytes b = BytesOf(l);
    // 20 bytes are fixed: the code, four floats, lines, font and the closing NUL. The text adds
    // four, one for G and three for the sharp sign in UTF-8.
    ASSERT_EQ(b.size(), 20u + 4u);
    EXPECT_EQ(b[0], 0x0F);
    // 300 is 0x12C, and just 0x2C fits the byte.
    EXPECT_EQ(b[17], 0x2C); // lines 300 -> low byte
    EXPECT_EQ(b[18], 0xFF); // font 255
    EXPECT_EQ(Bytes(b.begin() + 19, b.end()), (Bytes{'G', 0xE2, 0x99, 0xAF, 0x00}));

    DrawList none;
    ClearFlags(none);
    none.Text(nullptr, 0, 0, 1, 1, 1, 0);
    // ColourText puts a colour command before its text, so it has to test for null before writing
    // either; a stray colour would make the size 5.
    none.ColourText(nullptr, 0, 0, 1, 1, ColorGrey(1.0f));
    EXPECT_EQ(none.Size(), 0);
    EXPECT_EQ(none.changed, 0);
}

TEST(DrawList, BarsNeedTwoValues)
{
    const float values[3] = {0.5f, -1.0f, 1.0f};
    DrawList one;
    ClearFlags(one);
    // A single value is refused as a whole: no bytes are written and both flags keep their state.
    // The decoder likewise rejects a Bars count below 2.
    one.Bars(0, 0, 1, 1, 0.02f, values, 1);
    EXPECT_EQ(one.Size(), 0);
    EXPECT_EQ(one.changed, 0);
    EXPECT_EQ(one.placeholder, 3);

    DrawList three;
    three.Bars(0.1f, 0.2f, 0.3f, 0.4f, 0.02f, values, 3);
    // 25 bytes come before the values: the code, five floats and a four-byte count. Each value
    // adds four.
    EXPECT_EQ(three.Size(), 25 + 4 * 3);
    const auto r = Decode(three);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.commands[0].i, (std::vector<int32_t>{3}));
    EXPECT_EQ(r.commands[0].f, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.02f, 0.5f, -1.0f, 1.0f}));
}

TEST(DrawList, FlagsFollowTheCommandTable)
{
    struct Case
    {
        const char* name;
        // std::function lets one table hold both plain lambdas and those that capture values,
        // pixel or g.
        std::function<void(DrawList&)> write;
        uint8_t changed;
        int32_t placeholder;
    };
    const float values[2] = {0, 1};
    const uint8_t pixel[4] = {1, 2, 3, 4};
    GradientSpec g;
    // The last two columns are the flags expected after one call. Setting a colour or gradient
    // draws nothing, so changed stays 0. A placeholder of 3 survives those two, a Rect with zero
    // or negative thickness, and LevelRect; the other rows clear it to 0.
    const std::vector<Case> cases = {
        {"SetColour", [](DrawList& l) { l.SetColour(0xff102030u); }, 0, 3},
        {"SetGradient", [&](DrawList& l) { l.SetGradient(g); }, 0, 3},
        {"filled Rect", [](DrawList& l) { l.Rect(0, 0, 1, 1, 0); }, 1, 3},
        {"negative Rect", [](DrawList& l) { l.Rect(0, 0, 1, 1, -1); }, 1, 3},
        {"outlined Rect", [](DrawList& l) { l.Rect(0, 0, 1, 1, 0.01f); }, 1, 0},
        {"Ellipse", [](DrawList& l) { l.Ellipse(0, 0, 1, 1, 0); }, 1, 0},
        {"Line", [](DrawList& l) { l.Line(0, 0, 1, 1, 0.1f); }, 1, 0},
        {"RoundedRect", [](DrawList& l) { l.RoundedRect(0, 0, 1, 1, 0.1f, 0); }, 1, 0},
        {"Text", [](DrawList& l) { l.Text("a", 0, 0, 1, 1, 1, 0); }, 1, 0},
        {"SvgPath", [](DrawList& l) { l.SvgPath("M0 0L1 1Z", 0, 0, 1, 1); }, 1, 0},
        {"Bars", [&](DrawList& l) { l.Bars(0, 0, 1, 1, 0.02f, values, 2); }, 1, 0},
        {"PieSegment", [](DrawList& l) { l.PieSegment(0, 0, 1, 1, 0, 1, 0.5f); }, 1, 0},
        {"Polyline",
         [](DrawList& l) {
             l.Polyline({{0, 0}}, 1, ColorGrey(0));
         },
         1, 0},
        {"PixelGrid", [&](DrawList& l) { l.PixelGrid(pixel, 4, 1, 1); }, 1, 0},
        {"LevelDisc", [](DrawList& l) { l.LevelDisc(0.1f, 0.2f, 0.3f); }, 1, 0},
        {"LevelRibs", [](DrawList& l) { l.LevelRibs(40, 66, 0.1f, 0.9f); }, 1, 0},
        {"StripRamp", [](DrawList& l) { l.StripRamp(0, 0, 1, 1, 0.5f, 0.2f, 0, 1); }, 1, 0},
        {"Hatch", [](DrawList& l) { l.Hatch(0, 0, 1, 1, 0.5f, 0.85f); }, 1, 0},
        {"NestedRamp", [](DrawList& l) { l.NestedRamp(0, 0, 1, 1, 0.2f, 0, 1); }, 1, 0},
        {"LevelArcShaded", [](DrawList& l) { l.LevelArcShaded(0.5f, 0.5f, 0.3f, 0.4f, 0); }, 1, 0},
        {"LevelRect", [](DrawList& l) { l.LevelRect(0, 0, 1, 1, 1); }, 1, 3},
        {"LevelEllipse", [](DrawList& l) { l.LevelEllipse(0, 0, 1, 1, 1); }, 1, 0},
        {"LevelPillow", [](DrawList& l) { l.LevelPillow(0, 0, 1, 1, 1); }, 1, 0},
    };
    for (const auto& c : cases)
    {
        // A new list for each row keeps the flags and bytes of one writer out of the next check.
        DrawList l;
        ClearFlags(l);
        c.write(l);
        EXPECT_EQ(l.changed, c.changed) << c.name;
        EXPECT_EQ(l.placeholder, c.placeholder) << c.name;
        const auto r = Decode(l);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
    }
}

TEST(DrawList, FilledRectKeepsAResetLayerAPlaceholder)
{
    DrawList l;
    l.Reset();
    l.ColourRect(0, 0, 1, 1, 0, ColorGrey(0.5f));
    EXPECT_EQ(l.placeholder, 3);
    EXPECT_EQ(l.changed, 1);
    // A thickness above zero makes this an outline, and that ends the placeholder state that the
    // fill above left alone.
    l.Rect(0, 0, 1, 1, 0.01f);
    EXPECT_EQ(l.placeholder, 0);
}

TEST(DrawList, PolylineCountIsClampedAndExactlyThatManyPointsFollow)
{
    // More points than the 16-bit count can hold. The writer must limit the count to 65535 and
    // also stop after that many points, or the rest would be read as commands.
    std::vector<std::pair<float, float>> points(70000);
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = {float(k), -float(k)};
    DrawList l;
    l.Polyline(points, 2.5f, Rgba(1, 2, 3, 4));
    // Five bytes of colour command, seven of Polyline head (code, count, width) and eight per
    // point. Cutting 70000 to 16 bits would have left 4464 points.
    ASSERT_EQ(l.Size(), 5 + 7 + 8 * 65535);
    const Bytes b = BytesOf(l);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{5, 3, 2, 1, 4, 30, 0xFF, 0xFF}));
    const auto r = Decode(l);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.commands.size(), 2u);
    const auto& poly = r.commands[1];
    EXPECT_EQ(poly.i[0], 65535);
    EXPECT_EQ(poly.f[0], 2.5f);
    ASSERT_EQ(poly.points.size(), 2u * 65535);
    EXPECT_EQ(poly.points[0], 0.0f);
    // The last point kept has index 65534; its coordinates are whole numbers below 2^24, which a
    // float holds exactly.
    EXPECT_EQ(poly.points[2 * 65534], 65534.0f);
    EXPECT_EQ(poly.points[2 * 65534 + 1], -65534.0f);

    DrawList empty;
    empty.Polyline({}, 1.0f, Rgba(9, 9, 9, 9));
    // An empty polyline still writes its colour and its head, with a count of 0 and the width 1.0
    // (00 00 80 3F).
    EXPECT_EQ(BytesOf(empty), (Bytes{5, 9, 9, 9, 9, 30, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(DrawList, FillTriangleClosesThePath)
{
    DrawList l;
    l.FillTriangle(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, Rgba(10, 20, 30, 255));
    const auto r = Decode(l);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_EQ(r.commands[0].colours[0], (std::array<uint8_t, 4>{10, 20, 30, 255}));
    // Three corners give four points, because the first is repeated at the end. The triangle is a
    // Polyline of width 0.
    EXPECT_EQ(r.commands[1].i[0], 4);
    EXPECT_EQ(r.commands[1].f[0], 0.0f);
    EXPECT_EQ(r.commands[1].points, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.1f, 0.2f}));
}

TEST(DrawList, ThreeStopGradientIs34Bytes)
{
    GradientSpec g;
    g.stops = 3;
    g.x1 = 0.5f;
    g.y1 = 0.0f;
    g.x2 = 0.5f;
    g.y2 = 1.0f;
    g.radial = 1;
    g.colours[0] = Rgba(0xaa, 0xbb, 0xcc, 0xff);
    g.colours[1] = Rgba(1, 2, 3, 4);
    g.colours[2] = Rgba(5, 6, 7, 8);
    g.positions[0] = 0;
    g.positions[1] = 15;
    g.positions[2] = 100;
    DrawList l;
    l.SetGradient(g);
    const Bytes b = BytesOf(l);
    // 19 bytes of head (code, count, four floats, radial) plus 3 x 5 for the stops.
    ASSERT_EQ(b.size(), 34u);
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[18], 1); // radial
    // Each stop is its position followed by blue, green, red and alpha, so the first one reads 0,
    // cc, bb, aa, ff.
    EXPECT_EQ(Bytes(b.begin() + 19, b.end()), (Bytes{0, 0xcc, 0xbb, 0xaa, 0xff, 15, 3, 2, 1, 4, 100, 7, 6, 5, 8}));

    g.stops = 1;
    DrawList one;
    one.SetGradient(g);
    EXPECT_EQ(one.Size(), 24);

    // The record holds three stops: a larger count never reads past them.
    g.stops = 9;
    DrawList many;
    many.SetGradient(g);
    EXPECT_EQ(many.Size(), 34);
    // The count byte is limited along with the data. If it still said 9, a reader would take the
    // following commands for six more stops.
    EXPECT_EQ(BytesOf(many)[1], 3);
}

TEST(DrawList, PixelGridCopiesRowsByStride)
{
    // Two rows of two pixels in a source whose rows are 12 bytes apart.
    const uint8_t image[24] = {1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99};
    DrawList l;
    // Each row takes 2 x 4 = 8 bytes and then skips to the next multiple of 12. The 99s are the
    // padding in between and must not reach the list.
    l.PixelGrid(image, 12, 2, 2);
    const auto r = Decode(l);
    ASSERT_TRUE(r.ok) << r.error;
    // Nine bytes for the code and two 32-bit counts, then 2 x 2 x 4 bytes of pixels.
    ASSERT_EQ(l.Size(), 9 + 16);
    EXPECT_EQ(r.commands[0].i, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(r.commands[0].b, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(DrawList, RegionHeaderClampsSixteenBitBigEndianFields)
{
    ByteBuffer b;
    // One field is in range, two are too large and one is negative. 0x10005 has to become 0xFFFF;
    // keeping its low 16 bits would give 5.
    b.WriteRegionHeader(0x1234, 0x10005, -5, 70000);
    EXPECT_EQ(BytesOf(b), (Bytes{0x01, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
}

TEST(DrawList, ContainsTextWalksEveryCommandKind)
{
    // Letters and zeros inside pixel data, which the walk must step over by length and not take
    // for text or its end.
    const uint8_t pixels[8] = {0, 'a', 'b', 0, 'c', 0, 0, 0};
    DrawList l;
    EXPECT_FALSE(l.ContainsText("label"));
    l.SvgPath("label", 0, 0, 1, 1); // a path with the same text is no Text command
    l.Polyline({{0.1f, 0.2f}, {0.3f, 0.4f}}, 1, ColorGrey(0.1f));
    l.PixelGrid(pixels, 8, 2, 1);
    GradientSpec g;
    g.stops = 2;
    l.SetGradient(g);
    const float values[2] = {0.f, 1.f};
    l.Bars(0, 0, 1, 1, 0.02f, values, 2);
    EXPECT_FALSE(l.ContainsText("label"));
    l.Text("label", 0, 0, 1, 1, 1, 0);
    // The Text is the last command, so finding it shows that the walk got the length of every
    // command before it right.
    EXPECT_TRUE(l.ContainsText("label"));
    // The whole string has to match: neither a shorter nor a longer one counts, and null finds
    // nothing.
    EXPECT_FALSE(l.ContainsText("labe"));
    EXPECT_FALSE(l.ContainsText("label2"));
    EXPECT_FALSE(l.ContainsText(nullptr));

    DrawList empty;
    empty.Text("", 0, 0, 1, 1, 1, 0);
    EXPECT_TRUE(empty.ContainsText(""));
}

TEST(DrawList, ContainsTextStopsAtUnknownOrCutOffBytes)
{
    DrawList l;
    l.Text("a", 0, 0, 1, 1, 1, 0);
    l.buffer.WriteByte(200); // not a command
    l.Text("b", 0, 0, 1, 1, 1, 0);
    EXPECT_TRUE(l.ContainsText("a"));
    // The second Text is intact but lies behind a byte with no known length, so there is no way to
    // tell where the next command begins.
    EXPECT_FALSE(l.ContainsText("b"));

    // A Text command whose bytes end before its NUL.
    DrawList cut;
    cut.Text("abc", 0, 0, 1, 1, 1, 0);
    // Takes off just the NUL. The letters are all still there, but the command is incomplete and
    // must not match.
    cut.buffer.size -= 1;
    EXPECT_FALSE(cut.ContainsText("abc"));
}

TEST(DrawList, PixelGridWithForgedSizesStopsTheReader)
{
    // PixelGrid headers whose columns x rows x 4 is negative or overflows;
    // each is followed by a Text command the reader must never reach.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"negative words, product overflows", {0x2b, 0x14, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x8e}},
        {"minus one by minus one", {0x2b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4}},
        {"largest words", {0x2b, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f}},
    };
    // The cases fail in different ways. -1 x -1 x 4 is 4, and four bytes do follow, so testing the
    // product alone would accept it; each count has to be tested for its sign. The largest words
    // give (2^31 - 1)^2 x 4, beyond a signed 64-bit integer.
    for (const auto& c : cases)
    {
        DrawList l;
        l.buffer.WriteBytes(c.bytes.data(), int32_t(c.bytes.size()));
        l.Text("x", 0, 0, 1, 1, 1, 0);
        // A length of 0 reports a command that can't be measured, and the walk in ContainsText
        // must end there instead of trying the same offset again.
        EXPECT_EQ(DrawCommandLength(l.buffer.data, l.buffer.size, 0), 0) << c.name;
        EXPECT_FALSE(l.ContainsText("x")) << c.name;
    }

    // An empty grid (no columns) is a valid 9-byte command.
    DrawList empty;
    const uint8_t pixel[4] = {};
    // 0 x 2147483647 x 4 is 0 bytes of pixels, so the large row count does no harm: the code and
    // the two counts are written, and the walk goes on to the Text.
    empty.PixelGrid(pixel, 4, 0, 0x7fffffff);
    empty.Text("x", 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(DrawCommandLength(empty.buffer.data, empty.buffer.size, 0), 9);
    EXPECT_TRUE(empty.ContainsText("x"));
}

TEST(DrawList, PixelGridTooLargeForTheListWritesNothing)
{
    // columns x 4 overflows 32 bits, or the command would pass 2 GB.
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct
    {
        int32_t columns, rows;
    } cases[] = {{0x40000001, 1}, {0x20000000, 1}};
    // 0x40000001 x 4 cut to 32 bits is 4, which looks like an ordinary one-pixel row; 0x20000000 x
    // 4 is 2^31, one more than a 32-bit size can hold. The source has just eight bytes, so the
    // sizes must be refused before anything is copied.
    for (const auto& c : cases)
    {
        DrawList l;
        ClearFlags(l);
        l.PixelGrid(pixels, 4, c.columns, c.rows);
        EXPECT_EQ(l.Size(), 0) << c.columns << " x " << c.rows;
        EXPECT_EQ(l.changed, 0);
    }
}

TEST(DrawList, ResetKeepsCapacityAndMarksAPlaceholder)
{
    DrawList l;
    // 20 lines of 21 bytes make 420, well past the first 64, so Reset has a grown block to keep.
    for (int k = 0; k < 20; ++k)
        l.Line(0, 0, 1, 1, 0.1f);
    const int32_t capacity = l.buffer.capacity;
    // Cleared because the lines have set it; the 1 expected below can then come from Reset alone.
    l.changed = 0;
    l.Reset();
    EXPECT_EQ(l.Size(), 0);
    EXPECT_EQ(l.buffer.capacity, capacity);
    EXPECT_EQ(l.changed, 1);
    EXPECT_EQ(l.placeholder, 3);
}

TEST(DrawList, EveryWriterReadsBackThroughTheTableDecoder)
{
    const float values[4] = {-1.0f, 0.0f, 0.5f, 1.0f};
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GradientSpec g;
    g.stops = 2;
    g.x1 = 0.1f;
    g.y1 = 0.2f;
    g.x2 = 0.3f;
    g.y2 = 0.4f;
    g.colours[0] = Rgba(1, 2, 3, 4);
    g.colours[1] = Rgba(5, 6, 7, 8);
    g.positions[1] = 100;

    // The order of these calls fixes the indices used further down. Polyline, FillTriangle and the
    // Colour writers at the end produce two commands each, a colour and a shape, so 29 calls give
    // 36 commands.
    DrawList l;
    l.SetColour(0xffff0000u);
    l.SetColour(Rgba(1, 2, 3, 4));
    l.SetGradient(g);
    l.Rect(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    l.Ellipse(-1.0f, 0.2f, 0.0f, 0.4f, 0.0f);
    l.Line(0.1f, 0.2f, 0.3f, 0.4f, 0.05f);
    l.RoundedRect(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f);
    l.Text("two words", 0.1f, 0.2f, 0.3f, 0.4f, 2, 1);
    l.SvgPath("M0 0L10 0L5 8Z", 0.1f, 0.2f, 0.3f, -0.4f);
    l.Bars(0.1f, 0.2f, 0.3f, 0.4f, 0.02f, values, 4);
    l.PieSegment(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f);
    l.Polyline({{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}, 1.5f, Rgba(9, 8, 7, 6));
    l.FillTriangle(0, 0, 1, 0, 0, 1, Rgba(1, 1, 1, 1));
    l.PixelGrid(pixels, 8, 2, 1);
    l.LevelDisc(0.25f, 0.5f, 0.75f);
    l.LevelRibs(40, 66, 0.2f, 0.8f);
    l.StripRamp(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
    l.StripRampAlt(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.65f, 0.7f, 0.8f);
    l.Hatch(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.85f);
    l.NestedRamp(0.1f, 0.2f, 0.3f, 0.4f, -0.2f, 0.0f, 1.0f);
    l.LevelArcShaded(0.5f, 0.5f, 0.3f, 0.4f, 4);
    l.LevelRect(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    l.LevelEllipse(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    l.LevelPillow(0.1f, 0.2f, 0.3f, 0.4f, 0.15f);
    l.ColourRect(0.1f, 0.2f, 0.3f, 0.4f, 0.0f, Rgba(1, 2, 3, 4));
    l.ColourRoundedRect(0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.0f, Rgba(1, 2, 3, 4));
    l.ColourEllipse(0.1f, 0.2f, 0.3f, 0.4f, 0.0f, Rgba(1, 2, 3, 4));
    l.ColourLine(0.1f, 0.2f, 0.3f, 0.4f, 0.1f, Rgba(1, 2, 3, 4));
    l.ColourText("x", 0.1f, 0.2f, 0.3f, 0.4f, Rgba(1, 2, 3, 4));

    const auto r = Decode(l);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<int> codes;
    for (const auto& c : r.commands)
        codes.push_back(c.code);
    // Code 116 appears twice because StripRamp and StripRampAlt share one command; each 5 after
    // the first two is the colour that belongs to the shape behind it.
    EXPECT_EQ(codes, (std::vector<int>{5,   5,   6,   11,  14,  13,  16,  15, 17, 18, 19, 5, 30, 5, 30, 43, 76, 77, 116,
                                       116, 117, 118, 122, 123, 124, 125, 5,  11, 5,  16, 5, 14, 5, 13, 5,  15}));

    const auto& c = r.commands;
    EXPECT_EQ(c[0].colours[0], (std::array<uint8_t, 4>{0xff, 0, 0, 0xff}));
    EXPECT_EQ(c[2].i[0], 2);
    EXPECT_EQ(c[2].f, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    // The radial byte comes first, then the two stop positions; radial and the first position were
    // left at their defaults.
    EXPECT_EQ(c[2].b, (Bytes{0, 0, 100}));
    EXPECT_EQ(c[4].f, (std::vector<float>{-1.0f, 0.2f, 0.0f, 0.4f, 0.0f}));
    EXPECT_EQ(c[7].text, "two words");
    EXPECT_EQ(c[7].b, (Bytes{2, 1}));
    EXPECT_EQ(c[8].text, "M0 0L10 0L5 8Z");
    EXPECT_EQ(c[8].f[3], -0.4f);
    EXPECT_EQ(c[9].i[0], 4);
    EXPECT_EQ(c[10].f, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(c[12].points, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(c[16].f, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(c[17].i, (std::vector<int32_t>{40, 66}));
    // StripRamp takes eight values but the command has nine: its sixth, 0.6, is written twice.
    // StripRampAlt sets the two apart, 0.6 and 0.65.
    EXPECT_EQ(c[18].f, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(c[19].f, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.65f, 0.7f, 0.8f}));
    EXPECT_EQ(c[22].b, (Bytes{4}));
    EXPECT_EQ(c[35].text, "x");
    // ColourText takes no lines or font argument and writes 1 and 0 for them.
    EXPECT_EQ(c[35].b, (Bytes{1, 0}));
    // Command lengths of the table.
    EXPECT_EQ(c[3].length, 21u);
    EXPECT_EQ(c[6].length, 25u);
    // Written as the fixed part plus the variable part: 9 and 14 are the lengths of the two
    // strings, 16 is four Bars values, 8 is two pixels.
    EXPECT_EQ(c[7].length, 20u + 9u);
    EXPECT_EQ(c[8].length, 18u + 14u);
    EXPECT_EQ(c[9].length, 25u + 16u);
    EXPECT_EQ(c[10].length, 29u);
    EXPECT_EQ(c[15].length, 9u + 8u);
    EXPECT_EQ(c[16].length, 13u);
    EXPECT_EQ(c[17].length, 17u);
    EXPECT_EQ(c[18].length, 37u);
    EXPECT_EQ(c[20].length, 25u);
    EXPECT_EQ(c[21].length, 29u);
    EXPECT_EQ(c[22].length, 18u);

    // The writers' own walk agrees with the table decoder on every length.
    for (const auto& cmd : c)
        EXPECT_EQ(size_t(DrawCommandLength(l.buffer.data, l.buffer.size, int32_t(cmd.offset))), cmd.length)
            << "code " << int(cmd.code);
}

TEST(DrawList, ColourFromFloatsRoundsAndClamps)
{
    const CanvasColor c = ColourFromFloats(0.5f, -0.2f, 1.7f, 1.0f);
    // 0.5 x 255 = 127.5 rounds up to 128, -0.2 is raised to 0 and 1.7 is lowered to 255.
    EXPECT_EQ(c, Rgba(128, 0, 255, 255));
    DrawList l;
    l.SetColour(c);
    EXPECT_EQ(BytesOf(l), (Bytes{5, 255, 0, 128, 255})); // blue, green, red, alpha
}
