// Level commands, byte for byte: every pixel of a 64 x 64 region against the
// formula recomputed here, on ARGB and single-channel images.

#include "RenderTestSupport.h"

#include "core/CanvasColor.h"

#include <array>
#include <cmath>
#include <functional>
#include <optional>

using namespace RenderTest;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// In the 80 x 80 image of Check the region covers columns 8 to 71 and rows 12 to 75, which leaves
// a margin on all four sides to show stray writes.
constexpr int kX = 8, kY = 12, kSide = 64;

using Bytes = std::array<uint8_t, 4>;
// The bytes a pixel of the region holds after the command (col, row within
// the region); nullopt when the command leaves it as cleared (zero).
using Expectation = std::function<std::optional<Bytes>(int col, int row)>;

// One command under test: write appends it to a list that already holds the Region, and expect
// answers for each pixel of that region.
struct Case
{
    const char* label;
    juce::Image::PixelFormat format;
    std::function<void(ListWriter&)> write;
    Expectation expect;
};

// Rounds half up, for levels from 0 to 1: 0.5 gives 127.5 + 0.5, so 128.
uint8_t Level(double level)
{
    return static_cast<uint8_t>(std::floor(level * 255.0 + 0.5));
}

// Opaque grey on ARGB. On a single-channel image only the first byte counts, and Check ignores the
// three zeros after it.
Bytes Grey(uint8_t v, bool argb)
{
    return argb ? Bytes{v, v, v, 255} : Bytes{v, 0, 0, 0};
}

// Plays Region then the command into an image whose pixels outside the region
// hold 9, and compares every byte.
void Check(const Case& c)
{
    const bool argb = c.format == juce::Image::ARGB;
    juce::Image image = Filled(c.format, 80, 80, 9);
    DrawList list;
    ListWriter w(list);
    w.Region(kX, kY, kSide, kSide);
    c.write(w);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    const int bytes = argb ? 4 : 1;
    // Every differing byte is counted but only the first five are printed, so a wrong formula does
    // not flood the log; the total is reported at the end.
    int mismatches = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const bool inside = x >= kX && x < kX + kSide && y >= kY && y < kY + kSide;
            Bytes expected{9, 9, 9, 9};
            // An empty answer means zero, not 9: Region itself is expected to clear the pixels it
            // covers.
            if (inside)
                expected = c.expect(x - kX, y - kY).value_or(Bytes{0, 0, 0, 0});
            for (int k = 0; k < bytes; ++k)
                if (ByteAt(image, x, y, k) != expected[static_cast<size_t>(k)] && ++mismatches <= 5)
                    ADD_FAILURE() << c.label << ": pixel " << x << "," << y << " byte " << k << " is "
                                  << int(ByteAt(image, x, y, k)) << ", expected " << int(expected[size_t(k)]);
        }
    EXPECT_EQ(mismatches, 0) << c.label;
}

struct PixelBox
{
    int x0, y0, w0, h0; // within the region
};

PixelBox BoxOf(float x, float y, float w, float h)
{
    // Region-relative: the region's own offset cancels out.
    const int x0 = int(std::floor(x * kSide + kX + 0.5f)) - kX;
    const int y0 = int(std::floor(y * kSide + kY + 0.5f)) - kY;
    int w0 = int(std::floor(w * kSide + 0.5f));
    int h0 = int(std::floor(h * kSide + 0.5f));
    // Position and size are rounded separately, so their sum can overshoot the region; one pixel
    // is then taken off, no more. LevelRect has y0 = 13 and h0 = 61, which ends at 74, so h0
    // becomes 60. The box still reaches past row 63, but Check never asks for rows beyond the
    // region.
    if (x0 + w0 > kSide)
        --w0;
    if (y0 + h0 > kSide)
        --h0;
    return {x0, y0, w0, h0};
}

// The far edges are exclusive, so a box of zero width or height holds no pixel.
bool InBox(const PixelBox& b, int col, int row)
{
    return col >= b.x0 && col < b.x0 + b.w0 && row >= b.y0 && row < b.y0 + b.h0;
}

