/*
 * Turns a widget's state into draw commands on three lists, l0 for colour, l1 for relief and l2
 * for level, with coordinates as fractions of the widget's box. Painters that take a style choose
 * between a raised and a flat look by style.flat, then set a colour and add the shapes that use
 * it. On l0 backgrounds come first, since later shapes lie over them. DrawKnob snaps the value,
 * lets DrawKnobBody paint, then adds the texts; both take the layout from Placement and must stay
 * in step.
 */
#include "core/WidgetPainters.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
constexpr float kPi = 3.14159265358979323846f;

CanvasColor Grey(float g)
{
    return ColorGrey(g);
}

bool HasText(const char* s)
{
    return s != nullptr && s[0] != 0;
}
}

const char* const kMetronomeGlyphPath =
    "m213.33 203.75l-28.45-89.41L212.43 84a6 6 0 0 0-8.88-8l-22.87 25.17l-18.26-57.42A13.94 13.94 0 0 0 "
    "149.08 34h-42.16a13.94 13.94 0 0 0-13.34 9.75l-50.91 160A14 14 0 0 0 56 222h144a14 14 0 0 0 "
    "13.34-18.25ZM187.45 162h-45.89l34-37.39ZM105 47.39a2 2 0 0 1 1.92-1.39h42.16a2 2 0 0 1 1.92 1.39l20.36 "
    "64l-46 50.61H68.55Zm96.6 161.79a1.94 1.94 0 0 1-1.6.82H56a2 2 0 0 1-1.9-2.61L64.73 174h126.54l10.62 "
    "33.39a1.94 1.94 0 0 1-.29 1.79Z";

// ---------------------------------------------------------------------------
// Knob

namespace
{
struct KnobPlacement
{
    float e = 1.0f, f = 0.0f, h = 0.0f; // scale, left offset, top offset
};

KnobPlacement Placement(bool titled, bool flat)
{
    if (!titled)
        return {};
    return flat ? KnobPlacement{0.6f, 0.2f, 0.1f} : KnobPlacement{0.8f, 0.1f, 0.0f};
}
}

void DrawList::DrawKnob(DrawList& l1, DrawList& l0, DrawList& l2, float value, int32_t steps, bool showValue,
                        const Canvas2::Style& style, const char* title, const char* valueText)
{
    const bool titled = HasText(title);
    const bool flat = style.flat != 0;
    const KnobPlacement p = Placement(titled, flat);

    float drawn = value;
    const int32_t n = std::abs(steps);
    // Fewer than two positions means no snapping, which also keeps n - 1 from being a zero
    // divisor. Five positions have four gaps, so 0.6 becomes round(2.4) / 4 = 0.5. The sign of
    // steps plays no part here; DrawKnobBody reads it for the pointer's colour.
    if (n >= 2)
        drawn = std::round(float(n - 1) * value) / float(n - 1);

    // Has to come before the texts, because the body fills the whole box on l0 with the
    // background. It gets the snapped value, while the number printed below comes from the
    // unsnapped one.
    DrawKnobBody(l1, l0, l2, steps, drawn, showValue, style, !titled);

    if (titled)
    {
        l0.SetColour(Grey(style.labelColor));
        l0.Text(title, 0.0f, flat ? 0.65f : 0.75f, 1.0f, 0.25f, 1, style.font);
    }

    if (showValue)
    {
        l0.SetColour(Grey(style.knobTextColor));
        const float d = (flat && titled) ? 0.1f : 0.0f;
        if (valueText != nullptr)
        {
            l0.Text(valueText, 0.1f, 0.25f * p.e + d, 0.8f, 0.5f * p.e, 2, style.font);
        }
        else
        {
            const std::string text = std::to_string(long(std::lround(value * 100.0f)));
            l0.Text(text.c_str(), 0.1f, 0.25f * p.e + d, 0.8f, 0.5f * p.e, 1, style.font);
        }
    }
}

