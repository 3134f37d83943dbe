/*
 * Computes relief, level and glow patterns one pixel at a time and writes them straight into the
 * bytes of an image. A typical pattern turns its fractions of the region into pixel measures, then
 * passes a lambda to ForEachPixel, which does the clipping and opens the pixel data. LevelByte
 * turns a level from 0 to 1 into a byte. No state is kept between calls, but KnobFace and Ribs
 * combine their result with the bytes already there, while the other patterns overwrite them, so
 * the order of calls shows in the image.
 */
#include "render/LevelPatterns.h"

#include "core/CanvasColor.h"

#include <algorithm>
#include <cmath>

namespace LevelPatterns
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

uint8_t LevelByte(double level)
{
    // Rounds half up, so 0.5 gives 127.5 + 0.5 = 128. The clamp comes before the cast because
    // converting an out-of-range double to a byte is undefined.
    const double v = std::floor(level * 255.0 + 0.5);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Runs fn(pixel bytes, col, row) over the part of area that lies inside both
// the region and the image (a box may reach past its region: the pixels there
// belong to the neighbouring texture of the page); col and row count from the
// area's top-left corner.
template <typename Fn>
void ForEachPixel(const DrawTarget& t, juce::Rectangle<int> area, Fn&& fn)
{
    const juce::Rectangle<int> region(t.x, t.y, t.w, t.h);
    const juce::Rectangle<int> inside = area.getIntersection(region).getIntersection(t.image.getBounds());
    if (inside.isEmpty())
        return;
    // The bitmap starts at the corner of the clipped rectangle, so px and py count from there. The
    // callback gets offsets from the unclipped area instead: with area starting at x = -3 and the
    // image at 0, the first col is 3. This keeps a cut pattern in place rather than shifting it.
    juce::Image::BitmapData bits(t.image, inside.getX(), inside.getY(), inside.getWidth(), inside.getHeight(),
                                 juce::Image::BitmapData::readWrite);
    for (int py = 0; py < inside.getHeight(); ++py)
        for (int px = 0; px < inside.getWidth(); ++px)
            fn(bits.getPixelPointer(px, py), inside.getX() + px - area.getX(), inside.getY() + py - area.getY());
}

juce::Rectangle<int> Region(const DrawTarget& t)
{
    return {t.x, t.y, t.w, t.h};
}

bool IsArgb(const DrawTarget& t)
{
    return t.image.getFormat() == juce::Image::ARGB;
}

bool IsSingle(const DrawTarget& t)
{
    return t.image.getFormat() == juce::Image::SingleChannel;
}

// One value into a pixel: one byte, or (v, v, v, 255) on ARGB images.
void PutLevel(const DrawTarget& t, uint8_t* p, uint8_t v)
{
    p[0] = v;
    if (IsArgb(t))
    {
        p[1] = v;
        p[2] = v;
        p[3] = 255;
    }
}
} // namespace

juce::Rectangle<int> PixelBox(const DrawTarget& t, float x, float y, float w, float h)
{
    auto whole = [](float pixels) { return static_cast<int>(DrawTarget::Safe(std::floor(pixels))); };
    // Position and size are each rounded half up on their own. With t.x = 10, t.w = 100 and x =
    // 0.25 the left edge is floor(35.5) = 35.
    const int x0 = whole(x * static_cast<float>(t.w) + static_cast<float>(t.x) + 0.5f);
    const int y0 = whole(y * static_cast<float>(t.h) + static_cast<float>(t.y) + 0.5f);
    int w0 = whole(w * static_cast<float>(t.w) + 0.5f);
    int h0 = whole(h * static_cast<float>(t.h) + 0.5f);
    // Rounding both can overshoot the edge by one: in a region 5 wide at 0, x = 0.5 and w = 0.5
    // give x0 = 3 and w0 = 3, which ends at 6, so w0 becomes 2. A larger overshoot stays in the
    // box and is cut later by ForEachPixel.
    if (x0 + w0 > t.x + t.w)
        --w0;
    if (y0 + h0 > t.y + t.h)
        --h0;
    return {x0, y0, std::max(w0, 0), std::max(h0, 0)};
}