Expectation ArcExpectation(float cx, float cy, float radius, float end, float level, bool argb)
{
    return [=](int col, int row) -> std::optional<Bytes> {
        // Distances are taken from the pixel's centre, hence the 0.5; the knob face and the disc
        // below measure from its corner instead.
        const double dx = col + 0.5 - double(cx) * kSide;
        const double dy = row + 0.5 - double(cy) * kSide;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double r = double(radius) * kSide;
        // The ring is the outer 22 percent of the radius, with both edges included.
        if (d < 0.78 * r || d > r)
            return std::nullopt;
        // The turn starts at the bottom and runs clockwise: left 0.25, top 0.5, right 0.75.
        // Stretching by 1.3 about the top keeps 0.5 in place and pushes the bottom outside 0 to 1,
        // so a gap opens there below 0.115 and above 0.885 of the turn.
        const double t = ((std::atan2(dx, -dy) + kPi) / (2 * kPi)) * 1.3 - 0.15;
        if (t < 0 || t > end)
            return std::nullopt;
        return Grey(Level(level), argb);
    };
}

Expectation ArcShadedExpectation(float cx, float cy, float inner, float outer, int style, bool argb)
{
    return [=](int col, int row) -> std::optional<Bytes> {
        const double dx = col + 0.5 - double(cx) * kSide;
        const double dy = row + 0.5 - double(cy) * kSide;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < double(inner) * kSide || d > double(outer) * kSide)
            return std::nullopt;
        double t = (std::atan2(dx, -dy) + kPi) / (2 * kPi);
        // Only style 0 has a gap at the bottom, and it is narrower on single-channel images: 0.06
        // / 1.12 is about 0.054 of a turn on each side, against 0.115 on ARGB.
        if (style == 0)
            t = argb ? t * 1.3 - 0.15 : t * 1.12 - 0.06;
        // Turned round, the level falls clockwise from the bottom: 0.75 at the left, 0.5 at the
        // top, 0.25 at the right.
        t = 1 - t;
        // Style 4 leaves thin cuts at the quarter marks, each reaching 0.005 of a turn (1.8
        // degrees) to either side. There is no test near 1, so at the bottom only the side where t
        // is near 0 is cut.
        if (style == 4 && (std::abs(t) < 0.005 || std::abs(t - 0.25) < 0.005 || std::abs(t - 0.5) < 0.005 ||
                           std::abs(t - 0.75) < 0.005))
            return std::nullopt;
        if (t < 0 || t > 1)
            return std::nullopt;
        const uint8_t v = Level(t);
        // Alpha carries the level too, unlike the plain arc, whose alpha is 255.
        return argb ? Bytes{v, v, v, v} : Bytes{v, 0, 0, 0};
    };
}

