/*
 * Decodes single draw commands from a list's bytes and renders them through JUCE. One entry point
 * only measures a command's arguments, the other reads and draws them; a player may find the end
 * of a texture with the first and then play it with the second, so both must agree on the length
 * of every code. Coordinates mostly arrive as fractions of the region and become pixels through
 * DrawTarget. Commands share the state of the target's Graphics: a colour or gradient set by one
 * command fills the shapes of later ones, and a rotation lasts until the saved state is restored.
 */
#include "render/ExecuteDrawCommand.h"

#include "core/HeatMapRegistry.h"
#include "render/DrawArgReader.h"
#include "render/LevelPatterns.h"
#include "render/TextCommand.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

// The bytes lie in the order blue, green, red, alpha, so 00 80 FF FF is an opaque orange with red
// 255 and green 128. The reads are separate statements because the evaluation order of function
// arguments is not fixed.
juce::Colour ReadColour(DrawArgReader& in)
{
    const uint8_t b = in.U8();
    const uint8_t g = in.U8();
    const uint8_t r = in.U8();
    const uint8_t a = in.U8();
    return juce::Colour(r, g, b, a);
}

// A rectangle in image pixels. Width and height keep the sign of their fractions, so they can be
// negative.
struct Box
{
    float x, y, w, h;
};

// The position is offset by the region's origin, the size only scaled. In a region at x 10 that is
// 200 wide, fx 0.25 gives 60 and fw 0.5 gives 100.
Box ReadBox(DrawArgReader& in, const DrawTarget& t)
{
    const float fx = in.F32();
    const float fy = in.F32();
    const float fw = in.F32();
    const float fh = in.F32();
    return {t.Px(fx), t.Py(fy), t.Pw(fw), t.Ph(fh)};
}

// No texture is larger than an atlas page: ramps and hatches never need more
// steps or lines than its side has pixels.
constexpr float kMaxSteps = 4096.0f;

// Steps of a ramp: round(steps), at most one per pixel of the box's larger
// side (each step shrinks the box by a pixel, so later ones would draw nothing).
int StepCount(float steps, const Box& b)
{
    // For a box of 100 x 20 the limit is 101, so a request for 300 steps yields 101.
    const float most = std::min(std::max(std::abs(b.w), std::abs(b.h)) + 1.0f, kMaxSteps);
    // This test must precede the clamp: a NaN would pass through it, and lround has no defined
    // result for one. An infinite count also gives 0, not the limit.
    if (!std::isfinite(steps))
        return 0;
    return static_cast<int>(std::lround(std::clamp(steps, 0.0f, most)));
}

// White has no saturation, so changing its brightness gives a grey, from black at 0 to white at 1.
juce::Colour WhiteWithBrightness(float brightness)
{
    return juce::Colours::white.withBrightness(brightness);
}

void SetGradient(DrawArgReader& in, const DrawTarget& t)
{
    const int stops = in.U8();
    const float x1 = in.F32(), y1 = in.F32(), x2 = in.F32(), y2 = in.F32();
    const bool radial = in.U8() != 0;
    // All stops are checked at once, five bytes each, so a gradient that is cut off never replaces
    // the current fill. The failed check also marks the reader, which makes ExecuteDrawCommand
    // return false.
    if (!in.Need(5 * static_cast<int64_t>(stops)))
        return;
    juce::ColourGradient gradient;
    gradient.point1 = {t.Px(x1), t.Py(y1)};
    gradient.point2 = {t.Px(x2), t.Py(y2)};
    gradient.isRadial = radial;
    for (int i = 0; i < stops; ++i)
    {
        const int percent = std::min<int>(in.U8(), 100);
        const juce::Colour colour = ReadColour(in);
        // The first stop is pinned to 0 because JUCE expects a gradient to have a colour there;
        // its percent byte is still read to keep the offset right. Percentages above 100 were cut,
        // so 250 lands at 1.0.
        gradient.addColour(i == 0 ? 0.0 : percent / 100.0, colour);
    }
    // With no stops the fill set before stays in force.
    if (stops > 0)
        t.graphics.setGradientFill(gradient);
}

