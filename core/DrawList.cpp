/*
 * Encodes drawing calls as a compact byte stream and lets a reader step through it again. Writers
 * that draw go through Begin, which puts out the code byte and marks the list as changed, then
 * append their fields in a fixed order; the colour and gradient writers only append state for the
 * commands after them. DrawCommandLength holds the same layouts, and ContainsText finds the next
 * command only by adding that length, so a field added to a writer needs the matching length
 * there.
 */
#include "core/DrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Builds the value byte by byte, so neither alignment nor host byte order matters; the caller has
// checked that four bytes are there. The shifts are unsigned because a top byte of 0x80 or more
// would otherwise reach the sign bit: FF FF FF FF gives -1.
int32_t ReadInt32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Length of a NUL-terminated text starting at `at`, NUL included; -1 when
// the NUL lies beyond `size`.
int32_t TextLength(const uint8_t* data, int32_t size, int32_t at)
{
    // Past the end, size - at would be negative and turn into a huge search length as a size_t.
    // With at equal to size the search covers nothing and finds no NUL.
    if (at > size)
        return -1;
    const void* nul = std::memchr(data + at, 0, size_t(size - at));
    if (nul == nullptr)
        return -1;
    return int32_t(static_cast<const uint8_t*>(nul) - (data + at)) + 1;
}
}

// ---------------------------------------------------------------------------
// Bookkeeping

GradientSpec HeaderGradient(float background, float lowest)
{
    GradientSpec gradient;
    gradient.stops = 3;
    gradient.x1 = 0.5f;
    gradient.y1 = 0.0f;
    gradient.x2 = 0.5f;
    gradient.y2 = 0.5f;
    gradient.radial = 0;
    // With background 0.2 this is level 0.4, byte 102, and the next stop is 0.266, byte 68. Keep
    // background within 0..0.5: the level is twice as large, and above 1 it wraps instead of
    // staying white.
    gradient.colours[0] = ColorGrey(2.0f * background);
    gradient.colours[1] = ColorGrey(1.33f * background);
    gradient.colours[2] = ColorGrey(lowest);
    gradient.positions[0] = 0;
    gradient.positions[1] = 12;
    gradient.positions[2] = 50;
    return gradient;
}

void DrawList::Reset()
{
    buffer.Clear();
    // Emptying counts as a change too, so that the renderer replaces what it drew from the old
    // bytes.
    changed = 1;
    placeholder = 3;
}

int32_t DrawList::Size() const
{
    return buffer.size;
}

// Starts a command that draws. Passing false leaves placeholder as it is, so one clearing command
// settles it until the next Reset, whatever follows.
void DrawList::Begin(uint8_t code, bool clearsPlaceholder)
{
    buffer.WriteByte(code);
    changed = 1;
    if (clearsPlaceholder)
        placeholder = 0;
}

// Writes no count: the command code fixes the number of values. Five floats after the code byte
// make the 21 bytes that DrawCommandLength expects.
void DrawList::WriteFloats(std::initializer_list<float> values)
{
    for (float v : values)
        buffer.WriteFloat(v);
}

// Gives the same bytes as the packed-word SetColour: red 0x10, green 0x20, blue 0x30, alpha 0xFF
// goes out as 30 20 10 FF, just like the word 0xFF102030.
void DrawList::WriteColourBytes(CanvasColor colour)
{
    buffer.WriteByte(colour.b);
    buffer.WriteByte(colour.g);
    buffer.WriteByte(colour.r);
    buffer.WriteByte(colour.a);
}

