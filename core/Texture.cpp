/*
 * Paints labels, buttons, panels and captions by adding shapes to three draw lists. Layer 0 takes
 * the visible greys, colours and most text, layer 1 mainly ramps and hatches, and layer 2 mainly
 * levels and lit shapes. Coordinates are mostly fractions of the texture, from 0 to 1. Painters
 * that own the whole texture tend to call Clear first, and some return early when their content is
 * already there; the smaller helpers just append, so their call order is the drawing order. Pixel
 * size, reduction and atlas rectangle are kept beside the lists and are compared in FitsAtlasRect.
 */
#include "core/Texture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "core/WidgetPainters.h"

namespace
{
// Atomic, so textures constructed on different threads still get different ids; the first id is 1.
std::atomic<int32_t> nextTextureId{1};

CanvasColor Grey(float g)
{
    return ColorGrey(g);
}

// Pixel sizes far beyond any screen are kept within int range.
int32_t RoundSize(float v)
{
    // The comparison is done in double because a float cannot hold 1073741823 exactly. Only the
    // upper side is bounded here; SetPixelSize has already refused values below 1 and NaN.
    const double limit = static_cast<double>(INT_MAX / 2);
    const double d = std::min(static_cast<double>(v), limit);
    return static_cast<int32_t>(std::lround(d));
}
}

SecretTexture::SecretTexture() : SecretTexture(kTextureDrawn)
{
}

SecretTexture::SecretTexture(int32_t k) : kind(k), id(nextTextureId.fetch_add(1))
{
}

// ---------------------------------------------------------------------------
// Infrastructure

void SecretTexture::ClearAtlasSize()
{
    // Only the size is zeroed; the atlas position stays. FitsAtlasRect then fails for a texture
    // with a reduced size of at least one pixel, unless its placeholder bits excuse it.
    atlasWidth = 0;
    atlasHeight = 0;
}

void SecretTexture::GetAtlasRect(float& x, float& y, float& w, float& h) const
{
    x = static_cast<float>(atlasX);
    y = static_cast<float>(atlasY);
    w = static_cast<float>(atlasWidth);
    h = static_cast<float>(atlasHeight);
}

void SecretTexture::SetReduction(int32_t x, int32_t y)
{
    // Zero or a negative value leaves that axis as it was, so this setter cannot store a zero
    // divisor for FitsAtlasRect. Larger values saturate to fit the byte: 300 becomes 255.
    if (x > 0)
        reductionX = static_cast<uint8_t>(std::min(x, 255));
    if (y > 0)
        reductionY = static_cast<uint8_t>(std::min(y, 255));
}

DrawList* SecretTexture::GetLayer(int32_t i)
{
    // An index other than 1 or 2, negative ones included, selects layer 0, so the result is never
    // null.
    return i == 2 ? &layer2 : i == 1 ? &layer1 : &layer0;
}

const DrawList* SecretTexture::GetLayer(int32_t i) const
{
    return i == 2 ? &layer2 : i == 1 ? &layer1 : &layer0;
}

void SecretTexture::Clear()
{
    // Only the draw lists are reset; pixel size, atlas rectangle, reduction and id survive a
    // repaint.
    layer0.Reset();
    layer1.Reset();
    layer2.Reset();
}

void SecretTexture::InheritSize(const Texture& other)
{
    // A Texture of another class has no size to offer here and is ignored. Each axis is filled in
    // on its own, and only while it is still 0.
    const auto* o = dynamic_cast<const SecretTexture*>(&other);
    if (o == nullptr)
        return;
    if (width == 0)
        width = o->width;
    if (height == 0)
        height = o->height;
}

void SecretTexture::SetPixelSize(float w, float h)
{
    // The test is written as a negation because comparisons with NaN are false; turning it into w
    // < 1 || h < 1 would let NaN through to the rounding.
    if (!(w >= 1.0f && h >= 1.0f)) // below one pixel, or not a number
        return;
    // One nonzero axis is enough to lock the size, and a size taken over through InheritSize
    // counts as well.
    if (kind == 2 && (width != 0 || height != 0))
        return; // an image keeps the size it was first given
    width = RoundSize(w);
    height = RoundSize(h);
}

bool SecretTexture::IsEmpty() const
{
    return layer0.Size() == 0 && layer1.Size() == 0 && layer2.Size() == 0;
}

