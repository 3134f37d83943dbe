#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"

namespace Canvas2
{
struct Style;
}

// Command codes of the draw byte code. Each command is its code byte followed
// by little-endian fields (the two 16-bit fields of Region and Polyline are
// big-endian). Positions and sizes are fractions of the current region,
// colours four bytes blue, green, red, alpha (an ARGB word, little-endian).
enum DrawCode : uint8_t
{
    kDrawRegion = 1,
    kDrawSetColour = 5,
    kDrawSetGradient = 6,
    kDrawRect = 11,
    kDrawLine = 13,
    kDrawEllipse = 14,
    kDrawText = 15,
    kDrawRoundedRect = 16,
    kDrawSvgPath = 17,
    kDrawBars = 18,
    kDrawPieSegment = 19,
    kDrawPolyline = 30,
    kDrawHeatMap = 42,
    kDrawPixelGrid = 43,
    kDrawLevelDisc = 76,
    kDrawLevelRibs = 77,
    kDrawStripRamp = 116,
    kDrawHatch = 117,
    kDrawNestedRamp = 118,
    kDrawLevelArcShaded = 122,
    kDrawLevelRect = 123,
    kDrawLevelEllipse = 124,
    kDrawLevelPillow = 125,
};

// Argument of DrawList::SetGradient. Only the first `stops` entries are written.
struct GradientSpec
{
    int32_t stops = 2; // 1 to 3
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    uint8_t radial = 0; // 0 linear, 1 radial
    CanvasColor colours[3]{};
    uint8_t positions[3]{}; // percent 0..100
};

// The shading of a panel header: linear from the top down to half its height,
// grey 2 x background at the top, 1.33 x background at 12 % and `lowest` at
// 50 %.
GradientSpec HeaderGradient(float background, float lowest);

// The draw commands of one texture layer. The renderer replays the bytes; it
// clears `changed` after re-rendering and reads `placeholder` (bit 0: the layer
// needs only 3 pixels of width, bit 1: of height).
class DrawList
{
public:
    ByteBuffer buffer;
    uint8_t changed = 0;
    int32_t placeholder = 3;

    DrawList() = default;
    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    // Empties the buffer (capacity kept), sets changed, placeholder 3.
    void Reset();
    int32_t Size() const;
    // True when the list holds a Text command whose text equals `text` byte for byte.
    bool ContainsText(const char* text) const;

    // --- writers (one command each unless noted) ---
    void SetColour(uint32_t colour); // 0xAARRGGBB: the bytes go out little-endian
    void SetColour(CanvasColor colour);
    void SetGradient(const GradientSpec& g);
    void Rect(float x, float y, float w, float h, float thickness);
    void Ellipse(float x, float y, float w, float h, float thickness);
    void Line(float x1, float y1, float x2, float y2, float thickness);
    void RoundedRect(float x, float y, float w, float h, float corner, float thickness);
    void Text(const char* text, float x, float y, float w, float h, int32_t lines, int32_t font);
    void SvgPath(const char* path, float x, float y, float w, float h);
    void Bars(float x, float y, float w, float h, float reserved, const float* values, int32_t count);
    void PieSegment(float x, float y, float w, float h, float fromAngle, float toAngle, float innerProportion);
    // SetColour, then the polyline (at most 65,535 points).
    void Polyline(const std::vector<std::pair<float, float>>& points, float thickness, CanvasColor colour);
    // SetColour, then a filled closed polyline of the triangle (4 points).
    void FillTriangle(float x1, float y1, float x2, float y2, float x3, float y3, CanvasColor colour);
    // Copies rows x columns 4-byte pixels, advancing the source by strideBytes
    // per row. Negative sizes, or a command larger than 2 GB, write nothing.
    void PixelGrid(const uint8_t* firstPixel, int32_t strideBytes, int32_t columns, int32_t rows);
    // columns x rows values (row by row, 0..1) named by their address: the
    // renderer draws them only while they are registered with HeatMapRegistry
    // (a HeatMapBuffer is), so keep them registered until the list is drawn.
    void HeatMap(const float* values, int32_t columns, int32_t rows);
    void LevelDisc(float hue, float pointY, float pointX);
    void LevelRibs(int32_t a, int32_t b, float low, float high);
    void StripRamp(float x, float y, float w, float h, float corner, float bevel, float levelOuter, float levelInner);
    void StripRampAlt(float x, float y, float w, float h, float corner, float bevelX, float bevelY, float levelOuter,
                      float levelInner);
    void Hatch(float x, float y, float w, float h, float a, float b);
    void NestedRamp(float x, float y, float w, float h, float depth, float levelOuter, float levelInner);
    void LevelArcShaded(float cx, float cy, float innerRadius, float outerRadius, uint8_t style);
    void LevelRect(float x, float y, float w, float h, float level);    // w, h cut at the unit square
    void LevelEllipse(float x, float y, float w, float h, float level); // w, h cut at the unit square
    void LevelPillow(float x, float y, float w, float h, float level);
    void ColourRect(float x, float y, float w, float h, float thickness, CanvasColor colour);
    void ColourRoundedRect(float x, float y, float w, float h, float corner, float thickness, CanvasColor colour);
    void ColourEllipse(float x, float y, float w, float h, float thickness, CanvasColor colour);
    void ColourLine(float x1, float y1, float x2, float y2, float thickness, CanvasColor colour);
    void ColourText(const char* text, float x, float y, float w, float h, CanvasColor colour);

    // --- widget painters (core/WidgetPainters.cpp) ---
    // Every painter takes the three layers of a texture in the order layer 1
    // (relief), layer 0 (colour), layer 2 (level).
    static void DrawKnob(DrawList& l1, DrawList& l0, DrawList& l2, float value, int32_t steps, bool showValue,
                         const Canvas2::Style& style, const char* title, const char* valueText);
    static void DrawKnobBody(DrawList& l1, DrawList& l0, DrawList& l2, int32_t steps, float value, bool showValue,
                             const Canvas2::Style& style, bool untitled);
    static void DrawDial(DrawList& l1, DrawList& l0, DrawList& l2, float from, float to, bool nested, bool noGlow);
    static void DrawButton(DrawList& l1, DrawList& l0, DrawList& l2, bool lit, const Canvas2::Style& style,
                           const char* label);
    static void DrawLabelButton(DrawList& l1, DrawList& l0, DrawList& l2, bool active, const char* label);
    static void DrawPushButton(DrawList& l1, DrawList& l0, DrawList& l2, bool pressed, bool enabled,
                               const Canvas2::Style& style, uint8_t arcStyle);
    static void DrawIconPushButton(DrawList& l1, DrawList& l0, DrawList& l2, char glyph, bool pressed,
                                   const Canvas2::Style& style);
    static void DrawToggleBox(DrawList& l1, DrawList& l0, DrawList& l2, bool on, const Canvas2::Style& style);
    static void DrawPanel(DrawList& l1, DrawList& l0, DrawList& l2);
    // A header is drawn into one colour list.
    static void DrawHeader(DrawList& l0, const char* text, uint8_t lines, uint8_t font);

private:
    void Begin(uint8_t code, bool clearsPlaceholder);
    void WriteFloats(std::initializer_list<float> values);
    // A colour as the lists hold it: blue, green, red, alpha.
    void WriteColourBytes(CanvasColor colour);
};

// Length in bytes of the command that starts at `at` (code byte included), or
// 0 when the code is unknown, its sizes are negative or the command runs past
// `size`: a reader stops there.
int32_t DrawCommandLength(const uint8_t* data, int32_t size, int32_t at);