// Zero and -1 are markers among the sizes, not lengths. In a region of 200 x 100, fh 0.5 with fw 0
// gives a circle 50 pixels wide that starts at fx; with fw -1, fx is its right edge instead, so fx
// 1 puts the left edge at 150 within the region.
void Ellipse(const DrawTarget& t, float fx, float fy, float fw, float fh, float thickness)
{
    float px = t.Px(fx);
    float pw = t.Pw(fw);
    const float ph0 = t.Ph(fh);
    if (fw == -1.0f || fw == 0.0f)
    {
        // A width fraction of h * H / W: a circle as tall as h.
        pw = DrawTarget::Safe(fh * static_cast<float>(t.h));
        if (fw == -1.0f)
            px -= pw;
    }
    // A zero height takes the width in pixels, again a circle. If both fractions are 0 the size is
    // 0 too.
    const float ph = fh == 0.0f ? pw : ph0;
    const float py = t.Py(fy);
    // The stroke is a fraction of the mean of the region's sides: 0.02 in 200 x 100 is 3 pixels.
    // Zero means filled.
    if (thickness != 0.0f)
        t.graphics.drawEllipse(px, py, pw, ph, DrawTarget::Safe(thickness * static_cast<float>(t.w + t.h) / 2.0f));
    else
        t.graphics.fillEllipse(px, py, pw, ph);
}

void SvgPath(const DrawTarget& t, const Box& box, float fh, const char* data)
{
    // JUCE's UTF-8 conversion must only see valid UTF-8: it overruns its
    // buffer on broken sequences. Path data that is not valid draws nothing.
    const int length = static_cast<int>(std::strlen(data));
    if (length == 0 || !juce::CharPointer_UTF8::isValidString(data, length))
        return;
    juce::Path path = juce::Drawable::parseSVGPath(juce::String::fromUTF8(data, length));
    if (path.isEmpty())
        return;
    // A negative height asks for an upside-down shape. The flip's own offset does not matter,
    // since the path is moved and scaled into the box afterwards, which is why the area takes
    // absolute sizes.
    if (fh < 0.0f)
        path.applyTransform(juce::AffineTransform::verticalFlip(1.0f));
    const juce::Rectangle<float> area(box.x, box.y, std::abs(box.w), std::abs(box.h));
    path.applyTransform(path.getTransformToScaleToFit(area, true, juce::Justification::centred));
    t.graphics.fillPath(path);
}