bool SecretTexture::FitsAtlasRect() const
{
    // Bit 0 of the placeholder excuses a width that is too large and bit 1 a height that is too
    // large; 3 excuses both.
    const int32_t p = layer0.placeholder;
    if (p == 3)
        return true;
    // The division truncates: a height of 101 with reduction 2 counts as 50 and fits an atlas
    // height of 50. The reductions must not be 0.
    if ((p & 2) == 0 && height / reductionY > atlasHeight)
        return false;
    if (width / reductionX > atlasWidth)
        return (p & 1) != 0;
    return true;
}

// ---------------------------------------------------------------------------
// Boxes, labels and panels

void SecretTexture::FillBox(const Rect& r, float corner, float thickness, float grey)
{
    layer0.SetColour(Grey(grey));
    if (corner > 0.0f)
        layer0.RoundedRect(r.x, r.y, r.w, r.h, corner, thickness);
    else
        layer0.Rect(r.x, r.y, r.w, r.h, thickness);
}

void SecretTexture::SetBoxLevel(const Rect& r, float level)
{
    layer2.LevelRect(r.x, r.y, r.w, r.h, level);
}

void SecretTexture::FillEllipse(const Rect& r, float thickness, float grey, bool lit)
{
    layer0.SetColour(Grey(grey));
    layer0.Ellipse(r.x, r.y, r.w, r.h, thickness);
    // Layer 2 repeats the same outline at full grey, so the lit shape and the visible one
    // coincide.
    if (lit)
    {
        layer2.SetColour(Grey(1.0f));
        layer2.Ellipse(r.x, r.y, r.w, r.h, thickness);
    }
}

void SecretTexture::DrawDarkBox(float x, float y, float w, float h)
{
    // Both other layers are set to level 0 over the same rectangle, so that whatever was added
    // there earlier does not carry on under the box. The level areas are plain rectangles, while
    // the box itself has rounded corners.
    layer1.LevelRect(x, y, w, h, 0.0f);
    layer2.LevelRect(x, y, w, h, 0.0f);
    FillBox({x, y, w, h}, 0.05f, 0.0f, 0.15f);
}

void SecretTexture::DrawRoundLabel(const char* text, const Canvas2::Style& style)
{
    Clear();
    layer0.SetColour(Grey(0.15f));
    layer0.Ellipse(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    layer0.SetColour(Grey(style.labelColor));
    // The ring is inset by 0.03 on each side (0.03 + 0.94 = 0.97), which leaves a dark rim of the
    // disc outside it.
    layer0.Ellipse(0.03f, 0.03f, 0.94f, 0.94f, 0.03f);
    layer2.LevelEllipse(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    DrawText(text, {0.0f, 0.25f, 1.0f, 0.5f}, style.labelColor, 1, 1);
}

void SecretTexture::DrawTextButton(const char* text, bool pressed, const Canvas2::Style& style, int32_t maxLines,
                                   int32_t font)
{
    Clear();
    // The button is slightly brighter at rest: a background of 0.3 gives 0.325, and pressing drops
    // it back to 0.3.
    const float g = style.backgroundColor + (pressed ? 0.0f : 0.025f);
    layer0.SetColour(Grey(g));
    layer0.RoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.05f, 0.0f);
    layer2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    DrawText(text, {0.0f, 0.0f, 1.0f, 1.0f}, style.knobTextColor, maxLines, font);
}

void SecretTexture::DrawInsetPanel(float x, float y, float w, float h, const Canvas2::Style& style)
{
    FillBox({x, y, w, h}, 0.05f, 0.0f, style.backgroundColor);
    if (style.flat)
    {
        FillBox({x + 0.01f * w, y + 0.01f * h, 0.98f * w, 0.98f * h}, 0.05f, 0.01f, 0.0f);
        SetBoxLevel({x + 0.01f, y + 0.01f * h, 0.98f * w, 0.98f * h}, 0.5f);
    }
    else
    {
        // The inner band keeps the full width and loses 5% of the height at top and bottom: y 0.2
        // and h 0.4 give a band from 0.22 to 0.58.
        const Rect inner{x, y + 0.05f * h, w, 0.9f * h};
        SetBoxLevel(inner, 0.5f);
        FillBox(inner, 0.05f, 0.0f, style.backgroundColor + 0.2f);
        layer1.LevelPillow(inner.x, inner.y, inner.w, inner.h, 0.15f);
    }
}

void SecretTexture::DrawDisplayPanel(const Canvas2::Style& style, bool pressed)
{
    Clear();
    float g = style.backgroundColor;
    // Pressing darkens a flat panel but brightens the other style: from 0.3 to 0.275 or to 0.35.
    if (pressed)
        g += style.flat ? -0.025f : 0.05f;
    FillBox({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, g);
    SetBoxLevel({0.0f, 0.0f, 1.0f, 1.0f}, 0.5f);
}

void SecretTexture::DrawTabButton(const char* text, float grey, int32_t maxLines, const Canvas2::Style& style,
                                  bool selected, float, float, float inset)
{
    // The text alone decides whether to repaint. When it is already in layer 0, a new grey, style
    // or selection has no effect until the texture is cleared.
    if (layer0.ContainsText(text))
        return;
    Clear();
    if (!style.flat)
        layer1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.2f, 0.3f, 0.0f, 0.35f);
    if (selected)
    {
        layer0.SetColour(Grey(0.5f));
        layer0.RoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f);
        layer2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.02f);
    }
    else
    {
        layer0.SetColour(Grey(grey));
        layer0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
    layer0.SetColour(Grey(1.0f));
    // The inset is split between top and bottom, with the text pushed down by 0.02: an inset of
    // 0.2 gives a box from 0.12 to 0.92.
    layer0.Text(text, 0.05f, inset / 2.0f + 0.02f, 0.9f, 1.0f - inset, maxLines, 0);
    // With no placeholder bits set, FitsAtlasRect demands that both width and height fit.
    layer0.placeholder = 0;
}