// The knob face after `passes` plays of the same command.
Expectation KnobFaceExpectation(float f1, float f2, float f3, float f4, int notches, int passes)
{
    return [=](int col, int row) -> std::optional<Bytes> {
        // The face is always centred across the region; f1 and f3 set only its height and size.
        // With f1 = 0.05 and f3 = 0.9, R is 28.8 and cy is 3.2 + 28.8 = 32.
        const double R = std::floor(kSide / 2.0) * f3;
        const double cx = kSide / 2.0, cy = double(f1) * kSide + kSide * double(f3) / 2;
        const double u = (col - cx) / R, v = (row - cy) / R, d = std::sqrt(u * u + v * v);
        const double a = std::max(1 - 0.99 * d, 0.0);
        if (!(a > 0 && d < 0.9 * f2))
            return std::nullopt;
        // A steep ramp: full up to d of about 0.626, zero from about 0.727. Pixels beyond that but
        // within the 0.9 * f2 limit are still written, so they end at 1 after one pass rather than
        // staying clear.
        const double base = std::min(std::max((a - 0.2888) * 10 + 0.08340544, 0.0), 1.0);
        double n = 1;
        for (int k = 0; k < notches && d < 0.9; ++k)
        {
            // Notch centres lie evenly on a circle of 0.73 R, and f4 turns them all together. Five
            // notches with f4 = 0.1 start at 0.08 of a turn and stand 0.2 apart.
            const double angle = (0.8 * f4 - double(k) / notches) * 2 * kPi;
            const double distance =
                std::hypot(col - (cx - 0.73 * R * std::cos(angle)), row - (cy - 0.73 * R * std::sin(angle)));
            if (distance < 0.3 * R)
                n = std::min(n, distance / (0.3 * R));
        }
        // A notch darkens to 0.2 at its centre and fades out at its rim; halfway, n = 0.5 gives
        // 0.75 * 0.2 + 0.25 = 0.4. The smaller of this and the ramp wins.
        const double value = std::min(base, (1 - n * n) * 0.2 + n * n);
        const int byte = int(std::floor(value * 127 + 0.5));
        // Only the first byte is set, on ARGB as well, where Check then expects the other three to
        // stay zero.
        Bytes out{0, 0, 0, 0};
        int current = 0;
        // Each pass keeps the larger of the new value and the stored one, then adds one: a byte of
        // 50 becomes 51, then 52.
        for (int p = 0; p < passes; ++p)
            current = std::max(byte, current) + 1;
        out[0] = uint8_t(current);
        return out;
    };
}
} // namespace