// Strokes the response of a low-pass filter, with one point per semitone from note 23 (about 31
// Hz) to note 135 (about 19.9 kHz, still under half the sample rate). Note 69 is 440 Hz and lies
// at 49/120 of the width. The height is logarithmic: magnitude 1 is the middle of the region, e
// the top edge and 1/e the bottom edge.
void FilterCurve(const DrawTarget& t, float frequency, float q)
{
    constexpr double sampleRate = 44100.0;
    // JUCE's filter design needs a positive frequency below half the sample rate and a positive q,
    // so other values draw nothing.
    if (!std::isfinite(frequency) || !std::isfinite(q) || frequency <= 0.0f || frequency >= sampleRate / 2.0 ||
        q <= 0.0f)
        return;
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass(sampleRate, frequency, q);
    juce::Path path;
    for (int note = 23; note <= 135; ++note)
    {
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const double magnitude = coefficients->getMagnitudeForFrequency(f, sampleRate);
        const float px = static_cast<float>(t.x) + static_cast<float>(note - 20) / 120.0f * static_cast<float>(t.w);
        // A magnitude of 0, infinity or NaN (coefficients of extreme values)
        // puts the point at infinity: it is kept within the rasteriser's
        // range like every other coordinate, before JUCE turns the path's
        // bounds into whole pixels.
        const double y = t.y + (0.5 - 0.5 * std::log(std::abs(magnitude))) * static_cast<double>(t.h);
        const float py = DrawTarget::Safe(static_cast<float>(std::clamp(y, -1.0e7, 1.0e7)));
        if (note == 23)
            path.startNewSubPath(px, py);
        else
            path.lineTo(px, py);
    }
    t.graphics.strokePath(path,
                          juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

// Paints n rounded rectangles from the outside in, each over the last and centred on the box, so
// the order of the loop is what leaves the earlier ones visible as rims. The slope of one axis
// sets the number of steps, and that axis shrinks by a pixel per step; the other shrinks in
// proportion. For a 100 x 20 box with sy 0.5 and sx 0.25 there are 10 steps, and step 4 is 4
// pixels lower and 2 narrower.
void StripRamp(const DrawTarget& t, const Box& b, float corner, float sx, float sy, float from, float to)
{
    // Wide and square boxes step along their height, as does a tall one without an sx. A wide box
    // whose sy is 0 therefore draws nothing.
    const bool vertical = b.w >= b.h || std::abs(sx) <= 0.0f;
    const float chosen = vertical ? sy : sx;
    const float other = vertical ? sx : sy;
    const int n = StepCount((vertical ? b.h : b.w) * std::abs(chosen), b);
    // The zero test also protects the ratio below, which divides by the chosen slope.
    if (n <= 0 || chosen == 0.0f)
        return;
    // A single step has no interval to divide by and is drawn at from.
    const float step = n != 1 ? (to - from) / static_cast<float>(n - 1) : 0.0f;
    const float q = chosen < 0.0f ? 0.5f : 2.0f;
    const float ratio = std::abs(other) / std::abs(chosen);
    const float radius = DrawTarget::Safe(corner * std::min(b.w, b.h));
    for (int k = 0; k < n; ++k)
    {
        const float kf = static_cast<float>(k);
        // The sign of the step picks the branch, because pow of a negative base with a fractional
        // exponent is NaN. From 0 to 1 in 5 steps, k = 2 has a base of 0.5: a positive slope gives
        // 0.25, a negative one about 0.71. Falling ramps use the inverse exponent.
        const float brightness = step >= 0.0f ? from + std::pow(step * kf, q) : from - std::pow(-step * kf, 1.0f / q);
        const float shrinkChosen = kf;
        // A tiny chosen slope makes the ratio huge or infinite: the shrink is
        // kept within the rasteriser's range like every other coordinate.
        const float shrinkOther = DrawTarget::Safe(std::min(kf * ratio, 1.0e6f));
        const float dw = vertical ? shrinkOther : shrinkChosen;
        const float dh = vertical ? shrinkChosen : shrinkOther;
        t.graphics.setColour(WhiteWithBrightness(brightness));
        t.graphics.fillRoundedRectangle(b.x + dw / 2.0f, b.y + dh / 2.0f, b.w - dw, b.h - dh, radius);
    }
}

void Hatch(const DrawTarget& t, const Box& b, float style, float brightness)
{
    // The scale is the reciprocal of the display's, so a style of 0.25 or less shows only at
    // display scales of about 2 and up. Written as a negation, the test also rejects a NaN style
    // on coarser displays.
    if (!(t.scale < 0.51f || style > 0.25f))
        return;
    t.graphics.setColour(WhiteWithBrightness(brightness));
    // 0.5 is exact in a float, so it can serve as a selector. It draws nested ellipses inset by 1,
    // 3, 5 and so on, up to half the box's height; other styles draw a horizontal line every third
    // pixel.
    if (style == 0.5f)
    {
        for (int k = 1; static_cast<float>(k) < std::min(b.h / 2.0f, kMaxSteps); k += 2)
        {
            const float kf = static_cast<float>(k);
            t.graphics.drawEllipse(b.x + kf, b.y + kf, b.w - 2.0f * kf, b.h - 2.0f * kf, brightness + 0.1f);
        }
        return;
    }
    for (int offset = 1; static_cast<float>(offset) < std::min(b.h, kMaxSteps); offset += 3)
        t.graphics.drawHorizontalLine(static_cast<int>(b.y) + offset, b.x, b.x + b.w);
}

// Like StripRamp, but the height alone sets the step count, both sides shrink by one pixel per
// step, and the corner radius is half the shorter side.
void NestedRamp(const DrawTarget& t, const Box& b, float s, float from, float to)
{
    const int n = StepCount(std::abs(s) * b.h, b);
    if (n <= 0)
        return;
    // A single step has no spread to divide: it is drawn at `from`.
    const float step = n > 1 ? (to - from) / static_cast<float>(n - 1) : 0.0f;
    const float q = s < 0.0f ? 0.5f : 2.0f;
    const float radius = std::min(b.w, b.h) / 2.0f;
    for (int k = 0; k < n; ++k)
    {
        const float kf = static_cast<float>(k);
        // The exponents are 4 for a rising ramp and 1 for a falling one when s is positive, and
        // the other way round when it is negative. Halfway from 0 to 1, that is 0.0625 for a
        // positive s and 0.5 for a negative one.
        const float brightness =
            step >= 0.0f ? from + std::pow(step * kf, 2.0f * q) : from - std::pow(-step * kf, 2.0f / q);
        t.graphics.setColour(WhiteWithBrightness(brightness));
        t.graphics.fillRoundedRectangle(b.x + kf / 2.0f, b.y + kf / 2.0f, b.w - kf, b.h - kf, radius);
    }
}

// The map is drawn only when the writer registered its address: the value
// read from the list is a name to look up, never a pointer to follow.
void HeatMap(const DrawTarget& t, int32_t columns, int32_t rows, uint64_t address)
{
    // Both counts are limited before they are multiplied, so there are at most 4096 x 4096 cells
    // to look up and paint.
    if (columns <= 0 || rows <= 0 || columns > 4096 || rows > 4096)
        return;
    HeatMapRegistry::Read(address, static_cast<int64_t>(columns) * rows, [&](const float* values) {
        // Cell sizes stay fractional so that the grid spans the region exactly: 200 columns in 300
        // pixels are 1.5 pixels each. The values are stored row by row and used only inside this
        // callback.
        const float cw = static_cast<float>(t.w) / static_cast<float>(columns);
        const float ch = static_cast<float>(t.h) / static_cast<float>(rows);
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i)
            {
                const float v = values[static_cast<size_t>(j) * static_cast<size_t>(columns) + static_cast<size_t>(i)];
                t.graphics.setColour(juce::Colours::black.withBrightness(std::isfinite(v) ? v : 0.0f));
                t.graphics.fillRect(static_cast<float>(t.x) + static_cast<float>(i) * cw,
                                    static_cast<float>(t.y) + static_cast<float>(j) * ch, cw, ch);
            }
    });
}

void PointerGlow(const DrawTarget& t, const Box& b, float angle)
{
    const float cx = b.x + b.w / 2.0f;
    const float cy = b.y + b.h / 2.0f;
    const float radius = b.w / 2.0f;
    for (int i = 1; i <= 10; ++i)
    {
        t.graphics.setColour(WhiteWithBrightness(0.6f + 0.04f * static_cast<float>(i)));
        t.graphics.fillPath(KnobPointerPath(cx, cy, (1.0f - 0.05f * static_cast<float>(i)) * radius, angle));
        // The hub is drawn in the last pass, so it takes that pass's white and lies on top of all
        // ten pointers.
        if (i == 10)
        {
            const float d = 0.35f * radius;
            t.graphics.fillEllipse(cx - d / 2.0f, cy - d / 2.0f, d, d);
        }
    }
}
} // namespace