void DrawList::DrawKnobBody(DrawList& l1, DrawList& l0, DrawList& l2, int32_t steps, float value, bool showValue,
                            const Canvas2::Style& style, bool untitled)
{
    const bool flat = style.flat != 0;
    const KnobPlacement p = Placement(!untitled, flat);
    const float e = p.e, f = p.f, h = p.h;

    if (!flat)
    {
        l1.StripRamp(f, 0.0f, e, e, 0.5f, 0.4f, 0.01f, 0.97f);
        l1.StripRamp(f + 0.18f * e, 0.19f * e, 0.64f * e, 0.64f * e, 0.5f, -0.4f, 0.6f, 1.0f);
    }

    l0.SetColour(Grey(style.backgroundColor));
    l0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    if (!flat)
    {
        l0.SetColour(Grey(style.backgroundColor));
        l0.Ellipse(f, h, e, e, 0.0f);
        l0.SetColour(Grey(0.0f));
        l0.Ellipse(f + 0.12f * e, h + 0.12f * e, 0.76f * e, 0.76f * e, 0.0f);
    }

    const float r1 = flat ? 0.35f : 0.4f, r2 = flat ? 0.44f : 0.49f;
    l2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    l2.LevelArcShaded(f + 0.5f * e, h + 0.5f * e, r1 * e, r2 * e, 0);

    if (flat)
    {
        l0.SetColour(Grey(style.bodyColor));
        l0.Ellipse(f + 0.1f * e, h + 0.1f * e, 0.8f * e, 0.8f * e, 0.05f * e);
        l0.SetColour(Grey(style.backgroundColor + 1.0f));
        // Covers the gap at the bottom that the pointer does not enter for values 0 to 1: 3.1 pi
        // is the pointer's start at 1.1 pi plus one turn, 2.9 pi is its end, and 0.2 pi lies
        // between them.
        l0.PieSegment(f + 0.06f * e, h + 0.06f * e, 0.88f * e, 0.88f * e, 3.1f * kPi, 2.9f * kPi, 0.8f);
    }
    else
    {
        l0.SetColour(Grey(style.backgroundColor));
        l0.Ellipse(f + 0.2f * e, h + 0.2f * e, 0.6f * e, 0.6f * e, 0.0f);
    }

    // The pointer.
    const float t = value * 1.8f * kPi + 1.1f * kPi - kPi / 2.0f;
    // Taking off a quarter turn makes angle 0 point up, as cos and sin start at the right and y
    // grows downwards. Value 0 gives t = 0.6 pi (lower left), 0.5 gives 1.5 pi (straight up) and 1
    // gives 2.4 pi (lower right). cx can stay fixed since f + e / 2 is 0.5 in every placement,
    // while cy has to follow h.
    const float cx = 0.5f, cy = h + 0.5f * e;
    const float c = std::cos(t), s = std::sin(t);
    if (!flat)
    {
        l0.SetColour(Grey(steps >= 1 ? style.labelColor : style.backgroundColor));
        l0.Line(cx + 0.4f * e * c, cy + 0.4f * e * s, cx + 0.32f * e * c, cy + 0.32f * e * s, 0.05f);
    }
    else if (showValue)
    {
        // In the flat look this pointer is the only use of the value, so with showValue false the
        // body is the same at any position.
        l0.SetColour(Grey(style.bodyColor));
        l0.Line(cx + 0.525f * e * c, cy + 0.525f * e * s, cx + 0.375f * e * c, cy + 0.375f * e * s, 0.04f);
    }
}

// ---------------------------------------------------------------------------
// Dial