TEST(LevelCommands, MatchTheirFormulasByteForByte)
{
    const auto argb = juce::Image::ARGB;
    const auto single = juce::Image::SingleChannel;
    std::vector<Case> cases;
    for (const auto format : {argb, single})
    {
        const bool isArgb = format == argb;
        cases.push_back({"LevelArc", format,
                         [](ListWriter& w) {
                             w.Code(32).F({0.5f, 0.5f, 0.45f, 0.8f, 0.6f});
                         },
                         ArcExpectation(0.5f, 0.5f, 0.45f, 0.8f, 0.6f, isArgb)});
        // This arc has radius 32 around (19.2, 38.4), so it crosses the region's left and bottom
        // edges and also tests the clipping.
        cases.push_back({"LevelArc off centre", format,
                         [](ListWriter& w) {
                             w.Code(32).F({0.3f, 0.6f, 0.5f, 1.0f, 1.0f});
                         },
                         ArcExpectation(0.3f, 0.6f, 0.5f, 1.0f, 1.0f, isArgb)});
        cases.push_back({"LevelArcShaded style 0", format,
                         [](ListWriter& w) {
                             w.Code(122).F({0.5f, 0.5f, 0.3f, 0.48f}).U8(0);
                         },
                         ArcShadedExpectation(0.5f, 0.5f, 0.3f, 0.48f, 0, isArgb)});
        cases.push_back({"LevelArcShaded style 4", format,
                         [](ListWriter& w) {
                             w.Code(122).F({0.5f, 0.5f, 0.2f, 0.5f}).U8(4);
                         },
                         ArcShadedExpectation(0.5f, 0.5f, 0.2f, 0.5f, 4, isArgb)});
        cases.push_back({"LevelRect", format,
                         [](ListWriter& w) {
                             w.Code(123).F({0.1f, 0.2f, 0.5f, 0.95f, 0.7f});
                         },
                         [=](int col, int row) -> std::optional<Bytes> {
                             if (!InBox(BoxOf(0.1f, 0.2f, 0.5f, 0.95f), col, row))
                                 return std::nullopt;
                             // 0.7f lies just under 0.7, so the result is 178; the double could
                             // round to 179.
                             const uint8_t v = Level(0.7f); // the float the list carries
                             return isArgb ? Bytes{v, v, v, v} : Bytes{v, 0, 0, 0};
                         }});
        // The width is 0.64 of a pixel. BoxOf would round that up to 1, yet nothing may be drawn,
        // so the command must judge the size before rounding.
        cases.push_back({"LevelRect below a pixel", format,
                         [](ListWriter& w) {
                             w.Code(123).F({0.1f, 0.2f, 0.01f, 0.5f, 0.7f});
                         },
                         [](int, int) -> std::optional<Bytes> { return std::nullopt; }});
        cases.push_back({"LevelEllipse", format,
                         [](ListWriter& w) {
                             w.Code(124).F({0.05f, 0.1f, 0.8f, 0.6f, 0.5f});
                         },
                         [=](int col, int row) -> std::optional<Bytes> {
                             const PixelBox b = BoxOf(0.05f, 0.1f, 0.8f, 0.6f);
                             if (isArgb || !InBox(b, col, row))
                                 return std::nullopt; // nothing on ARGB images
                             // Dividing by the size less one maps the first and last pixels to
                             // -0.5 and 0.5. As the comparison with 0.25 is strict, the outermost
                             // rows and columns of the box stay clear.
                             const double a = double(row - b.y0) / (b.h0 - 1) - 0.5;
                             const double c = double(col - b.x0) / (b.w0 - 1) - 0.5;
                             if (a * a + c * c < 0.25)
                                 return Bytes{Level(0.5), 0, 0, 0};
                             return std::nullopt;
                         }});
        cases.push_back({"LevelPillow", format,
                         [](ListWriter& w) {
                             w.Code(125).F({0.0f, 0.25f, 1.0f, 0.5f, 0.3f});
                         },
                         [=](int col, int row) -> std::optional<Bytes> {
                             const PixelBox b = BoxOf(0.0f, 0.25f, 1.0f, 0.5f);
                             if (!InBox(b, col, row))
                                 return std::nullopt;
                             const double s = std::max(std::sin(kPi * (row - b.y0) / (b.h0 - 1)), 0.0);
                             // Above 0.8 the sine rises at two thirds of its slope, then is scaled
                             // to small numbers: 0.5 gives 5, and the middle rows give 9. The
                             // fifth float of the command plays no part.
                             const double v = (std::min(s, 0.8) + std::max((s - 0.8) / 1.5, 0.0)) * 10 + 0.5;
                             return Bytes{uint8_t(std::floor(v)), 0, 0, 0};
                         }});
        cases.push_back({"LevelKnobFace", format,
                         [](ListWriter& w) {
                             w.Code(22).F({0.0f, 0.0f, 1.0f, 1.0f, 0.25f}).I(0);
                         },
                         KnobFaceExpectation(0.0f, 1.0f, 1.0f, 0.25f, 0, 1)});
        // The second play starts from the bytes the first one left, which is what the passes
        // argument of 2 models. The command's first float, 0, does not enter the expectation.
        cases.push_back({"LevelKnobFace with notches, twice", format,
                         [](ListWriter& w) {
                             w.Code(22).F({0.0f, 0.05f, 0.9f, 0.9f, 0.1f}).I(5);
                             w.Code(22).F({0.0f, 0.05f, 0.9f, 0.9f, 0.1f}).I(5);
                         },
                         KnobFaceExpectation(0.05f, 0.9f, 0.9f, 0.1f, 5, 2)});
    }
    cases.push_back({"LevelDisc", argb,
                     [](ListWriter& w) {
                         w.Code(76).F({0.3f, 0.6f, 0.7f});
                     },
                     [](int col, int row) -> std::optional<Bytes> {
                         const Bytes marker{0x37, 0x37, 0x37, 0xff};
                         if (col < 5 || row < 5 || col >= kSide - 5 || row >= kSide - 5)
                             return marker;
                         const double r = kSide / 2.0, dx = col - kSide / 2.0, dy = row - kSide / 2.0;
                         const double d2 = dx * dx + dy * dy;
                         CanvasColor c;
                         if (d2 > 0.5 * r * r)
                         {
                             // Zero points straight down and 0.25 to the right; the left half is
                             // negative. The marker near 0.3 matches the first float and covers
                             // only the inner part of the ring, up to a distance of about 27.7.
                             const double h = std::atan2(dx, dy) / (2 * kPi);
                             if (std::abs(h - 0.3) < 0.01 && d2 < 0.75 * r * r)
                                 return marker;
                             c = CanvasColor::FromHSV(float(h), 0.75f, 1.0f, 1.0f);
                         }
                         else if (d2 >= 0.36 * r * r)
                             return marker;
                         else
                         {
                             // The inner disc is mapped to 0 to 1 across a square of half-side
                             // 19.2. The second and third floats, 0.7 and 0.6, place a small
                             // marker in it, centred at dx = 7.68 and dy = 3.84.
                             const double u = (dx / (0.6 * r) + 1) / 2, v = (dy / (0.6 * r) + 1) / 2;
                             if (std::abs(u - 0.7) < 0.04 && std::abs(v - 0.6) < 0.04)
                                 return marker;
                             c = CanvasColor::FromHSV(0.3f, float(v - 0.25), float(u), 1.0f);
                         }
                         return Bytes{c.b, c.r, c.g, c.a};
                     }});
    for (const Case& c : cases)
        Check(c);
}

