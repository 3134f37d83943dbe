// Vector commands, the players and what they do with broken lists.

#include "RenderTestSupport.h"

#include "core/HeatMapRegistry.h"
#include "render/ExecuteDrawCommand.h"
#include "render/FontCache.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <functional>
#include <memory>
#include <random>

using namespace RenderTest;

// The rect asks for only a tenth of the region each way, yet all bytes from x 10 to 29 and y 12 to
// 27 must become 2: on a single-channel image the command takes the region's bounds and not its
// own. Pixels outside the region must keep their old value.
TEST(DrawCommands, FilledRectOnASingleChannelListSetsTheWholeRegionToTwo)
{
    // The background is 7 and not 0, so a player that cleared the image before drawing would fail
    // outside the region as well.
    juce::Image image = Filled(juce::Image::SingleChannel, 50, 50, 7);
    DrawList list;
    list.buffer.WriteRegionHeader(10, 12, 20, 16);
    list.Rect(0.4f, 0.4f, 0.1f, 0.1f, 0.0f);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
        {
            const bool inside = x >= 10 && x < 30 && y >= 12 && y < 28;
            ASSERT_EQ(ByteAt(image, x, y), inside ? 2 : 7) << x << "," << y;
        }
}

// Each region header starts a new tile, and tiles come back in list order with their page
// rectangles beside them. The pixel's two numbers count from the tile's own corner: (3, 4) behind
// the region at (100, 200) is tile pixel (3, 4), which the rectangle puts at (103, 204) on the
// page.
TEST(DrawCommands, PixelInATileLandsRelativeToTheTile)
{
    DrawList list;
    ListWriter(list).Region(100, 200, 16, 16).Colour(255, 255, 255, 255).Code(12).U16(3).U16(4);
    ListWriter(list).Region(300, 10, 8, 8).Colour(255, 255, 255, 255).Code(12).U16(7).U16(0);
    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rects;
    DrawListPlayer::RenderToTiles(list, images, rects, false, 1.0f, nullptr);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], juce::Rectangle<int>(100, 200, 16, 16));
    EXPECT_EQ(rects[1], juce::Rectangle<int>(300, 10, 8, 8));
    EXPECT_EQ(images[0].getWidth(), 16);
    EXPECT_EQ(images[1].getHeight(), 8);
    // Every pixel of the tile is read, so a mark in the wrong place fails twice: once where it is
    // missing and once where it landed.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(ByteAt(images[0], x, y, 3), (x == 3 && y == 4) ? 255 : 0) << x << "," << y;
    // Column 7 is the last one of an 8 pixel wide tile, so this also catches a bounds check that
    // is one too tight.
    EXPECT_EQ(ByteAt(images[1], 7, 0, 3), 255);
    EXPECT_EQ(ByteAt(images[1], 6, 0, 3), 0);
}

// x and w are fractions of the region's width, y and h of its height. In the first case h is 0.5 *
// 50 = 25 pixels, so the circle is 25 wide and its left edge moves from 60 to 35. In the third, w
// is 0.3 * 100 = 30 pixels and the height follows it in pixels, not as 0.3 of 50.
TEST(DrawCommands, EllipseWidthRules)
{
    struct Case
    {
        float x, y, w, h;
        juce::Rectangle<float> expected; // in a 100 x 50 region at (0, 0)
    };
    const Case cases[] = {
        {0.6f, 0.1f, -1.0f, 0.5f, {35.0f, 5.0f, 25.0f, 25.0f}}, // a circle as tall as h, moved left by its width
        {0.6f, 0.1f, 0.0f, 0.5f, {60.0f, 5.0f, 25.0f, 25.0f}},  // a circle, x kept
        {0.1f, 0.2f, 0.3f, 0.0f, {10.0f, 10.0f, 30.0f, 30.0f}}, // height = pixel width
        {0.1f, 0.2f, 0.3f, 0.4f, {10.0f, 10.0f, 30.0f, 20.0f}},
    };
    for (const Case& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 100, 50, true);
        DrawList list;
        ListWriter(list).Region(0, 0, 100, 50).Colour(200, 100, 50, 255);
        list.Ellipse(c.x, c.y, c.w, c.h, 0.0f);
        DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);

        // The reference is drawn by JUCE straight from the pixel rectangle, so antialiased edges
        // must agree too: a shape off by a fraction of a pixel fails.
        juce::Image expected(juce::Image::ARGB, 100, 50, true);
        juce::Graphics g(expected);
        g.setColour(juce::Colour(200, 100, 50));
        g.fillEllipse(c.expected);
        EXPECT_TRUE(SamePixels(image, expected)) << c.w << " " << c.h;
        // Two empty images would also be equal, so the centre must have been painted.
        EXPECT_GT(ByteAt(image, int(c.expected.getCentreX()), int(c.expected.getCentreY()), 3), 0);
    }
}