void DrawList::DrawDial(DrawList& l1, DrawList& l0, DrawList& l2, float from, float to, bool nested, bool noGlow)
{
    // Maps 0..1 onto 1.6 pi with the middle at the top: 0 gives 1.2 pi, 0.5 gives 2 pi and 1 gives
    // 2.8 pi, which leaves 0.4 pi open at the bottom.
    const float F = from * 1.6f * kPi + 1.2f * kPi;
    const float T = to * 1.6f * kPi + 1.2f * kPi;

    l1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.3f, 0.0f, 1.0f);
    if (nested)
        l1.NestedRamp(0.15f, 0.15f, 0.7f, 0.7f, 0.2f, 0.0f, 1.0f);
    else
        l1.StripRamp(0.15f, 0.15f, 0.7f, 0.7f, 0.5f, 0.2f, 0.0f, 1.0f);
    l1.Hatch(0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.85f);
    l1.StripRamp(0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f);

    l0.SetColour(Grey(0.5f));
    l0.Ellipse(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    l0.SetColour(Grey(0.33f));
    // Starting one turn later swaps the segment for its complement, the part of the ring outside
    // from..to. For 0 to 1 it spans 3.2 pi back to 2.8 pi, the open gap at the bottom; the lighter
    // segment below fills the rest.
    l0.PieSegment(0.0f, 0.0f, 1.0f, 1.0f, F + 2.0f * kPi, T, 0.75f);
    l0.SetColour(Grey(0.5f));
    l0.PieSegment(0.0f, 0.0f, 1.0f, 1.0f, F, T, 0.75f);

    if (!noGlow)
    {
        l2.SetColour(0xffffffffu);
        l2.PieSegment(0.0f, 0.0f, 1.0f, 1.0f, F + 2.0f * kPi, T, 0.75f);
    }

    const float thickness = 5.0f * kPi / 246.0f;
    for (int k = 0; k < 42; ++k)
    {
        const float a = F + float(k) * (T - F) / 41.0f - kPi / 2.0f;
        CanvasColor tick{};
        tick.r = 0x80;
        tick.g = uint8_t(std::lround((1.0f - float(k) / 41.0f) * 255.0f));
        tick.b = 0;
        tick.a = 255;
        l2.SetColour(tick);
        const float c = std::cos(a), s = std::sin(a);
        l2.Line(0.5f + 0.39f * c, 0.5f + 0.39f * s, 0.5f + 0.505f * c, 0.5f + 0.505f * s, thickness);
    }

    l0.SetColour(Grey(0.25f));
    l0.Ellipse(0.4f, 0.4f, 0.2f, 0.2f, 0.0f);
}

// ---------------------------------------------------------------------------
// Circular switch

void DrawList::DrawButton(DrawList& l1, DrawList& l0, DrawList& l2, bool lit, const Canvas2::Style& style,
                          const char* label)
{
    const bool labelled = HasText(label);
    const bool flat = style.flat != 0;

    l0.SetColour(Grey(style.backgroundColor));
    l0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);

    if (!flat)
    {
        // Three nested discs: outer ring, face, centre. (x, y, size)
        const float outer[3] = {labelled ? 0.3f : 0.15f, labelled ? 0.3f : 0.15f, labelled ? 0.4f : 0.7f};
        // Each offset is 0.5 minus half the size, here 0.5 - 0.16 = 0.34 or 0.5 - 0.3 = 0.2, so
        // the discs share the middle of the box. Change offset and size together.
        const float face[3] = {labelled ? 0.34f : 0.2f, labelled ? 0.34f : 0.2f, labelled ? 0.32f : 0.6f};
        const float centre[3] = {labelled ? 0.42f : 0.35f, labelled ? 0.42f : 0.35f, labelled ? 0.16f : 0.3f};

        l0.SetColour(Grey(style.bodyColor - 0.05f));
        l0.Ellipse(outer[0], outer[1], outer[2], outer[2], 0.0f);
        l0.SetColour(Grey(style.bodyColor + 0.05f));
        l0.Ellipse(face[0], face[1], face[2], face[2], 0.0f);
        l0.SetColour(Grey(style.backgroundColor));
        l0.Ellipse(centre[0], centre[1], centre[2], centre[2], 0.0f);

        l1.SetColour(Grey(0.2f));
        l1.Ellipse(outer[0], outer[1], outer[2], outer[2], 0.0f);
        if (labelled)
            l1.Hatch(0.356f, 0.356f, 0.288f, 0.288f, 0.5f, 0.0f);
        else
            l1.Hatch(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.0f);
        l1.SetColour(Grey(0.1f));
        l1.Ellipse(centre[0], centre[1], centre[2], centre[2], 0.0f);

        if (labelled)
        {
            l0.SetColour(Grey(style.labelColor));
            l0.Text(label, 0.0f, 0.75f, 1.0f, 0.25f, 1, 1);
            l2.LevelArcShaded(0.5f, 0.5f, 0.2112f, 0.288f, 0);
            if (lit)
                l2.LevelEllipse(0.436f, 0.436f, 0.128f, 0.128f, 1.0f);
        }
        else
        {
            l2.LevelArcShaded(0.5f, 0.5f, 0.36f, 0.48f, 0);
            if (lit)
                l2.LevelEllipse(0.37f, 0.37f, 0.26f, 0.26f, 1.0f);
        }
    }
    else if (!labelled)
    {
        l0.SetColour(Grey(style.bodyColor));
        l0.Ellipse(0.15f, 0.15f, 0.7f, 0.7f, 0.045f);
        l0.SetColour(Grey(style.backgroundColor));
        l0.PieSegment(0.06f, 0.06f, 0.88f, 0.88f, 3.1f * kPi, 2.9f * kPi, 0.7f);
        l2.LevelArcShaded(0.5f, 0.5f, 0.315f, 0.375f, 0);
        if (lit)
            l2.LevelEllipse(0.29f, 0.29f, 0.42f, 0.42f, 1.0f);
    }
    else
    {
        l0.SetColour(Grey(style.bodyColor));
        // The round shapes of this look are centred on (0.5, 0.4), not on the middle, to clear the
        // label from 0.75 down: 0.26 + 0.24 = 0.5 and 0.16 + 0.24 = 0.4. Moving one means moving
        // the pie, the arc and the lit disc too.
        l0.Ellipse(0.26f, 0.16f, 0.48f, 0.48f, 0.03f);
        l0.SetColour(Grey(style.backgroundColor));
        l0.PieSegment(0.236f, 0.136f, 0.528f, 0.528f, 3.1f * kPi, 2.9f * kPi, 0.5f);
        l0.SetColour(Grey(style.labelColor));
        l0.Text(label, 0.0f, 0.75f, 1.0f, 0.25f, 1, 1);
        l2.LevelArcShaded(0.5f, 0.4f, 0.21f, 0.264f, 0);
        if (lit)
            l2.LevelEllipse(0.404f, 0.304f, 0.192f, 0.192f, 1.0f);
    }
}