void SecretTexture::DrawSwitchLabel(const char* text, float grey, int32_t n, const Canvas2::Style& style, bool lit,
                                    bool on, bool dim, float inset)
{
    // As in DrawTabButton, matching text keeps the old picture, so a change of lit, on or dim
    // alone is not drawn until the texture is cleared.
    if (layer0.ContainsText(text))
        return;
    Clear();
    // The corner shrinks as the line count grows: 0.1 for one line, 0.05 for two. The lower bound
    // of 1 prevents a division by zero; the text call below still receives n unchanged.
    const float g = 0.1f / static_cast<float>(std::max(n, 1));
    CanvasColor textColour;
    if (lit)
    {
        layer0.SetColour(Grey(grey));
        layer0.RoundedRect(0.0f, 0.0f, 0.33f, 1.0f, 0.0f, 0.0f);
        if (dim)
        {
            layer2.SetColour(Grey(0.1f));
            layer2.RoundedRect(0.0f, 0.0f, 0.33f, 1.0f, 0.0f, 0.0f);
        }
        else
        {
            layer2.SetColour(Grey(0.1f));
            // The numbers are fractions of the 0.33 wide switch: 0.0066 is 2% of it and 0.3168 is
            // 96%.
            layer2.RoundedRect(0.0066f, 0.1f, 0.3168f, 0.8f, 0.2f, 0.0f);
        }
        if (on)
        {
            // Added after the faint shape with the same outline, so the full white one comes later
            // in layer 2.
            layer2.SetColour(0xffffffffu);
            layer2.RoundedRect(0.0066f, 0.1f, 0.3168f, 0.8f, 0.2f, 0.0f);
        }
        textColour = Color(dim ? 0xff808080u : 0xff303030u);
    }
    else
    {
        layer0.SetColour(Grey(grey));
        layer0.Rect(0.0f, 0.0f, 0.33f, 1.0f, 0.0f);
        textColour = Grey(0.9f);
    }
    layer0.SetColour(textColour);
    // The box starts at 5% of the 0.33 width and spans 90% of it, the proportions DrawTabButton
    // uses for its full width.
    layer0.Text(text, 0.0165f, inset / 2.0f + 0.02f, 0.297f, 1.0f - inset, n, 0);
    if (style.flat)
    {
        layer0.SetColour(Grey(0.5f));
        layer0.RoundedRect(0.02f, 0.02f, 0.29f, 0.96f, g, 0.04f);
    }
    else
    {
        layer1.StripRamp(0.0f, 0.0f, 0.33f, 1.0f, 2.0f * g, 3.0f * g, 0.0f, 0.5f);
    }
    layer0.placeholder = 0;
}