// Draws a flat-topped face with a sloping rim and dents it at each notch. Only the first byte of a
// pixel is written, even on ARGB images.
void KnobFace(const DrawTarget& t, float f1, float f2, float f3, float f4, int32_t notches)
{
    const double radius = std::floor(static_cast<double>(t.MinSide()) / 2.0) * f3;
    // The negated test also returns for a NaN radius, and keeps the divisions by radius below
    // valid.
    if (!(radius > 0.0))
        return;
    const double cx = t.w / 2.0;
    // f1 is the top of the face and f3 its height, both as fractions of the region height: f1 =
    // 0.1 and f3 = 0.8 in 100 rows put the centre at 10 + 40 = 50.
    const double cy = static_cast<double>(f1) * t.h + t.h * static_cast<double>(f3) / 2.0;
    const double limit = 0.9 * f2;
    // A knob has a handful of notches; a count from broken list bytes must
    // not turn the per-pixel loop into minutes of work.
    const int count = std::clamp(notches, 0, 256);
    ForEachPixel(t, Region(t), [&](uint8_t* p, int col, int row) {
        const double u = (col - cx) / radius;
        const double v = (row - cy) / radius;
        const double d = std::sqrt(u * u + v * v);
        // Falls from 1 at the centre to 0.01 at one radius and reaches 0 just beyond, so the face
        // ends there even when f2 sets a larger limit.
        const double a = std::max(1.0 - 0.99 * d, 0.0);
        if (!(a > 0.0 && d < limit))
            return;
        // The steep ramp gives 1 up to about 0.626 of the radius and 0 from about 0.727 outwards.
        const double base = std::clamp((a - 0.2888) * 10.0 + 0.08340544, 0.0, 1.0);
        double n = 1.0;
        if (d < 0.9)
            for (int k = 0; k < count; ++k)
            {
                // Notch centres sit on a circle of 0.73 R, measured like the
                // knob pointer: angle 0 points left, rising clockwise.
                const double angle = (0.8 * f4 - static_cast<double>(k) / count) * 2.0 * kPi;
                const double nx = cx - 0.73 * radius * std::cos(angle);
                const double ny = cy - 0.73 * radius * std::sin(angle);
                const double distance = std::hypot(col - nx, row - ny);
                // n keeps the distance to the nearest notch centre as a share of the notch radius,
                // and stays 1 outside all notches. Taking the minimum lets overlapping notches
                // merge without a seam.
                if (distance < 0.3 * radius)
                    n = std::min(n, distance / (0.3 * radius));
            }
        // A notch centre (n = 0) gives 0.2, halfway out (n = 0.5) 0.15 + 0.25 = 0.4, and its edge
        // 1. The minimum with base means that a notch can only lower the face.
        const double value = std::min(base, (1.0 - n * n) * 0.2 + n * n);
        // The scale is 127, so a full value on a cleared pixel ends at 127 + 1 = 128. A value of 0
        // still leaves 1 there.
        const int byte = static_cast<int>(std::floor(value * 127.0 + 0.5));
        // Each pass brightens by one; the byte saturates instead of wrapping.
        p[0] = static_cast<uint8_t>(std::min(std::max(byte, static_cast<int>(p[0])) + 1, 255));
    });
}

void Arc(const DrawTarget& t, float cx, float cy, float radius, float end, float level)
{
    const double centreX = static_cast<double>(cx) * t.w;
    const double centreY = static_cast<double>(cy) * t.h;
    const double r = static_cast<double>(radius) * t.MinSide();
    const uint8_t v = LevelByte(level);
    ForEachPixel(t, Region(t), [&](uint8_t* p, int col, int row) {
        // Half a pixel is added so that distances are measured from pixel centres.
        const double dx = col + 0.5 - centreX;
        const double dy = row + 0.5 - centreY;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance < 0.78 * r || distance > r)
            return;
        // The angle share runs clockwise from straight down: left is 0.25, top 0.5, right 0.75.
        // Stretching it by 1.3 about the top puts the bottom at -0.15 and 1.15, which leaves a gap
        // of about 83 degrees there. With end = 0.5 the arc runs from the lower left to the top.
        const double along = ((std::atan2(dx, -dy) + kPi) / (2.0 * kPi)) * 1.3 - 0.15;
        if (along >= 0.0 && along <= end)
            PutLevel(t, p, v);
    });
}