// Walks the arguments without drawing; offset is the byte after the code. Returns their length, or
// -1 when they run past the end. Any change to a command's layout has to be made both here and in
// ExecuteDrawCommand, or a scan would take argument bytes for codes.
int64_t DrawCommandArgumentBytes(uint8_t code, const uint8_t* bytes, int32_t size, int32_t offset)
{
    DrawArgReader in(bytes, size, offset);
    int64_t fixed = 0;
    switch (code)
    {
        case 5:
        case 12: fixed = 4; break;
        case 31: fixed = 8; break;
        case 70:
        case 76: fixed = 12; break;
        case 42:
        case 77: fixed = 16; break;
        case 122: fixed = 17; break;
        case 11:
        case 13:
        case 14:
        case 32:
        case 120:
        case 121:
        case 123:
        case 124:
        case 125:
        case 126: fixed = 20; break;
        case 16:
        case 22:
        case 117: fixed = 24; break;
        case 19:
        case 118:
        case 119: fixed = 28; break;
        case 116: fixed = 36; break;
        case 6:
        {
            const int stops = in.U8();
            // Four floats and the radial flag make 17 bytes, then each stop has a percent byte and
            // a four-byte colour.
            in.Skip(17);
            in.Skip(5 * static_cast<int64_t>(stops));
            break;
        }
        case 15:
            in.Skip(18);
            in.Text(false);
            break;
        case 17:
            in.Skip(16);
            // The closing NUL is not counted here; it is met next as code 0, which has no
            // arguments. Drawing this command leaves the offset at the same place.
            in.Text(true);
            break;
        case 18:
        {
            in.Skip(20);
            const int32_t n = in.I32();
            if (n < 0)
                return -1;
            in.Skip(4 * static_cast<int64_t>(n));
            break;
        }
        case 30:
        {
            const int n = in.U16BE();
            // A path of 3 points takes 2 bytes for the count, 4 for the thickness and 24 for the
            // points, 30 in all.
            in.Skip(4 + 8 * static_cast<int64_t>(n));
            break;
        }
        case 43:
        {
            const int32_t columns = in.I32();
            const int32_t rows = in.I32();
            const int64_t cellsThere = in.Remaining() / 4;
            // With 100 bytes left there are 25 cells; 6 columns then allow 25 / 6 = 4 rows, and a
            // fifth is refused. The test on columns also keeps the division from dividing by zero.
            if (!in.ok() || columns < 0 || rows < 0 || (columns > 0 && rows > cellsThere / columns))
                return -1;
            in.Skip(4 * static_cast<int64_t>(columns) * rows);
            break;
        }
        // Codes without arguments and unknown codes both measure 0, so the byte after them is
        // taken as the next code.
        default: break;
    }
    if (fixed > 0)
        in.Skip(fixed);
    if (!in.ok())
        return -1;
    return in.Offset() - offset;
}