// A negative height flips the path and still fills the same box, instead of drawing above y.
// Upright, the triangle covers pixels with x + y below about 100, so (20, 5) is inside and (80,
// 90) is not. After the flip these two swap.
TEST(DrawCommands, SvgPathWithNegativeHeightIsMirroredBeforeFitting)
{
    // A right triangle with its right angle at the top left.
    auto render = [](float h) {
        juce::Image image(juce::Image::ARGB, 100, 100, true);
        DrawList list;
        ListWriter(list).Region(0, 0, 100, 100).Colour(255, 255, 255, 255);
        list.SvgPath("M 0 0 L 1 0 L 0 1 Z", 0.0f, 0.0f, 1.0f, h);
        DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
        return image;
    };
    const juce::Image upright = render(1.0f);
    const juce::Image mirrored = render(-1.0f);
    EXPECT_EQ(ByteAt(upright, 20, 5, 3), 255);
    EXPECT_EQ(ByteAt(upright, 80, 90, 3), 0);
    EXPECT_EQ(ByteAt(mirrored, 20, 5, 3), 0);
    EXPECT_EQ(ByteAt(mirrored, 80, 90, 3), 255);
    // Row y of one image must equal row 99 - y of the other, since rows run from 0 to 99. Every
    // seventh row and column is enough to see a shifted or wrongly scaled mirror image.
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 7)
            EXPECT_EQ(ByteAt(mirrored, x, y, 3), ByteAt(upright, x, 99 - y, 3)) << x << "," << y;

    // Empty path data draws nothing and the play goes on after its NUL.
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    DrawList list;
    ListWriter(list).Region(0, 0, 10, 10).Colour(255, 255, 255, 255);
    list.SvgPath("", 0.0f, 0.0f, 1.0f, 1.0f);
    ListWriter(list).Code(12).U16(2).U16(3);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    EXPECT_EQ(ByteAt(image, 2, 3, 3), 255);
    EXPECT_EQ(ByteAt(image, 5, 5, 3), 0);
}

// A cell's second byte is red and its third green, while memory holds green before red. The cell
// 10, 20, 30, 255 therefore appears in the image as 10, 30, 20, 255.
TEST(DrawCommands, PixelGridBytesLandAsBlueRedGreenAlpha)
{
    juce::Image image(juce::Image::ARGB, 20, 20, true);
    DrawList list;
    ListWriter(list).Region(5, 7, 10, 10);
    const uint8_t cells[] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
    list.PixelGrid(cells, 8, 2, 2);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    // Memory order of an ARGB pixel: blue, green, red, alpha.
    const std::array<std::array<uint8_t, 4>, 4> expected = {
        {{10, 30, 20, 255}, {40, 60, 50, 255}, {70, 90, 80, 255}, {1, 3, 2, 255}}};
    // One cell is one pixel: cell (i, j) lies at (5 + i, 7 + j), and the 10 x 10 region gives only
    // the origin.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(ByteAt(image, 5 + i, 7 + j, k), expected[size_t(j * 2 + i)][size_t(k)])
                    << i << "," << j << " byte " << k;
    // This pixel is just right of the two columns but still in the region. It must stay clear,
    // which shows that the grid is not stretched to fill the region.
    EXPECT_EQ(ByteAt(image, 7, 7, 3), 0);
}