void DrawList::DrawLabelButton(DrawList& l1, DrawList& l0, DrawList& l2, bool active, const char* label)
{
    l2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    l2.LevelArcShaded(0.5f, 0.5f, 0.15f, 0.35f, 0);

    l0.SetColour(Grey(0.35f));
    l0.Ellipse(0.05f, 0.05f, 0.9f, 0.9f, 0.0f);
    l0.SetColour(0xff000000u); // for the label the caller draws next

    // label[1] is read only once label[0] is known to be non-zero, so an empty string is not read
    // past its end. The count is in bytes: a letter that takes two bytes in UTF-8 does not pass.
    // For a label that fails, active changes nothing.
    const bool singleCharacter = label != nullptr && label[0] != 0 && label[1] == 0;
    if (singleCharacter && active)
    {
        l1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f);
        l1.SetColour(Grey(0.2f));
        l1.Ellipse(0.2f, 0.2f, 0.6f, 0.6f, 0.0f);
    }
    l1.SetColour(Grey(0.1f));
    l1.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
}

// ---------------------------------------------------------------------------
// Push buttons

void DrawList::DrawPushButton(DrawList& l1, DrawList& l0, DrawList& l2, bool pressed, bool enabled,
                              const Canvas2::Style& style, uint8_t arcStyle)
{
    const bool flat = style.flat != 0;

    // The relief is drawn in both looks.
    l1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.6f, 0.01f, 0.97f);
    // pressed shows only in the relief: the base rises from 0.2 to 0.3 and the cap drops from 1.0
    // to 0.4, which cuts the step between them from 0.8 to 0.1.
    l1.SetColour(Grey(pressed ? 0.3f : 0.2f));
    l1.RoundedRect(0.15f, 0.15f, 0.7f, 0.7f, 0.5f, 0.0f);
    l1.StripRamp(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.2f, 0.2f, pressed ? 0.6f : 1.0f);
    l1.SetColour(Grey(pressed ? 0.4f : 1.0f));
    l1.RoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.1f, 0.0f);

    l0.SetColour(Grey(style.backgroundColor));
    l0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    if (!flat)
    {
        l0.SetColour(Grey(0.0f));
        l0.RoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.1f);
        l0.SetColour(Grey(0.1f));
        l0.RoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.0f);
        l0.SetColour(Grey(style.bodyColor));
        l0.RoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.1f, 0.0f);
    }
    else
    {
        l0.SetColour(Grey(style.bodyColor));
        l0.Ellipse(0.15f, 0.15f, 0.7f, 0.7f, 0.03f);
        l0.SetColour(Grey(style.backgroundColor + 0.1f));
        l0.RoundedRect(0.33f, 0.33f, 0.34f, 0.34f, 0.1f, 0.0f);
    }

    l2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // Style 4 is tested before the look, so with it a flat button gets no level square and enabled
    // has no effect; the raised look does not use enabled either.
    if (arcStyle == 4)
    {
        l2.LevelArcShaded(0.5f, 0.5f, 0.375f, 0.5f, 4);
    }
    else if (flat)
    {
        l2.LevelArcShaded(0.5f, 0.5f, 0.32f, 0.375f, 1);
        l2.LevelRect(0.31f, 0.31f, 0.38f, 0.38f, enabled ? 1.0f : 0.0f);
    }
    else
    {
        l2.LevelArcShaded(0.5f, 0.5f, 0.35f, 0.44f, 1);
    }
}