int32_t DrawCommandLength(const uint8_t* data, int32_t size, int32_t at)
{
    if (data == nullptr || at < 0 || at >= size)
        return 0;
    const int32_t left = size - at;
    // Kept in 64 bits until it has been compared with what is left, so that a huge count cannot
    // wrap into a plausible length.
    int64_t length = 0;
    switch (data[at])
    {
        case kDrawRegion: length = 9; break;
        case kDrawSetColour: length = 5; break;
        case kDrawSetGradient:
            if (left < 2)
                return 0;
            // Code, stop count, four floats and the radial byte make 19; each stop adds a position
            // byte and four colour bytes, so three stops take 34.
            length = 19 + 5 * int64_t(data[at + 1]);
            break;
        case kDrawRect:
        case kDrawLine:
        case kDrawEllipse:
        case kDrawLevelRect:
        case kDrawLevelEllipse:
        case kDrawLevelPillow: length = 21; break;
        case kDrawText:
        {
            // The text begins after the code, four floats and the lines and font bytes: 1 + 16 + 2
            // = 19.
            const int32_t t = TextLength(data, size, at + 19);
            if (t < 0)
                return 0;
            length = 19 + t;
            break;
        }
        case kDrawRoundedRect: length = 25; break;
        case kDrawSvgPath:
        {
            const int32_t t = TextLength(data, size, at + 17);
            if (t < 0)
                return 0;
            length = 17 + t;
            break;
        }
        case kDrawBars:
            if (left < 25)
                return 0;
            length = 25 + 4 * int64_t(ReadInt32(data + at + 21));
            break;
        case kDrawPieSegment: length = 29; break;
        case kDrawPolyline:
            if (left < 3)
                return 0;
            // Code, 16-bit count and thickness make 7, and each point is two floats: the 4 points
            // of FillTriangle give 39.
            length = 7 + 8 * int64_t((data[at + 1] << 8) | data[at + 2]);
            break;
        case kDrawPixelGrid:
        {
            if (left < 9)
                return 0;
            // Negative sizes, or more cells than the list holds, make a forged
            // or cut-off command; the cell count is checked before it is
            // multiplied, so no size overflows.
            const int64_t columns = ReadInt32(data + at + 1), rows = ReadInt32(data + at + 5);
            const int64_t cells = (left - 9) / 4;
            // A 3 by 2 grid with 33 bytes left has room for 6 cells, and 6 / 3 allows the 2 rows.
            // With zero columns the division is skipped and the command is just its 9-byte header,
            // whatever the row count.
            if (columns < 0 || rows < 0 || (columns > 0 && rows > cells / columns))
                return 0;
            length = 9 + 4 * columns * rows;
            break;
        }
        case kDrawHeatMap: length = 17; break;
        case kDrawLevelDisc: length = 13; break;
        case kDrawLevelRibs: length = 17; break;
        case kDrawStripRamp: length = 37; break;
        case kDrawHatch: length = 25; break;
        case kDrawNestedRamp: length = 29; break;
        case kDrawLevelArcShaded: length = 18; break;
        default: return 0;
    }
    if (length < 1 || length > left)
        return 0;
    return int32_t(length);
}