// The curve is compared with the filter's response at single notes. x spans notes 20 to 140, 2
// pixels a note on 240. A gain of 1 lies at half height, and the natural logarithm of the gain
// moves it up. Note 83 is about 988 Hz, next to the cutoff: x is 126, the gain is about q = 2, and
// y is (0.5 - 0.5 * 0.693) * 120, about 18.
TEST(DrawCommands, FilterCurveFollowsTheLowPassMagnitude)
{
    const float cutoff = 1000.0f, q = 2.0f;
    juce::Image image(juce::Image::ARGB, 240, 120, true);
    DrawList list;
    ListWriter(list).Region(0, 0, 240, 120).Colour(255, 255, 255, 255).Code(31).F({cutoff, q});
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);

    // |H| of the same biquad, evaluated here from its coefficients.
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass(44100.0, cutoff, q);
    const float* c = coefficients->getRawCoefficients(); // b0 b1 b2 a1 a2, a0 = 1
    int onCurve = 0;
    for (int note = 23; note <= 135; note += 4)
    {
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        // This is one sample of delay at frequency f, a point on the unit circle. Its square is
        // the two-sample delay, so numerator and denominator below are the biquad's two
        // polynomials.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / 44100.0);
        const std::complex<double> h = (double(c[0]) + double(c[1]) * z1 + double(c[2]) * z1 * z1) /
                                       (1.0 + double(c[3]) * z1 + double(c[4]) * z1 * z1);
        const double x = (note - 20) / 120.0 * 240.0;
        const double y = (0.5 - 0.5 * std::log(std::abs(h))) * 120.0;
        // Above the cutoff the curve leaves through the bottom once the gain is under about 0.37,
        // and there is nothing to compare. The limits also keep the rows int(y) - 1 to int(y) + 1
        // inside the image's 0 to 119.
        if (y < 1 || y >= 119)
            continue;
        ++onCurve;
        int alpha = 0;
        // Rounding and antialiasing may put the line one row off, so paint in any of three rows
        // counts.
        for (int dy = -1; dy <= 1; ++dy)
            alpha = std::max<int>(alpha, ByteAt(image, int(x), int(y) + dy, 3));
        EXPECT_GT(alpha, 0) << "note " << note << " at " << x << "," << y;
        // Well away from the curve nothing is drawn.
        const int away = y > 60 ? int(y) - 20 : int(y) + 20;
        EXPECT_EQ(ByteAt(image, int(x), away, 3), 0) << "note " << note;
    }
    // The loop tries 29 notes and skips those off the image. Without this count a wrong formula
    // that skipped them all would pass.
    EXPECT_GT(onCurve, 15);
}

TEST(DrawCommands, ExtremeArgumentsKeepTheShapesInTheRasterisersRange)
{
    // Arguments that put a shape's points at infinity or NaN: a filter curve
    // of a denormal Q or a cutoff near 0 (its coefficients become 0 and NaN),
    // a strip ramp whose other slope is huge against the chosen one. The
    // points are kept within range, so JUCE, which would turn such bounds
    // into int limits and overflow (UBSan builds report it), never sees
    // them; nothing lands outside the region and the play goes on.
    const struct
    {
        const char* label;
        std::function<void(ListWriter&)> write;
    } cases[] = {
        {"filter curve, denormal Q",
         [](ListWriter& w) {
             // The value is stored as the smallest float above zero, so a division by it overflows
             // to infinity.
             w.Code(31).F({1000.0f, 1.0e-45f});
         }},
        {"filter curve, cutoff near 0",
         [](ListWriter& w) {
             w.Code(31).F({1.0e-30f, 0.7f});
         }},
        {"filter curve, Q past float",
         [](ListWriter& w) {
             w.Code(31).F({22049.0f, 1.0e-44f});
         }},
        {"strip ramp, huge slope ratio",
         [](ListWriter& w) {
             w.Code(116).F({0, 0, 1, 1, 0.2f, 1.0e30f, 0.5f, 0.2f, 0.9f});
         }},
        {"strip ramp, infinite slope ratio",
         [](ListWriter& w) {
             w.Code(116).F({0, 0, 1, 1, 0.2f, 3.0e38f, 0.5f, 0.2f, 0.9f});
         }},
    };
    for (const auto& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 80, 60, true);
        DrawList list;
        ListWriter w(list);
        w.Region(10, 10, 40, 30).Colour(255, 255, 255, 255);
        c.write(w);
        // The mark is expected at image pixel (30, 25) although the region starts at (10, 10):
        // when playing into one image, this command's coordinates count from the image's corner.
        // It is written last, so it appears only if the shape's operands were read to their exact
        // end.
        w.Code(12).U16(30).U16(25);
        DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
        EXPECT_EQ(ByteAt(image, 30, 25, 3), 255) << c.label;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
            {
                const bool outside = x < 10 || x >= 50 || y < 10 || y >= 40;
                ASSERT_TRUE(!outside || ByteAt(image, x, y, 3) == 0) << c.label << " at " << x << "," << y;
            }
    }
}