void SecretTexture::DrawGreyLabel(const char* text)
{
    if (layer0.ContainsText(text))
        return;
    // Layer 2 is deliberately not part of this reset: unlike Clear, it leaves that layer's content
    // in place.
    layer0.Reset();
    layer1.Reset();
    layer0.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xff606060u));
    layer0.ColourText(text, 0.0f, 0.0f, 1.0f, 1.0f, Color(0xff222222u));
}

void SecretTexture::DrawShadedButton(const char* text, int32_t maxLines, int32_t font)
{
    Clear();
    // The two halves overlap from y 0.5 to 0.54, so the rounded corners in the middle leave no
    // gap; the lower half is added last.
    DrawButtonFace({0.01f, 0.02f, 0.98f, 0.52f}, {0.01f, 0.5f, 0.98f, 0.46f});
    // Sets a plain colour again, because DrawButtonFace ends with a gradient as the current paint
    // of layer 0.
    layer0.SetColour(0xffd0d0d0u);
    layer0.Text(text, 0.0f, 0.1f, 1.0f, 0.8f, maxLines, font);
}

void SecretTexture::DrawShadedButtonDefault(const char* text)
{
    DrawShadedButton(text, 1, 1);
}

namespace
{
// A three-stop gradient along x 0.5, from y1 to y2. Positions run from 0 to 100, and p1 places the
// middle stop: 15 between y 0 and 0.5 falls at y 0.075, and 80 between 0.5 and 1 at y 0.9.
GradientSpec VerticalGradient(float y1, float y2, uint32_t c0, uint32_t c1, uint32_t c2, uint8_t p1)
{
    GradientSpec g;
    g.stops = 3;
    g.x1 = 0.5f;
    g.y1 = y1;
    g.x2 = 0.5f;
    g.y2 = y2;
    g.radial = 0;
    g.colours[0] = Color(c0);
    g.colours[1] = Color(c1);
    g.colours[2] = Color(c2);
    g.positions[0] = 0;
    g.positions[1] = p1;
    g.positions[2] = 100;
    return g;
}
} // namespace

void SecretTexture::DrawButtonFace(const Rect& upper, const Rect& lower)
{
    // The face greys: 0x70 is the base grey 0x86 by 5/6; 0x5d, 0x56 and 0x38
    // are 0x70 by 5/6, 10/13 and 1/2.
    layer0.SetColour(Grey(0.1f));
    layer0.RoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f);
    layer0.SetGradient(VerticalGradient(0.0f, 0.5f, 0xffaaaaaau, 0xff707070u, 0xff5d5d5du, 15));
    layer0.RoundedRect(upper.x, upper.y, upper.w, upper.h, 0.1f, 0.0f);
    // This gradient starts at y 0.5 with the grey the first one ended on, 0x5d, so the halves meet
    // without a visible step. Change the two together.
    layer0.SetGradient(VerticalGradient(0.5f, 1.0f, 0xff5d5d5du, 0xff565656u, 0xff383838u, 80));
    layer0.RoundedRect(lower.x, lower.y, lower.w, lower.h, 0.1f, 0.0f);
}

// ---------------------------------------------------------------------------
// Widget painters

void SecretTexture::DrawButton(bool lit, const Canvas2::Style& style, const char* label)
{
    // The list painters take the layers in the order 1, 0, 2. All three have the same type, so a
    // swapped pair would compile and draw into the wrong layers.
    DrawList::DrawButton(layer1, layer0, layer2, lit, style, label);
}

void SecretTexture::DrawDial(float from, float to, bool nested, bool noGlow)
{
    DrawList::DrawDial(layer1, layer0, layer2, from, to, nested, noGlow);
}

void SecretTexture::DrawKnob(float value, int32_t steps, bool showValue, const Canvas2::Style& style, const char* title,
                             const char* valueText)
{
    DrawList::DrawKnob(layer1, layer0, layer2, value, steps, showValue, style, title, valueText);
}

void SecretTexture::DrawLabelButton(bool active, const char* label)
{
    DrawList::DrawLabelButton(layer1, layer0, layer2, active, label);
}

void SecretTexture::DrawSwitch(char label, bool pressed, bool flag, const Canvas2::Style& style)
{
    // '4' and a blank share the push button painter, which gets 4 or 0 to tell them apart. Other
    // characters go to the icon painter, and flag plays no part there.
    if (label == '4' || label == ' ')
        DrawList::DrawPushButton(layer1, layer0, layer2, pressed, flag, style, label == '4' ? 4 : 0);
    else
        DrawList::DrawIconPushButton(layer1, layer0, layer2, label, pressed, style);
}