void ArcShaded(const DrawTarget& t, float cx, float cy, float innerRadius, float outerRadius, uint8_t style)
{
    const double centreX = static_cast<double>(cx) * t.w;
    const double centreY = static_cast<double>(cy) * t.h;
    const double inner = static_cast<double>(innerRadius) * t.MinSide();
    const double outer = static_cast<double>(outerRadius) * t.MinSide();
    const bool argb = IsArgb(t);
    ForEachPixel(t, Region(t), [&](uint8_t* p, int col, int row) {
        const double dx = col + 0.5 - centreX;
        const double dy = row + 0.5 - centreY;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance < inner || distance > outer)
            return;
        double along = (std::atan2(dx, -dy) + kPi) / (2.0 * kPi);
        // Style 0 opens a gap at the bottom: the one of Arc on ARGB images, a narrower one of
        // about 39 degrees on others. Other styles keep the full turn.
        if (style == 0)
            along = argb ? along * 1.3 - 0.15 : along * 1.12 - 0.06;
        // Reversed, so the level falls clockwise from the bottom.
        along = 1.0 - along;
        // Style 4 leaves thin cuts at the quarter turns: 0.252 is skipped and keeps its old bytes,
        // 0.256 is drawn.
        if (style == 4)
            for (const double gap : {0.0, 0.25, 0.5, 0.75})
                if (std::abs(along - gap) < 0.005)
                    return;
        if (along >= 0.0 && along <= 1.0)
        {
            const uint8_t v = LevelByte(along);
            p[0] = v;
            // Alpha takes the level too, so the dark end of the arc is also the transparent one,
            // unlike in PutLevel, where alpha is 255.
            if (argb)
                p[1] = p[2] = p[3] = v;
        }
    });
}

// Draws a colour picker: a field of saturation and value in the middle, a grey ring around it,
// then hues out to a grey frame of five pixels. The tests run from the outside in, and each
// returns once its pixel is written, so their order decides which zone wins.
void Disc(const DrawTarget& t, float hue, float saturation, float value)
{
    const double r = std::min(t.w, t.h) / 2.0;
    const bool argb = IsArgb(t);
    constexpr uint8_t grey = 0x37;
    auto put = [&](uint8_t* p, CanvasColor c) {
        // Blue, red, green, alpha: red and green change places, as in PixelGrid.
        p[0] = c.b;
        if (argb)
        {
            p[1] = c.r;
            p[2] = c.g;
            p[3] = c.a;
        }
    };
    const CanvasColor marker{grey, grey, grey, 255};
    ForEachPixel(t, Region(t), [&](uint8_t* p, int col, int row) {
        const double dx = col - t.w / 2.0;
        const double dy = row - t.h / 2.0;
        const double d2 = dx * dx + dy * dy;
        if (col < 5 || row < 5 || col >= t.w - 5 || row >= t.h - 5)
        {
            put(p, marker);
            return;
        }
        if (d2 > 0.5 * r * r)
        {
            // The share of a turn is 0 straight down, 0.25 to the right and negative on the left
            // half. The hue mark covers only the inner part of this zone, from about 0.71 r to
            // 0.87 r.
            const double h = std::atan2(dx, dy) / (2.0 * kPi);
            if (std::abs(h - hue) < 0.01 && d2 < 0.75 * r * r)
                put(p, marker);
            else
                put(p, CanvasColor::FromHSV(static_cast<float>(h), 0.75f, 1.0f, 1.0f));
            return;
        }
        if (d2 >= 0.36 * r * r)
        {
            put(p, marker);
            return;
        }
        // Maps -0.6 r to 0.6 r onto 0 to 1, so the centre gives 0.5 in both directions: u follows
        // value from left to right, w follows saturation downwards.
        const double u = (dx / (0.6 * r) + 1.0) / 2.0;
        const double w = (dy / (0.6 * r) + 1.0) / 2.0;
        if (std::abs(u - value) < 0.04 && std::abs(w - saturation) < 0.04)
            put(p, marker);
        else
            put(p, CanvasColor::FromHSV(hue, static_cast<float>(w - 0.25), static_cast<float>(u), 1.0f));
    });
}

void Ribs(const DrawTarget& t, float low, float high)
{
    const bool argb = IsArgb(t);
    const double rows = t.h;
    const double cols = t.w;
    ForEachPixel(t, Region(t), [&](uint8_t* p, int col, int row) {
        const double a = (row + 0.5) / rows;
        const double b = (col + 0.5) / cols;
        // Seven full waves fit across the width, so the ribs peak halfway between multiples of
        // 1/7.
        const double theta = 14.0 * kPi * b;
        const double across = std::min((1.0 - std::cos(theta)) / 2.0, 0.7);
        const double along = std::min((std::cos(2.0 * kPi * (a - 0.5)) + 1.0) / 2.0, 0.7);
        // Both factors are capped at 0.7, which flattens the tops, and the floor of 0.1 keeps the
        // grooves and the ends above low.
        const double m = std::max(std::sqrt(across * across * along), 0.1);
        double highlight = 0.0;
        if (a <= 0.65)
        {
            // The highlight is centred on a = 0.33 and fades to nothing near a = 0 and a = 0.66,
            // which is why rows below 0.65 can skip it. Doubling the lower half keeps it at full
            // strength from about 0.16 to 0.5.
            const double c2 = (std::cos(3.0 * kPi * (a - 0.33)) + 1.0) / 2.0;
            const double k = c2 < 0.5 ? 2.0 * c2 : 1.0;
            // This peaks where across is 0, so the highlights sit in the grooves between the ribs.
            const double lit = std::min((std::cos(theta) + 1.0) * 0.7, 1.0);
            highlight = lit * lit * k;
            if (std::cos(theta) + 1.0 > 1.95 && highlight > 0.98)
                highlight += 0.1;
        }
        // Finds the nearest multiple of 1/7; the added 7 keeps the remainder from going negative.
        // Results 2 and 6 stand for b = 3/7 and for both outer edges, and these get no highlight.
        const int rib = static_cast<int>(std::floor((b - 1.0 / 7.0) * 7.0 + 7.0 + 0.5)) % 7;
        if (rib == 2 || rib == 6)
            highlight = 0.0;
        const uint8_t v = LevelByte(std::max(m, highlight) * (high - low) + low);
        // The brighter of the old and new byte stays, so ribs never darken what was drawn before.
        p[0] = std::max(p[0], v);
        if (argb)
        {
            p[1] = std::max(p[1], v);
            p[2] = std::max(p[2], v);
            p[3] = 255;
        }
    });
}