bool DrawList::ContainsText(const char* text) const
{
    if (text == nullptr)
        return false;
    const uint8_t* data = buffer.data;
    const int32_t size = buffer.size;
    const size_t wanted = std::strlen(text) + 1; // compare the NUL too
    int32_t at = 0;
    while (at < size)
    {
        // A valid length is at least 1, so the walk moves forward on every pass.
        const int32_t length = DrawCommandLength(data, size, at);
        if (length == 0)
            return false; // unknown or cut-off command: nothing past it can be trusted
        // The length less 19 is the stored text with its NUL. Testing it first keeps memcmp inside
        // the command: "Hi" needs 3 bytes, so only a command of 22 bytes can match.
        if (data[at] == kDrawText && size_t(length - 19) == wanted && std::memcmp(data + at + 19, text, wanted) == 0)
            return true;
        at += length;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writers

void DrawList::SetColour(uint32_t colour)
{
    // Written without Begin: a colour draws nothing by itself, so changed and placeholder stay as
    // they are.
    buffer.WriteByte(kDrawSetColour);
    buffer.WriteUInt32(colour);
}

void DrawList::SetColour(CanvasColor colour)
{
    buffer.WriteByte(kDrawSetColour);
    WriteColourBytes(colour);
}

void DrawList::SetGradient(const GradientSpec& g)
{
    // The clamp keeps the loop inside the three-entry arrays and makes the stop byte agree with
    // the entries that follow, from which the reader works out the length.
    const int32_t stops = std::clamp(g.stops, 1, 3);
    buffer.WriteByte(kDrawSetGradient);
    buffer.WriteByte(stops);
    WriteFloats({g.x1, g.y1, g.x2, g.y2});
    buffer.WriteByte(g.radial);
    for (int32_t i = 0; i < stops; ++i)
    {
        buffer.WriteByte(g.positions[i]);
        WriteColourBytes(g.colours[i]);
    }
}

void DrawList::Rect(float x, float y, float w, float h, float thickness)
{
    // Only a positive thickness clears placeholder; a rectangle of thickness 0 leaves it alone.
    Begin(kDrawRect, thickness > 0.0f);
    WriteFloats({x, y, w, h, thickness});
}

void DrawList::Ellipse(float x, float y, float w, float h, float thickness)
{
    Begin(kDrawEllipse, true);
    WriteFloats({x, y, w, h, thickness});
}

void DrawList::Line(float x1, float y1, float x2, float y2, float thickness)
{
    Begin(kDrawLine, true);
    WriteFloats({x1, y1, x2, y2, thickness});
}

void DrawList::RoundedRect(float x, float y, float w, float h, float corner, float thickness)
{
    Begin(kDrawRoundedRect, true);
    WriteFloats({x, y, w, h, corner, thickness});
}

void DrawList::Text(const char* text, float x, float y, float w, float h, int32_t lines, int32_t font)
{
    // Refused before Begin, so that no header is left in the list without its text.
    if (text == nullptr)
        return;
    Begin(kDrawText, true);
    WriteFloats({x, y, w, h});
    buffer.WriteByte(lines);
    buffer.WriteByte(font);
    buffer.WriteString(text);
}

void DrawList::SvgPath(const char* path, float x, float y, float w, float h)
{
    if (path == nullptr)
        return;
    Begin(kDrawSvgPath, true);
    WriteFloats({x, y, w, h});
    buffer.WriteString(path);
}

void DrawList::Bars(float x, float y, float w, float h, float reserved, const float* values, int32_t count)
{
    if (count < 2 || values == nullptr)
        return;
    Begin(kDrawBars, true);
    WriteFloats({x, y, w, h, reserved});
    buffer.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i)
        buffer.WriteFloat(values[i]);
}

void DrawList::PieSegment(float x, float y, float w, float h, float fromAngle, float toAngle, float innerProportion)
{
    Begin(kDrawPieSegment, true);
    WriteFloats({x, y, w, h, fromAngle, toAngle, innerProportion});
}

void DrawList::Polyline(const std::vector<std::pair<float, float>>& points, float thickness, CanvasColor colour)
{
    SetColour(colour);
    // The count field has 16 bits, so later points are dropped; a count that did not match the
    // points would mislead readers about where the next command starts. An empty vector still
    // writes a 7-byte command.
    const int32_t count = int32_t(std::min<size_t>(points.size(), 65535));
    Begin(kDrawPolyline, true);
    buffer.WriteUInt16BigEndian(count);
    buffer.WriteFloat(thickness);
    for (int32_t i = 0; i < count; ++i)
    {
        buffer.WriteFloat(points[size_t(i)].first);
        buffer.WriteFloat(points[size_t(i)].second);
    }
}

void DrawList::FillTriangle(float x1, float y1, float x2, float y2, float x3, float y3, CanvasColor colour)
{
    // The first corner is repeated to close the outline, and thickness 0 asks for a fill.
    Polyline({{x1, y1}, {x2, y2}, {x3, y3}, {x1, y1}}, 0.0f, colour);
}

void DrawList::PixelGrid(const uint8_t* firstPixel, int32_t strideBytes, int32_t columns, int32_t rows)
{
    // The command's size must fit the list's 32-bit size: a larger grid is
    // refused whole rather than written with a header that lies about it.
    if (firstPixel == nullptr || columns < 0 || rows < 0)
        return;
    const int64_t rowBytes = int64_t(columns) * 4;
    // The 9 is the header. For 32,768 by 32,768 pixels a row takes 131,072 bytes while the limit
    // per row is 65,535, so nothing is written. Dividing instead of multiplying avoids overflow,
    // and the rows > 0 test guards the division.
    if (rows > 0 && rowBytes > (std::numeric_limits<int32_t>::max() - 9) / rows)
        return;
    Begin(kDrawPixelGrid, true);
    buffer.WriteInt32(columns);
    buffer.WriteInt32(rows);
    const uint8_t* row = firstPixel;
    // The stride moves only the source pointer, so padding between source rows is not copied.
    // Without columns the loop is skipped, however many rows were asked for.
    for (int32_t r = 0; rowBytes > 0 && r < rows; ++r, row += strideBytes)
        buffer.WriteBytes(row, int32_t(rowBytes));
}

void DrawList::HeatMap(const float* values, int32_t columns, int32_t rows)
{
    Begin(kDrawHeatMap, true);
    buffer.WriteInt32(columns);
    buffer.WriteInt32(rows);
    // Widening through uintptr_t makes the address 8 bytes on every platform, which keeps the
    // command at its fixed 17.
    buffer.WriteInt64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(values)));
}