void DrawList::DrawIconPushButton(DrawList& l1, DrawList& l0, DrawList& l2, char glyph, bool pressed,
                                  const Canvas2::Style& style)
{
    const bool flat = style.flat != 0;
    const bool blank = glyph == ' ';

    l2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);

    if (!flat)
    {
        l0.SetColour(Grey(style.backgroundColor));
        l0.Ellipse(0.1f, 0.1f, 0.8f, 0.8f, 0.0f);
        // pressed counts only in the raised look. The last ramp value sets the states apart: 0.5
        // pressed, 0.7 released with a glyph, 1.0 released and blank.
        if (pressed)
        {
            l1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f);
            if (!blank)
            {
                l1.SetColour(Grey(0.2f));
                l1.Ellipse(0.2f, 0.2f, 0.6f, 0.6f, 0.0f);
            }
            else
            {
                l1.SetColour(Grey(1.0f));
                l1.RoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.5f, 0.0f);
            }
        }
        else if (!blank)
        {
            l1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.7f);
        }
        else
        {
            l1.StripRamp(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.7f, 0.0f, 1.0f);
            l1.SetColour(Grey(1.0f));
            l1.RoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.5f, 0.0f);
        }
        l0.SetColour(Grey(0.3f));
        l0.Ellipse(0.19f, 0.19f, 0.62f, 0.62f, 0.0f);
    }

    l0.SetColour(0xff000000u);
    if (!flat)
        l0.RoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.1f);
    l0.SetColour(Grey(style.backgroundColor + (flat ? 0.1f : 0.0f)));
    l0.RoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.0f);
    if (flat)
    {
        l0.SetColour(Grey(0.2f));
        l0.Ellipse(0.2f, 0.2f, 0.6f, 0.6f, 0.01f);
    }

    l2.LevelEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0.5f);

    l0.SetColour(Grey(0.0f));
    switch (glyph)
    {
        case ' ': break;
        case '>': // play
            l0.Line(0.4f, 0.3f, 0.4f, 0.7f, 0.025f);
            l0.Line(0.4f, 0.3f, 0.7f, 0.5f, 0.025f);
            l0.Line(0.4f, 0.7f, 0.7f, 0.5f, 0.025f);
            break;
        case 'O': // power
            // Angle 0 is at the top, so running from 30 to 330 degrees leaves a 60 degree opening
            // there for the upright stroke.
            l0.PieSegment(0.3f, 0.3f, 0.4f, 0.4f, kPi / 6.0f, 11.0f * kPi / 6.0f, 0.85f);
            l0.Line(0.5f, 0.3f, 0.5f, 0.5f, 0.025f);
            break;
        case 'S': // metronome
            l0.SvgPath(kMetronomeGlyphPath, 0.3f, 0.3f, 0.4f, 0.4f);
            break;
        default:
        {
            // Text needs a terminated string. This buffer ends with the block, so Text must not
            // keep the pointer.
            const char text[2] = {glyph, 0};
            l0.Text(text, 0.25f, 0.25f, 0.5f, 0.5f, 1, 1);
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Toggle box, panel, header

void DrawList::DrawToggleBox(DrawList& l1, DrawList& l0, DrawList& l2, bool on, const Canvas2::Style& style)
{
    const float bg = style.backgroundColor;
    if (style.flat == 0)
    {
        l1.StripRampAlt(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f, 0.3f, 0.0f, 1.0f);
        l1.StripRampAlt(0.0f, 1.0f / 15.0f, 1.0f, 13.0f / 15.0f, 0.1f, 0.0f, 0.5f, 1.0f, 0.1f);

        l0.SetColour(Grey(bg + 0.1f));
        l0.RoundedRect(0.02f, 0.0f, 0.96f, 1.0f, 0.1f, 0.0f);
        l0.SetColour(Grey(bg));
        // Paints the bottom tenth back to the background, so the box seems to end at 0.9 with its
        // lower corners hidden. It has to follow the box it cuts.
        l0.Rect(0.02f, 0.9f, 0.96f, 0.1f, 0.0f);
        l0.SetColour(Grey(on ? 0.8f : 0.0f));
        l0.Rect(0.0f, 0.47f, 1.0f, 0.06f, 0.0f);

        l2.LevelRect(0.02f, 0.1f, 0.96f, 0.8f, 1.0f);
    }
    else
    {
        l0.SetColour(Grey(bg + 0.15f));
        l0.RoundedRect(0.02f, 0.05f, 0.96f, 0.9f, 0.1f, 0.0f);
        l0.SetColour(Grey(0.1f));
        l0.RoundedRect(0.02f, 0.05f, 0.96f, 0.9f, 0.1f, 0.05f);
        if (on)
        {
            l0.SetColour(Grey(1.0f));
            l0.Rect(0.02f, 0.473f, 0.96f, 0.054f, 0.0f);
        }

        l2.LevelRect(0.02f, 0.05f, 0.96f, 0.9f, 0.0f);
        // Comes after the zero level of the whole box, which would otherwise cover the bar. Unlike
        // the colour bar above, it is recorded in both states of the toggle.
        l2.LevelRect(0.02f, 0.473f, 0.96f, 0.054f, 1.0f);
    }
}

void DrawList::DrawPanel(DrawList& /*l1*/, DrawList& l0, DrawList& l2)
{
    l0.SetColour(Grey(0.25f));
    l0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    l2.LevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
}

void DrawList::DrawHeader(DrawList& l0, const char* text, uint8_t lines, uint8_t font)
{
    l0.SetColour(0xff141414u);
    l0.RoundedRect(0.015f, 0.03f, 0.97f, 0.98f, 0.05f, 0.0f);

    const CanvasColor top = Grey(0.6f);
    CanvasColor bottom = top;
    bottom.r = uint8_t(std::lround(top.r * 5.0f / 7.0f));
    bottom.g = uint8_t(std::lround(top.g * 5.0f / 7.0f));
    bottom.b = uint8_t(std::lround(top.b * 5.0f / 7.0f));

    GradientSpec g;
    g.stops = 2;
    g.x1 = 0.5f;
    g.y1 = 0.5f;
    g.x2 = 0.5f;
    // The end lies far below the box, so the bottom colour is not reached: at the box's lower
    // edge, 0.95, the blend is (0.95 - 0.5) / 1.35, a third of the way. Above 0.5 the top colour
    // stays plain.
    g.y2 = 1.85f;
    g.radial = 0;
    g.colours[0] = top;
    g.colours[1] = bottom;
    g.positions[0] = 0;
    g.positions[1] = 100;
    l0.SetGradient(g);
    l0.RoundedRect(0.02f, 0.05f, 0.96f, 0.9f, 0.05f, 0.0f);

    // Replaces the gradient, which would otherwise also fill the text.
    l0.SetColour(0xff000000u);
    l0.Text(text, 0.02f, 0.05f, 0.96f, 0.95f, lines, font);
}