void SecretTexture::DrawToggleBox(bool on, const Canvas2::Style& style)
{
    DrawList::DrawToggleBox(layer1, layer0, layer2, on, style);
}

void SecretTexture::DrawPanel()
{
    DrawList::DrawPanel(layer1, layer0, layer2);
}

void SecretTexture::DrawTitledPanel(const char* text)
{
    // Content in any of the three layers stops the drawing, so a new title appears only after
    // Clear.
    if (!IsEmpty())
        return;
    layer0.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xff808080u));

    layer1.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Grey(0.5f));
    layer1.StripRamp(0.02f, 0.0f, 0.96f, 1.0f, 0.01f, 0.03f, 0.5f, 0.48f);

    layer0.ColourRoundedRect(0.02f, 0.0f, 0.96f, 1.0f, 0.01f, 0.0f, Color(0xff707070u));
    layer0.SetColour(0xff303030u);
    layer0.Text(text, 0.0f, 0.01f, 1.0f, 0.16f, 1, 0);

    // The title is repeated in layer 1 with the same box, line count and font as in layer 0; the
    // two must change together or they no longer line up.
    layer1.SetColour(Grey(0.1f));
    layer1.Text(text, 0.0f, 0.01f, 1.0f, 0.16f, 1, 0);
    layer1.Hatch(0.0f, 0.73f, 1.0f, 0.27f, 0.0f, 0.45f);

    layer0.placeholder = 0;
}

void SecretTexture::DrawSvgPath(const char* path, float x, float y, float w, float h)
{
    // No colour is set here, unlike in DrawIcon, so layer 0 keeps the paint that earlier calls
    // left.
    layer0.SvgPath(path, x, y, w, h);
}

void SecretTexture::DrawIcon(int32_t icon, float x, float y, float w, float h, float, float, float grey)
{
    layer0.SetColour(Grey(grey));
    layer0.SvgPath(TextureIconPath(icon), x, y, w, h);
}

void SecretTexture::DrawMarker(float x, float y, float w, float h, float e, float f, bool flat)
{
    // The first point is repeated to close the triangle. In a unit box, e 0.2 and f 0.1 give (0.5,
    // 0.1), (0.8, 0.9) and (0.2, 0.9); an f above 0.5 turns the triangle over.
    const std::vector<std::pair<float, float>> triangle = {
        {x + w / 2.0f, y + f * h},
        {x + (1.0f - e) * w, y + (1.0f - f) * h},
        {x + e * w, y + (1.0f - f) * h},
        {x + w / 2.0f, y + f * h},
    };
    if (flat)
        layer0.ColourRoundedRect(x, y + 0.02f * h, w, h, 0.05f, 0.0f, Grey(0.55f));
    else
        layer1.StripRampAlt(x, y + 0.02f * h, w, h, 0.05f, 0.9f, 0.9f, 1.0f, 0.0f);
    layer0.Polyline(triangle, 0.0f, Grey(0.25f));
}

void Texture::DrawBanner(const char* text)
{
    // The dark box is inset by 0.01 at the sides and 0.06 at top and bottom, so the white box
    // behind it shows as a border. Nothing is cleared first, so the banner goes on top of earlier
    // content.
    FillBox(Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.1f, 0.0f, 1.0f);
    FillBox(Rect{0.01f, 0.06f, 0.98f, 0.88f}, 0.1f, 0.0f, 0.25f);
    DrawText(text, Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 2, 2);
}

void SecretTexture::DrawLabelBox(const char* text)
{
    // Layer 2 gets the same rounded outline as layer 0, at full grey. The painter appends without
    // clearing, so calling it twice stacks two boxes.
    layer2.ColourRoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, Grey(1.0f));
    layer0.ColourRoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, Grey(0.25f));
    layer0.SetColour(Grey(0.0f));
    layer0.Text(text, 0.0f, 0.0f, 1.0f, 1.0f, 2, 0);
}

void SecretTexture::DrawLevelDisc(float a, float b, float c)
{
    Clear();
    layer0.LevelDisc(a, b, c);
}

// ---------------------------------------------------------------------------
// Text, lines and ramps