void Rect(const DrawTarget& t, float x, float y, float w, float h, float level)
{
    // Tested before rounding, because a width of 0.6 pixels would otherwise round up to a full
    // one.
    if (w * static_cast<float>(t.w) < 1.0f || h * static_cast<float>(t.h) < 1.0f)
        return;
    if (!IsArgb(t) && !IsSingle(t))
        return;
    const uint8_t v = LevelByte(level);
    const int bytes = IsArgb(t) ? 4 : 1;
    // On ARGB images alpha is filled with the level as well: 0.5 gives 128 in all four bytes.
    ForEachPixel(t, PixelBox(t, x, y, w, h), [&](uint8_t* p, int, int) { std::fill(p, p + bytes, v); });
}

void Ellipse(const DrawTarget& t, float x, float y, float w, float h, float level)
{
    if (!IsSingle(t))
        return;
    const juce::Rectangle<int> box = PixelBox(t, x, y, w, h);
    if (box.getWidth() < 2 || box.getHeight() < 2)
        return; // no pixel lies strictly inside a box of one row or column
    const uint8_t v = LevelByte(level);
    // Dividing by the last index puts the outer pixels at exactly -0.5 and 0.5. The strict
    // comparison below then leaves the outermost rows and columns untouched.
    const double rows = box.getHeight() - 1;
    const double cols = box.getWidth() - 1;
    ForEachPixel(t, box, [&](uint8_t* p, int col, int row) {
        const double a = row / rows - 0.5;
        const double b = col / cols - 0.5;
        if (a * a + b * b < 0.25)
            p[0] = v;
    });
}

void Pillow(const DrawTarget& t, float x, float y, float w, float h)
{
    const juce::Rectangle<int> box = PixelBox(t, x, y, w, h);
    const double last = box.getHeight() - 1;
    ForEachPixel(t, box, [&](uint8_t* p, int, int row) {
        // A half sine over the rows of the box; a box of one row takes 0 instead of dividing by
        // zero.
        const double s = last > 0.0 ? std::max(std::sin(kPi * row / last), 0.0) : 0.0;
        // Above 0.8 the curve is flattened, and the bytes stay small: s = 0.5 gives 5, and s = 1
        // gives floor(9.83) = 9.
        const double value = (std::min(s, 0.8) + std::max((s - 0.8) / 1.5, 0.0)) * 10.0 + 0.5;
        p[0] = static_cast<uint8_t>(std::floor(value));
    });
}

void InsetRect(const DrawTarget& t, float x, float y, float w, float h, float level)
{
    const juce::Rectangle<int> box = PixelBox(t, x, y, w, h);
    const uint8_t v = LevelByte(level);
    const bool argb = IsArgb(t);
    ForEachPixel(t, box, [&](uint8_t* p, int col, int row) {
        // The border is two columns wide at the sides but one row high at top and bottom, so a box
        // of 10 x 6 keeps 6 x 4 inside. It is written as zeros, which erases what lay under it; a
        // box up to four wide is all border.
        const bool border = col < 2 || col >= box.getWidth() - 2 || row == 0 || row == box.getHeight() - 1;
        p[0] = border ? 0 : v;
        if (argb)
        {
            p[1] = p[2] = border ? 0 : v;
            p[3] = border ? 0 : 255;
        }
    });
}

void FillRegionWithTwo(const DrawTarget& t)
{
    ForEachPixel(t, Region(t), [](uint8_t* p, int, int) { p[0] = 2; });
}

} // namespace LevelPatterns