// The outline of a knob pointer with tip radius rho. Angle 0 points down and growing angles turn
// it clockwise on screen: pi / 2 is left, pi is up. The points follow the angle round the centre,
// from one flank over the five-point tip to the other flank and then the tail, so the outline does
// not cross itself.
juce::Path KnobPointerPath(float cx, float cy, float rho, float angle)
{
    const float e = angle - kPi / 2.0f;
    auto at = [&](float theta, float d) {
        return juce::Point<float>(cx - d * std::cos(theta), cy - d * std::sin(theta));
    };
    juce::Path path;
    path.startNewSubPath(at(e - 1.8f, 0.4f * rho));
    for (const float da : {-0.38f, -0.19f, 0.0f, 0.19f, 0.38f})
        path.lineTo(at(e + da, rho));
    path.lineTo(at(e + 1.8f, 0.4f * rho));
    // These points add the offset where at() subtracts it, which puts the narrow tail opposite the
    // tip, at 0.8 of its length.
    for (const float theta : {e - 0.02f, e + 0.02f})
        path.lineTo(cx + 0.8f * rho * std::cos(theta), cy + 0.8f * rho * std::sin(theta));
    path.lineTo(at(e - 1.8f, 0.4f * rho));
    path.closeSubPath();
    return path;
}