bool SecretTexture::HasLabel(const char* text) const
{
    // Searches layer 0 only: text added through DrawLevelText goes to layer 2 and is not found.
    return layer0.ContainsText(text);
}

void SecretTexture::DrawText(const char* text, const Rect& r, float grey, int32_t maxLines, int32_t font)
{
    layer0.SetColour(Grey(grey));
    layer0.Text(text, r.x, r.y, r.w, r.h, maxLines, font);
}

void SecretTexture::DrawText(const std::string& text, const Rect& r, float grey, int32_t maxLines, int32_t font)
{
    DrawText(text.c_str(), r, grey, maxLines, font);
}

void SecretTexture::DrawLevelText(const char* text, const Rect& r, float grey, int32_t maxLines, int32_t font)
{
    layer2.SetColour(Grey(grey));
    layer2.Text(text, r.x, r.y, r.w, r.h, maxLines, font);
}

void SecretTexture::DrawLine(float x1, float y1, float x2, float y2, float thickness, float grey)
{
    layer0.ColourLine(x1, y1, x2, y2, thickness, Grey(grey));
}

void SecretTexture::DrawPolyline(const std::vector<std::pair<float, float>>& points, float thickness, float grey)
{
    layer0.Polyline(points, thickness, Grey(grey));
}

void SecretTexture::DrawStripRamp(const Rect& r, float a, float b, float c, float d, float e)
{
    // Goes to StripRampAlt, not to the StripRamp that the caption and tab painters call; the two
    // take different numbers of parameters.
    layer1.StripRampAlt(r.x, r.y, r.w, r.h, a, b, c, d, e);
}

void SecretTexture::DrawHatch(const Rect& r, float a, float b)
{
    layer1.Hatch(r.x, r.y, r.w, r.h, a, b);
}

// ---------------------------------------------------------------------------
// Captions

void SecretTexture::CaptionAt(const char* text, float x, float y, float w, float h)
{
    // Sets no colour, so the caller must do it first; a row of captions then shares one setting.
    layer0.Text(text, x, y, w, h, 1, 1);
}

void SecretTexture::DrawCaption(const char* text, float x, float y, float w, float h, float grey)
{
    layer0.SetColour(Grey(grey));
    // A zero width means up to the right edge, so x 0.2 gives 0.8, and a zero height means 0.05.
    CaptionAt(text, x, y, w == 0.0f ? 1.0f - x : w, h == 0.0f ? 0.05f : h);
}

void SecretTexture::DrawCaptions2(const char* t1, const char* t2, float y, float margin)
{
    layer0.SetColour(Grey(0.1f));
    // The margin is taken from the outer sides only: 0.1 gives columns from 0.1 to 0.5 and from
    // 0.5 to 0.9.
    CaptionAt(t1, margin, y, 0.5f - margin, 0.05f);
    CaptionAt(t2, 0.5f, y, 0.5f - margin, 0.05f);
}

void SecretTexture::DrawCaptions3(const char* t1, const char* t2, const char* t3, float y, float margin)
{
    layer0.SetColour(Grey(0.1f));
    // The width between the margins is split in three: a margin of 0.05 gives columns 0.3 wide,
    // starting at 0.05, 0.35 and 0.65.
    const float d = (1.0f - 2.0f * margin) / 3.0f;
    CaptionAt(t1, margin, y, d, 0.05f);
    CaptionAt(t2, margin + d, y, d, 0.05f);
    CaptionAt(t3, margin + 2.0f * d, y, d, 0.05f);
}

void SecretTexture::DrawCaptions3x2(const char* const texts[6], bool strip)
{
    // The strip reaches from y 0.405 to 0.71 and so lies behind the second caption row at 0.65.
    if (strip)
        layer1.StripRamp(0.025f, 0.405f, 0.95f, 0.305f, 0.01f, 0.05f, 0.8f, 0.99f);
    layer0.SetColour(Grey(0.1f));
    static const float rows[3] = {0.35f, 0.65f, 0.94f};
    static const float columns[2] = {0.0f, 0.5f};
    // The texts run row by row: index 3 lands in column 1 of row 1. The array bound in the
    // signature is not enforced, so the caller must supply six entries.
    for (int i = 0; i < 6; ++i)
        CaptionAt(texts[i], columns[i % 2], rows[i / 2], 0.5f, 0.05f);
}