// These codes are accepted and skipped, so they neither stop the play nor move it by more than one
// byte. The list has no region header either, so they must get by without one.
TEST(DrawCommands, NoOpCodesLeaveTheImageUntouched)
{
    juce::Image image = Filled(juce::Image::ARGB, 16, 16, 77);
    DrawList list;
    for (const uint8_t code : {0, 2, 3, 4, 7, 127, 128, 200, 255, 0, 3})
        list.buffer.WriteByte(code);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    EXPECT_TRUE(SamePixels(image, Filled(juce::Image::ARGB, 16, 16, 77)));

    // Each of them reads exactly its code byte.
    juce::Image target(juce::Image::ARGB, 4, 4, true);
    juce::Graphics g(target);
    const uint8_t bytes[4] = {0, 0, 0, 0};
    for (const uint8_t code : {0, 2, 3, 4, 7, 127, 128, 255})
    {
        // The offset starts behind the code byte, as if the player had just read it. A code that
        // took operands would find bytes to read here and move it on.
        int32_t offset = 1;
        EXPECT_TRUE(ExecuteDrawCommand(code, bytes, 4, offset, DrawTarget{target, g, 0, 0, 4, 4, 1.0f, nullptr}));
        EXPECT_EQ(offset, 1) << int(code);
    }
}

// Each case announces more operands than the list holds. The play must stop there, keep what was
// drawn before and not paint from half-read values.
TEST(DrawCommands, ACommandRunningPastTheListEndStopsThePlay)
{
    struct Case
    {
        const char* label;
        std::function<void(ListWriter&)> write; // the cut-off command
    };
    const Case cases[] = {
        {"rect",
         [](ListWriter& w) {
             // The command takes five floats, as the complete one further down shows, and gets
             // three.
             w.Code(11).F({0.0f, 0.0f, 1.0f});
         }},
        {"polyline count",
         [](ListWriter& w) {
             w.Code(30).U16(1000).F({0.0f, 0.1f, 0.2f});
         }},
        {"bars count",
         [](ListWriter& w) {
             // The bar count times 4 bytes is 2 to the power 32, which becomes 0 in 32 bits. A
             // length check done in that width would let the count through.
             w.Code(18).F({0, 0, 1, 1}).I(0).I(1 << 30).F({0.5f});
         }},
        {"negative bars count",
         [](ListWriter& w) {
             w.Code(18).F({0, 0, 1, 1}).I(0).I(-5).F({0.5f});
         }},
        {"pixel grid cells", [](ListWriter& w) { w.Code(43).I(65536).I(65536).I(0); }},
        {"gradient stops",
         [](ListWriter& w) {
             // Three stops are announced, but only one, a position byte and a colour, follows.
             w.Code(6).U8(3).F({0, 0, 1, 1}).U8(0).U8(0).I(-1);
         }},
        {"text without NUL",
         [](ListWriter& w) {
             w.Code(15).F({0, 0, 1, 1}).U8(1).U8(0).U8('A').U8('B');
         }},
        {"svg without NUL",
         [](ListWriter& w) {
             w.Code(17).F({0, 0, 1, 1}).U8('M');
         }},
        {"heat map", [](ListWriter& w) { w.Code(42).I(4).I(4).I(0); }},
        {"region", [](ListWriter& w) { w.Code(1).U16(0).U16(0); }},
    };
    for (const Case& c : cases)
    {
        // A filled rect, the cut-off command, then bytes that would fill a
        // pixel if the play went on into them.
        juce::Image image(juce::Image::ARGB, 8, 8, true);
        DrawList list;
        ListWriter w(list);
        w.Region(0, 0, 8, 8).Colour(255, 255, 255, 255);
        // This covers pixels 0 to 3 each way, so (1, 1) shows that earlier drawing is kept and (6,
        // 6) shows that the cut-off command painted nothing there.
        w.Code(11).F({0.0f, 0.0f, 0.5f, 0.5f, 0.0f});
        c.write(w);
        DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
        EXPECT_EQ(ByteAt(image, 1, 1, 3), 255) << c.label;
        EXPECT_EQ(ByteAt(image, 6, 6, 3), 0) << c.label;

        std::vector<juce::Image> images;
        std::vector<juce::Rectangle<int>> rects;
        DrawListPlayer::RenderToTiles(list, images, rects, false, 1.0f, nullptr);
        // The whole header at the start gives one tile. In the last case a second header is cut
        // short, and it must not add another.
        ASSERT_EQ(images.size(), 1u) << c.label;
        EXPECT_EQ(ByteAt(images[0], 1, 1, 3), 255) << c.label;
    }
}