TEST(LevelCommands, KnobFaceAddsOnePerPass)
{
    juce::Image image(juce::Image::SingleChannel, 64, 64, true);
    DrawList list;
    ListWriter w(list);
    w.Region(0, 0, 64, 64);
    for (int pass = 0; pass < 3; ++pass)
        w.Code(22).F({0.0f, 0.0f, 1.0f, 1.0f, 0.0f}).I(0);
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    // At the centre a = 1 and base = 1: 127 + 1 on the first pass, then one
    // more on each of the two others.
    EXPECT_EQ(ByteAt(image, 32, 32), 130);
    // The corner lies about 1.41 R from the centre, outside the face, so it gains nothing from the
    // passes.
    EXPECT_EQ(ByteAt(image, 0, 0), 0);
}

TEST(LevelCommands, FourByteCodesStayInsideSingleChannelPixels)
{
    // An inset rectangle and ribs reaching the image's last pixel: on a
    // single-channel image they write one byte per pixel, and nothing lands
    // outside the region.
    for (const uint8_t code : {uint8_t(126), uint8_t(77), uint8_t(76)})
    {
        juce::Image image = Filled(juce::Image::SingleChannel, 40, 40, 9);
        DrawList list;
        ListWriter w(list);
        // The region ends at the image's last row and column, so a write too wide for a pixel
        // could spill into the left of the next row, where the x < 24 check sees it.
        w.Region(24, 24, 16, 16);
        if (code == 126)
            w.Code(126).F({0.0f, 0.0f, 1.0f, 1.0f, 0.5f});
        else if (code == 77)
            w.Code(77).F({0.0f, 0.0f, 0.2f, 0.9f});
        else
            w.Code(76).F({0.5f, 0.5f, 0.5f});
        DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (x < 24 || y < 24)
                {
                    ASSERT_EQ(ByteAt(image, x, y), 9) << static_cast<int>(code) << " at " << x << "," << y;
                }
        if (code == 126)
        {
            // The fill starts two columns and one row inside the box. Border pixels read 0, not
            // the 9 from Filled, because the region was cleared.
            EXPECT_EQ(ByteAt(image, 24 + 2, 24 + 1), Level(0.5));
            EXPECT_EQ(ByteAt(image, 24 + 1, 24 + 5), 0);
            EXPECT_EQ(ByteAt(image, 39, 39), 0);
        }
    }
}

TEST(LevelCommands, InsetRectOnArgb)
{
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    DrawList list;
    ListWriter(list).Region(0, 0, 32, 32).Code(126).F({0.0f, 0.0f, 0.5f, 0.5f, 1.0f});
    DrawListPlayer::RenderToImage(list, image, 1.0f, nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // The box is 16 pixels square, half of 32; columns 2 to 13 and rows 1 to 14 are
            // filled, alpha included.
            const bool border = x < 2 || x >= 14 || y == 0 || y == 15;
            EXPECT_EQ(ByteAt(image, x, y, 0), border ? 0 : 255);
            EXPECT_EQ(ByteAt(image, x, y, 3), border ? 0 : 255);
        }
    EXPECT_EQ(ByteAt(image, 20, 20, 3), 0);
}