void SecretTexture::DrawCaptions2x3(const char* const texts[6])
{
    layer0.SetColour(Grey(0.1f));
    static const float rows[2] = {0.36f, 0.7f};
    static const float columns[3] = {0.03f, 0.33f, 0.64f};
    // Three columns here, so index 4 lands in column 1 of row 1. The last column ends at 0.64 +
    // 0.33 = 0.97, inside the texture.
    for (int i = 0; i < 6; ++i)
        CaptionAt(texts[i], columns[i % 3], rows[i / 3], 0.33f, 0.07f);
}

void SecretTexture::DrawCaptions3x3(const char* const texts[9], bool strip)
{
    if (strip)
        layer1.StripRamp(0.025f, 0.405f, 0.95f, 0.305f, 0.01f, 0.05f, 0.8f, 0.99f);
    layer0.SetColour(Grey(0.1f));
    static const float rows[3] = {0.35f, 0.65f, 0.94f};
    static const float columns[3] = {0.0f, 0.33f, 0.66f};
    for (int i = 0; i < 9; ++i)
        CaptionAt(texts[i], columns[i % 3], rows[i / 3], 0.33f, 0.05f);
}

void SecretTexture::DrawCaptions3x4(const char* const texts[12])
{
    // Unlike in the other grids, the strip is not optional. It spans y 0.4 to 0.695, around the
    // second row at 0.63.
    layer1.StripRamp(0.025f, 0.4f, 0.95f, 0.295f, 0.01f, 0.05f, 0.8f, 0.99f);
    layer0.SetColour(Grey(0.1f));
    static const float rows[3] = {0.34f, 0.63f, 0.93f};
    static const float columns[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 12; ++i)
        CaptionAt(texts[i], columns[i % 4], rows[i / 4], 0.25f, 0.05f);
}

void SecretTexture::DrawCaptions1_1_2(const char* const texts[4])
{
    // The digits in the name count the captions per row from the top: two full-width rows, then a
    // row of two halves. The variants below follow the same scheme.
    layer0.SetColour(Grey(0.1f));
    CaptionAt(texts[0], 0.0f, 0.35f, 1.0f, 0.05f);
    CaptionAt(texts[1], 0.0f, 0.65f, 1.0f, 0.05f);
    CaptionAt(texts[2], 0.0f, 0.93f, 0.5f, 0.05f);
    CaptionAt(texts[3], 0.5f, 0.93f, 0.5f, 0.05f);
}

void SecretTexture::DrawCaptions2_1_1(const char* const texts[4])
{
    layer0.SetColour(Grey(0.1f));
    CaptionAt(texts[0], 0.0f, 0.35f, 0.5f, 0.05f);
    CaptionAt(texts[1], 0.5f, 0.35f, 0.5f, 0.05f);
    CaptionAt(texts[2], 0.0f, 0.65f, 1.0f, 0.05f);
    CaptionAt(texts[3], 0.0f, 0.93f, 1.0f, 0.05f);
}

void SecretTexture::DrawCaptions2_1_2(const char* const texts[5])
{
    layer0.SetColour(Grey(0.1f));
    CaptionAt(texts[0], 0.0f, 0.35f, 0.5f, 0.05f);
    CaptionAt(texts[1], 0.5f, 0.35f, 0.5f, 0.05f);
    CaptionAt(texts[2], 0.0f, 0.65f, 1.0f, 0.05f);
    CaptionAt(texts[3], 0.0f, 0.93f, 0.5f, 0.05f);
    CaptionAt(texts[4], 0.5f, 0.93f, 0.5f, 0.05f);
}

void SecretTexture::DrawCaptions2_2_1(const char* const texts[5])
{
    // The paired captions are 0.3 wide instead of 0.5 but keep the same centres, 0.25 and 0.75, as
    // the half-width columns of the other layouts.
    layer0.SetColour(Grey(0.1f));
    CaptionAt(texts[0], 0.1f, 0.35f, 0.3f, 0.05f);
    CaptionAt(texts[1], 0.6f, 0.35f, 0.3f, 0.05f);
    CaptionAt(texts[2], 0.1f, 0.65f, 0.3f, 0.05f);
    CaptionAt(texts[3], 0.6f, 0.65f, 0.3f, 0.05f);
    CaptionAt(texts[4], 0.0f, 0.93f, 1.0f, 0.05f);
}