// A list carries only a map's address, so the player has to look it up among the living
// HeatMapBuffer objects before reading any value through it.
TEST(DrawCommands, HeatMapDrawsOnlyRegisteredMaps)
{
    HeatMapBuffer map(2, 2);
    const float values[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    std::copy(values, values + 4, map.Values());
    auto play = [](const DrawList& list) {
        juce::Image image(juce::Image::ARGB, 8, 8, true);
        DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
        return image;
    };

    // Registered: cells of W/c x H/r pixels, black brightened to the value.
    DrawList drawn;
    ListWriter(drawn).Region(0, 0, 8, 8);
    drawn.HeatMap(map.Values(), 2, 2);
    const juce::Image image = play(drawn);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Two cells over 8 pixels make each cell 4 x 4. Pixel (5, 2), for instance, is in row
            // 0, column 1 and shows values[1], 0.25.
            const float v = values[(y / 4) * 2 + x / 4];
            const juce::Colour c = juce::Colours::black.withBrightness(v);
            ASSERT_EQ(ByteAt(image, x, y, 2), c.getRed()) << x << "," << y;
            ASSERT_EQ(ByteAt(image, x, y, 0), c.getBlue()) << x << "," << y;
            ASSERT_EQ(ByteAt(image, x, y, 3), 255) << x << "," << y;
        }

    // An address nobody registered, more cells than registered, or a map
    // whose writer has gone: its 16 argument bytes are read past, nothing is
    // drawn and the next command still runs.
    const float unregistered[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    auto stray = std::make_unique<HeatMapBuffer>(1, 1);
    // The address outlives its buffer on purpose. It serves only as a key that must no longer be
    // found, and the test does not read through it.
    const float* gone = stray->Values();
    stray.reset();
    struct Case
    {
        const char* label;
        std::function<void(DrawList&)> write;
    };
    const Case cases[] = {
        {"unregistered", [&](DrawList& l) { l.HeatMap(unregistered, 2, 2); }},
        {"forged address",
         [](DrawList& l) {
             ListWriter(l).Code(42).I(2).I(2);
             l.buffer.WriteInt64(0xdeadbeefdeadbeefull);
         }},
        {"more cells", [&](DrawList& l) { l.HeatMap(map.Values(), 3, 2); }},
        {"unregistered again", [&](DrawList& l) { l.HeatMap(gone, 1, 1); }},
    };
    for (const Case& c : cases)
    {
        DrawList list;
        ListWriter(list).Region(0, 0, 8, 8).Colour(255, 255, 255, 255);
        c.write(list);
        ListWriter(list).Code(12).U16(5).U16(6);
        const juce::Image other = play(list);
        EXPECT_EQ(ByteAt(other, 5, 6, 3), 255) << c.label;
        EXPECT_EQ(ByteAt(other, 0, 0, 3), 0) << c.label;
    }
}

TEST(DrawCommands, WidgetColoursKeepRedAndBlueApart)
{
    // The dial's ticks are written as red 0x80, green falling from 255 and no
    // blue: the pixels must come out so, not with red and blue exchanged.
    DrawList l1, l0, l2;
    DrawList::DrawDial(l1, l0, l2, 0.0f, 1.0f, false, true);
    DrawList page;
    page.buffer.WriteRegionHeader(0, 0, 200, 200);
    // The dial's commands are copied behind a header of the test's own, which gives them a 200 x
    // 200 region to scale to. Only the third list is played, as it holds the ticks.
    page.buffer.WriteBytes(l2.buffer.data, l2.Size());
    juce::Image image(juce::Image::ARGB, 200, 200, true);
    DrawListPlayer::RenderToImage(page, image, 1.0f, nullptr);
    int solid = 0, greenest = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (ByteAt(image, x, y, 3) == 255)
            {
                ++solid;
                ASSERT_EQ(ByteAt(image, x, y, 0), 0) << x << "," << y;         // blue
                ASSERT_NEAR(ByteAt(image, x, y, 2), 0x80, 1) << x << "," << y; // red, within JUCE's rounding
                greenest = std::max<int>(greenest, ByteAt(image, x, y, 1));
            }
    // The checks above run only on opaque pixels and would pass on an empty image, so a fair
    // number of them must exist.
    EXPECT_GT(solid, 200);
    EXPECT_EQ(greenest, 255);
}

TEST(DrawCommands, RandomAndTruncatedListsPlaySafely)
{
    // Well-formed lists of every command, cut at every length, and random
    // bytes behind a region: the players read only inside the list and draw
    // only inside the images.
    DrawList whole;
    ListWriter w(whole);
    w.Region(2, 2, 60, 60).Colour(10, 200, 30, 255);
    w.Code(6).U8(2).F({0, 0, 1, 1}).U8(1).U8(0).I(0xff0000ff).U8(100).I(-1);
    w.Code(13).F({0, 0, 1, 1, 0.05f});
    w.Code(16).F({0.1f, 0.1f, 0.5f, 0.5f, 0.2f, 0.0f});
    w.Code(18).F({0, 0, 1, 1}).I(0).I(3).F({-1.0f, 0.0f, 1.0f});
    w.Code(19).F({0, 0, 1, 1, 0.0f, 3.0f, 0.5f});
    w.Code(30).U16(3).F({2.0f, 0, 0, 1, 1, 0.5f, 0});
    w.Code(70).F({0.5f, 0.5f, 0.5f}).Code(120).F({0.2f, 0.2f, 0.5f, 0.5f, 1.0f}).Code(80);
    w.Code(119).F({0.2f, 0.2f, 0.5f, 0.5f, 1.0f, 0, 0});
    w.Code(116).F({0, 0, 1, 1, 0.2f, 0.1f, 0.2f, 0.2f, 0.9f});
    w.Code(117).F({0, 0, 1, 1, 0.5f, 0.5f}).Code(117).F({0, 0, 1, 1, 1.0f, 0.5f});
    w.Code(118).F({0, 0, 1, 1, 0.1f, 0.2f, 0.8f}).Code(118).F({0, 0, 1, 1, 1.0f / 60.0f, 0.2f, 0.8f});
    w.Code(77).F({0, 0, 0.1f, 0.9f}).Code(76).F({0.1f, 0.2f, 0.3f});
    w.Code(15).F({0, 0, 1, 1}).U8(2).U8(0);
    whole.buffer.WriteString("CHANNEL 12");
    FontCache fonts;
    // Both ends are included: cut 0 plays an empty list and the last cut plays the whole one.
    for (int32_t cut = 0; cut <= whole.Size(); ++cut)
    {
        DrawList part;
        // Copying the first bytes makes the list's size end at the cut, so a read past it is a
        // read past the list, not into the rest of the commands.
        part.buffer.WriteBytes(whole.buffer.data, cut);
        juce::Image image(juce::Image::ARGB, 64, 64, true);
        DrawListPlayer::RenderToImage(part, image, 0.5f, &fonts);
        std::vector<juce::Image> images;
        std::vector<juce::Rectangle<int>> rects;
        DrawListPlayer::RenderToTiles(part, images, rects, cut % 2 == 0, 0.5f, &fonts);
        // The list has a single region. A cut inside its header leaves no tile, and a later cut
        // leaves one.
        EXPECT_LE(images.size(), 1u);
    }

    FontCache randomFonts;
    // The fixed seed gives the same lists on every run, so a failing one can be played again.
    std::mt19937 random(48);
    for (int i = 0; i < 400; ++i)
    {
        DrawList list;
        // Sides may be 0, and a region may reach past the 64 x 64 image: 63 + 63 ends at 126.
        // Drawing has to be clipped to the image, not just to the region.
        ListWriter(list).Region(int(random() % 64), int(random() % 64), int(random() % 64), int(random() % 64));
        const int length = int(random() % 300);
        for (int k = 0; k < length; ++k)
        {
            uint8_t byte = uint8_t(random());
            if (byte == 1)
                byte = 0; // keep tiles small: no further regions
            list.buffer.WriteByte(byte);
        }
        juce::Image image(i % 2 ? juce::Image::ARGB : juce::Image::SingleChannel, 64, 64, true);
        DrawListPlayer::RenderToImage(list, image, 1.0f, &randomFonts);
        std::vector<juce::Image> images;
        std::vector<juce::Rectangle<int>> rects;
        // Nothing is compared in this loop, as random bytes have no expected picture. It fails by
        // a crash, a hang or a sanitizer report.
        DrawListPlayer::RenderToTiles(list, images, rects, i % 2 == 0, 1.0f, &randomFonts);
    }
}