void DrawList::LevelDisc(float hue, float pointY, float pointX)
{
    Begin(kDrawLevelDisc, true);
    WriteFloats({hue, pointY, pointX});
}

void DrawList::LevelRibs(int32_t a, int32_t b, float low, float high)
{
    Begin(kDrawLevelRibs, true);
    buffer.WriteInt32(a);
    buffer.WriteInt32(b);
    WriteFloats({low, high});
}

void DrawList::StripRamp(float x, float y, float w, float h, float corner, float bevel, float levelOuter,
                         float levelInner)
{
    StripRampAlt(x, y, w, h, corner, bevel, bevel, levelOuter, levelInner);
}

void DrawList::StripRampAlt(float x, float y, float w, float h, float corner, float bevelX, float bevelY,
                            float levelOuter, float levelInner)
{
    Begin(kDrawStripRamp, true);
    WriteFloats({x, y, w, h, corner, bevelX, bevelY, levelOuter, levelInner});
}

void DrawList::Hatch(float x, float y, float w, float h, float a, float b)
{
    Begin(kDrawHatch, true);
    WriteFloats({x, y, w, h, a, b});
}

void DrawList::NestedRamp(float x, float y, float w, float h, float depth, float levelOuter, float levelInner)
{
    Begin(kDrawNestedRamp, true);
    WriteFloats({x, y, w, h, depth, levelOuter, levelInner});
}

void DrawList::LevelArcShaded(float cx, float cy, float innerRadius, float outerRadius, uint8_t style)
{
    Begin(kDrawLevelArcShaded, true);
    WriteFloats({cx, cy, innerRadius, outerRadius});
    buffer.WriteByte(style);
}

void DrawList::LevelRect(float x, float y, float w, float h, float level)
{
    // The false leaves placeholder alone, unlike in LevelEllipse and LevelPillow. An x of 0.75
    // with w 0.5 is written as w 0.25, so the right edge lands on 1.
    Begin(kDrawLevelRect, false);
    WriteFloats({x, y, std::min(w, 1.0f - x), std::min(h, 1.0f - y), level});
}

void DrawList::LevelEllipse(float x, float y, float w, float h, float level)
{
    Begin(kDrawLevelEllipse, true);
    WriteFloats({x, y, std::min(w, 1.0f - x), std::min(h, 1.0f - y), level});
}

void DrawList::LevelPillow(float x, float y, float w, float h, float level)
{
    Begin(kDrawLevelPillow, true);
    WriteFloats({x, y, w, h, level});
}

// The colour has to go out first: it applies to the commands after it, so in the other order the
// shape would take the previous colour.
void DrawList::ColourRect(float x, float y, float w, float h, float thickness, CanvasColor colour)
{
    SetColour(colour);
    Rect(x, y, w, h, thickness);
}

void DrawList::ColourRoundedRect(float x, float y, float w, float h, float corner, float thickness, CanvasColor colour)
{
    SetColour(colour);
    RoundedRect(x, y, w, h, corner, thickness);
}

void DrawList::ColourEllipse(float x, float y, float w, float h, float thickness, CanvasColor colour)
{
    SetColour(colour);
    Ellipse(x, y, w, h, thickness);
}

void DrawList::ColourLine(float x1, float y1, float x2, float y2, float thickness, CanvasColor colour)
{
    SetColour(colour);
    Line(x1, y1, x2, y2, thickness);
}

void DrawList::ColourText(const char* text, float x, float y, float w, float h, CanvasColor colour)
{
    // Text refuses null as well, but by then the colour command would be in the list and affect
    // whatever is drawn next.
    if (text == nullptr)
        return;
    SetColour(colour);
    Text(text, x, y, w, h, 1, 0);
}

// Declared with ByteBuffer; it writes the draw lists' Region command.
void ByteBuffer::WriteRegionHeader(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Each field has 16 bits, so values must lie in 0..65535, and the command takes 1 + 4 x 2 = 9
    // bytes. The list's changed and placeholder are not touched from here.
    WriteByte(kDrawRegion);
    WriteUInt16BigEndian(x);
    WriteUInt16BigEndian(y);
    WriteUInt16BigEndian(w);
    WriteUInt16BigEndian(h);
}