// Draws one command; offset enters just past its code and leaves just past its arguments. It
// returns false, with offset unchanged, when the arguments are cut off, and the players stop
// there. An unknown code succeeds without drawing or moving the offset.
bool ExecuteDrawCommand(uint8_t code, const uint8_t* bytes, int32_t size, int32_t& offset, const DrawTarget& t)
{
    DrawArgReader in(bytes, size, offset);
    juce::Graphics& g = t.graphics;
    // Each case first reads (and so checks) all its arguments, then draws
    // only when they were all there.
    switch (code)
    {
        case 5:
        {
            const juce::Colour colour = ReadColour(in);
            if (in.ok())
                g.setColour(colour);
            break;
        }
        case 6: SetGradient(in, t); break;
        case 11:
        {
            // Declarations are evaluated from left to right, so reads listed in one statement keep
            // the order of the list; reads passed directly as function arguments might not.
            const Box b = ReadBox(in, t);
            const float thickness = in.F32();
            if (!in.ok())
                break;
            // The outline's thickness is a fraction of the box's shorter side. On a single-channel
            // image a plain fill passes on only the target, so the box has no influence there.
            if (thickness != 0.0f)
                g.drawRect(b.x, b.y, b.w, b.h, DrawTarget::Safe(thickness * std::min(b.w, b.h)));
            else if (t.image.getFormat() == juce::Image::SingleChannel)
                LevelPatterns::FillRegionWithTwo(t);
            else
                g.fillRect(b.x, b.y, b.w, b.h);
            break;
        }
        case 12:
        {
            const int x = in.U16BE();
            const int y = in.U16BE();
            // These are pixels of the whole image, with no region origin added.
            if (in.ok())
                g.fillRect(x, y, 1, 1);
            break;
        }
        case 13:
        {
            const float x1 = in.F32(), y1 = in.F32(), x2 = in.F32(), y2 = in.F32(), thickness = in.F32();
            if (in.ok())
                g.drawLine(t.Px(x1), t.Py(y1), t.Px(x2), t.Py(y2), DrawTarget::Safe(thickness * t.MinSide()));
            break;
        }
        case 14:
        {
            const float x = in.F32(), y = in.F32(), w = in.F32(), h = in.F32(), thickness = in.F32();
            if (in.ok())
                Ellipse(t, x, y, w, h, thickness);
            break;
        }
        case 15:
        {
            const float x = in.F32(), y = in.F32(), w = in.F32(), h = in.F32();
            const uint8_t maxLines = in.U8(), font = in.U8();
            // The text points into the list's bytes and is not copied. When its NUL is missing it
            // is an empty string, and ok() is false.
            const char* text = in.Text(false);
            if (in.ok())
                DrawTextCommand(t, x, y, w, h, maxLines, font, text);
            break;
        }
        case 16:
        {
            const Box b = ReadBox(in, t);
            const float corner = in.F32(), thickness = in.F32();
            if (!in.ok())
                break;
            const float side = std::min(b.w, b.h);
            if (thickness != 0.0f)
                g.drawRoundedRectangle(b.x, b.y, b.w, b.h, DrawTarget::Safe(corner * side),
                                       DrawTarget::Safe(thickness * side));
            else
                g.fillRoundedRectangle(b.x, b.y, b.w, b.h, DrawTarget::Safe(corner * side));
            break;
        }
        case 17:
        {
            // ReadBox returns the height only in pixels, but SvgPath needs the sign of the raw
            // fraction. It is the fourth float, 12 bytes in, read here by a second reader so that
            // the main one keeps its place.
            const float fh = [&] {
                DrawArgReader peek(bytes, size, offset + 12);
                return peek.F32();
            }();
            const Box b = ReadBox(in, t);
            const char* data = in.Text(true); // the NUL is read next, as a no-op
            if (in.ok())
                SvgPath(t, b, fh, data);
            break;
        }
        case 18:
        {
            const Box b = ReadBox(in, t);
            // Read only to step past these four bytes.
            in.I32();
            const int32_t n = in.I32();
            if (!in.ok() || n < 0 || !in.Need(4 * static_cast<int64_t>(n)))
            {
                // A negative count does not mark the reader by itself. Asking for -1 bytes does,
                // so that the command is reported as cut off.
                in.Need(-1);
                break;
            }
            for (int32_t i = 0; i < n; ++i)
            {
                const float v = in.F32();
                // One dot per sample: 4 samples across 100 pixels stand at 0, 25, 50 and 75. A
                // value of 1 is at the top of the box, 0 in the middle and -1 at the bottom.
                g.fillRect(b.x + static_cast<float>(i) * b.w / static_cast<float>(n),
                           DrawTarget::Safe(b.y + b.h / 2.0f - v * b.h / 2.0f), 1.0f, 1.0f);
            }
            break;
        }
        case 19:
        {
            const Box b = ReadBox(in, t);
            const float from = in.F32(), to = in.F32(), inner = in.F32();
            if (!in.ok())
                break;
            juce::Path path;
            path.addPieSegment(b.x, b.y, b.w, b.h, DrawTarget::SafeAngle(from), DrawTarget::SafeAngle(to),
                               std::isfinite(inner) ? std::clamp(inner, -1.0f, 1.0f) : 0.0f);
            g.fillPath(path);
            break;
        }
        case 22:
        {
            in.F32();
            const float f1 = in.F32(), f2 = in.F32(), f3 = in.F32(), f4 = in.F32();
            const int32_t notches = in.I32();
            if (in.ok())
                LevelPatterns::KnobFace(t, f1, f2, f3, f4, notches);
            break;
        }
        case 30:
        {
            const int n = in.U16BE();
            const float thickness = in.F32();
            // Checked before the path is built, so a list of points that breaks off is not drawn
            // in part.
            if (!in.Need(8 * static_cast<int64_t>(n)))
                break;
            juce::Path path;
            for (int i = 0; i < n; ++i)
            {
                const float x = t.Px(in.F32());
                const float y = t.Py(in.F32());
                if (i == 0)
                    path.startNewSubPath(x, y);
                else
                    path.lineTo(x, y);
            }
            if (n == 0)
                break;
            // The thickness is in pixels here, not a fraction as for lines and rectangles; 0 fills
            // the shape.
            if (thickness != 0.0f)
                g.strokePath(path, juce::PathStrokeType(DrawTarget::Safe(thickness), juce::PathStrokeType::mitered,
                                                        juce::PathStrokeType::rounded));
            else
                g.fillPath(path);
            break;
        }
        case 31:
        {
            const float frequency = in.F32(), q = in.F32();
            if (in.ok())
                FilterCurve(t, frequency, q);
            break;
        }
        case 32:
        {
            const float cx = in.F32(), cy = in.F32(), radius = in.F32(), end = in.F32(), level = in.F32();
            if (in.ok())
                LevelPatterns::Arc(t, cx, cy, radius, end, level);
            break;
        }
        case 42:
        {
            const int32_t columns = in.I32(), rows = in.I32();
            // The 64-bit address is stored with its low half first.
            const uint32_t low = static_cast<uint32_t>(in.I32()), high = static_cast<uint32_t>(in.I32());
            if (in.ok())
                HeatMap(t, columns, rows, (static_cast<uint64_t>(high) << 32) | low);
            break;
        }
        case 43:
        {
            const int32_t columns = in.I32();
            const int32_t rows = in.I32();
            // Divided rather than multiplied: two counts near 2^31 overflow
            // even a 64-bit product.
            const int64_t cellsThere = in.Remaining() / 4;
            if (!in.ok() || columns < 0 || rows < 0 || (columns > 0 && rows > cellsThere / columns) ||
                !in.Need(4 * static_cast<int64_t>(columns) * static_cast<int64_t>(rows)))
            {
                in.Need(-1);
                break;
            }
            for (int32_t j = 0; j < rows; ++j)
                for (int32_t i = 0; i < columns; ++i)
                {
                    const uint8_t b0 = in.U8(), b1 = in.U8(), b2 = in.U8(), b3 = in.U8();
                    g.setColour(juce::Colour(b1, b2, b0, b3));
                    g.fillRect(t.x + i, t.y + j, 1, 1);
                }
            break;
        }
        case 70:
        {
            const float angle = in.F32(), px = in.F32(), py = in.F32();
            if (!in.ok())
                break;
            // The state is saved before rotating, so that code 80 can undo the rotation. Restoring
            // also brings back the earlier fill and clip, so a colour set in between is lost.
            g.saveState();
            g.addTransform(juce::AffineTransform::rotation(DrawTarget::SafeAngle(angle), t.Px(px), t.Py(py)));
            break;
        }
        case 76:
        {
            const float hue = in.F32(), saturation = in.F32(), value = in.F32();
            if (in.ok())
                LevelPatterns::Disc(t, hue, saturation, value);
            break;
        }
        case 77:
        {
            in.F32();
            in.F32();
            const float low = in.F32(), high = in.F32();
            if (in.ok())
                LevelPatterns::Ribs(t, low, high);
            break;
        }
        case 80: g.restoreState(); break;
        case 116:
        {
            const Box b = ReadBox(in, t);
            const float corner = in.F32(), sx = in.F32(), sy = in.F32(), from = in.F32(), to = in.F32();
            if (in.ok())
                StripRamp(t, b, corner, sx, sy, from, to);
            break;
        }
        case 117:
        {
            const Box b = ReadBox(in, t);
            const float style = in.F32(), brightness = in.F32();
            if (in.ok())
                Hatch(t, b, style, brightness);
            break;
        }
        case 118:
        {
            const Box b = ReadBox(in, t);
            const float s = in.F32(), from = in.F32(), to = in.F32();
            if (in.ok())
                NestedRamp(t, b, s, from, to);
            break;
        }
        case 119:
        {
            const Box b = ReadBox(in, t);
            const float angle = in.F32();
            // The last two floats are unused but must be read, or the offset would end 8 bytes
            // short of the next code.
            in.F32();
            in.F32();
            if (in.ok())
                PointerGlow(t, b, DrawTarget::SafeAngle(angle));
            break;
        }
        case 120:
        case 121:
        {
            const Box b = ReadBox(in, t);
            const float angle = in.F32();
            // Filled with the current colour or gradient, whereas code 119 sets its own greys.
            if (in.ok())
                g.fillPath(
                    KnobPointerPath(b.x + b.w / 2.0f, b.y + b.h / 2.0f, b.w / 2.0f, DrawTarget::SafeAngle(angle)));
            break;
        }
        case 122:
        {
            const float cx = in.F32(), cy = in.F32(), inner = in.F32(), outer = in.F32();
            const uint8_t style = in.U8();
            if (in.ok())
                LevelPatterns::ArcShaded(t, cx, cy, inner, outer, style);
            break;
        }
        case 123:
        case 124:
        case 125:
        case 126:
        {
            // The four codes share one layout. Code 125 ignores the level, which is still read to
            // keep the length at 20 bytes.
            const float x = in.F32(), y = in.F32(), w = in.F32(), h = in.F32(), level = in.F32();
            if (!in.ok())
                break;
            if (code == 123)
                LevelPatterns::Rect(t, x, y, w, h, level);
            else if (code == 124)
                LevelPatterns::Ellipse(t, x, y, w, h, level);
            else if (code == 125)
                LevelPatterns::Pillow(t, x, y, w, h);
            else
                LevelPatterns::InsetRect(t, x, y, w, h, level);
            break;
        }
        default: break;
    }
    // Every cut-off case ends up here through the reader's flag, which stays false once it is set.
    if (!in.ok())
        return false;
    offset = in.Offset();
    return true;
}
