/*
 * Computes screen rectangles from other rectangles, checks pointer positions against them, tracks
 * a colour wheel and converts notes, pitch bends and Bark values. Sprites are handled as values:
 * each derivation returns a changed copy. Rows, columns and other parts lose the texture, while
 * moved, scaled and fitted copies keep it. A texture learns its pixel size only when a child is
 * constructed with it or through AssignTo, so deriving a sprite does not touch it.
 */
#include "core/Sprite.h"

#include <cmath>

#include "core/Texture.h"

namespace
{
// A relative size: above 0 a fraction of the parent's, below 0 a pixel
// count (its magnitude), 0 gives 0.
float RelativeSize(float v, float parentSize)
{
    if (v > 0.0f)
        return v * parentSize;
    if (v < 0.0f)
        return -v;
    return 0.0f;
}

constexpr double kPi = 3.14159265358979323846;
}

// ---------------------------------------------------------------------------
// MouseState

bool MouseState::Over(const Sprite& s) const
{
    // Left and top edges count, right and bottom do not, so neighbours sharing an edge never both
    // claim the pointer: with columns 0..50 and 50..100, x = 50 belongs to the second alone.
    return s.xx <= mx && mx < s.xx + s.ww && s.yy <= my && my < s.yy + s.hh;
}

bool MouseState::DragOver(const Sprite& s) const
{
    // The offset is added whether or not pressed is set, unlike in PointerToRelative.
    const float px = static_cast<float>(mx + dx), py = static_cast<float>(my + dy);
    return s.xx <= px && px < s.xx + s.ww && s.yy <= py && py < s.yy + s.hh;
}

void ClearMouseState(MouseState& m)
{
    m = MouseState{};
}

// ---------------------------------------------------------------------------
// Construction

Sprite::Sprite() : texture(nullptr)
{
}

Sprite::Sprite(int width, int height) : ww(static_cast<float>(width)), hh(static_cast<float>(height)), texture(nullptr)
{
}

// Positions are fractions of the parent's size added to its origin; sizes follow RelativeSize.
// With a parent at x 100 and 200 wide, relX 0.25 and w 0.5 give x 150 and width 100, while w -30
// gives 30 pixels.
Sprite::Sprite(const Sprite& parent, Texture* tex, float relX, float relY, float w, float h)
    : xx(parent.xx + relX * parent.ww), yy(parent.yy + relY * parent.hh), ww(RelativeSize(w, parent.ww)),
      hh(RelativeSize(h, parent.hh)), texture(tex)
{
    if (texture != nullptr)
        texture->SetPixelSize(ww, hh);
}

Sprite::Sprite(const Sprite& parent, float relX, float relY, float w, float h)
    : Sprite(parent, nullptr, relX, relY, w, h)
{
}

Sprite::Sprite(int32_t k, float x, float y, float w, float h, float m, float e) : Sprite(k, x, y, w, h, m, e, 1.0f)
{
}

Sprite::Sprite(int32_t k, float x, float y, float w, float h, float m, float e, float shapeValue)
    : kind(k), xx(x), yy(y), ww(w), hh(h), meter(m), extra(e), texture(nullptr)
{
    shape = shapeValue;
}

// ---------------------------------------------------------------------------
// Derived rectangles

Sprite Sprite::WithoutTexture() const
{
    Sprite s = *this;
    s.texture = nullptr;
    return s;
}

Sprite Sprite::SubRect(float relX, float relY, float w, float h) const
{
    Sprite s = WithoutTexture();
    s.xx = xx + relX * ww;
    s.yy = yy + relY * hh;
    s.ww = RelativeSize(w, ww);
    s.hh = RelativeSize(h, hh);
    return s;
}

// Offsets are in units of the sprite's own size: a = 1 moves it right by one width.
Sprite Sprite::Translated(float a, float b) const
{
    Sprite s = *this;
    s.xx += a * ww;
    s.yy += b * hh;
    return s;
}

Sprite Sprite::Scaled(float f) const
{
    Sprite s = *this;
    s.xx += ww * (1.0f - f) / 2.0f;
    s.yy += hh * (1.0f - f) / 2.0f;
    s.ww *= f;
    s.hh *= f;
    return s;
}

Sprite Sprite::ScaledWidth(float f) const
{
    Sprite s = *this;
    s.xx += ww * (1.0f - f) / 2.0f;
    s.ww *= f;
    return s;
}

Sprite Sprite::ScaleY(float f) const
{
    Sprite s = *this;
    s.yy += hh * (1.0f - f) / 2.0f;
    s.hh *= f;
    return s;
}

Sprite Sprite::LeftPart(float f) const
{
    Sprite s = WithoutTexture();
    s.ww = ww * f;
    return s;
}

// Keeps the right edge: of a width of 100 from x 0, f = 0.3 leaves 70..100.
Sprite Sprite::RightPart(float f) const
{
    Sprite s = WithoutTexture();
    s.ww = ww * f;
    s.xx = xx + ww - s.ww;
    return s;
}

Sprite Sprite::TopPart(float f) const
{
    Sprite s = WithoutTexture();
    s.hh = hh * f;
    return s;
}

Sprite Sprite::BottomPart(float f) const
{
    Sprite s = WithoutTexture();
    s.hh = hh * f;
    s.yy = yy + hh - s.hh;
    return s;
}

// b is a width, not an end: ColumnSpan(0.25, 0.5) covers 25 to 75 percent.
Sprite Sprite::ColumnSpan(float a, float b) const
{
    Sprite s = WithoutTexture();
    s.xx = xx + a * ww;
    s.ww = b * ww;
    return s;
}

Sprite Sprite::RowSpan(float a, float b) const
{
    Sprite s = WithoutTexture();
    s.yy = yy + a * hh;
    s.hh = b * hh;
    return s;
}

Sprite Sprite::Column(int32_t i, int32_t n) const
{
    Sprite s = WithoutTexture();
    s.xx = xx + static_cast<float>(i) * ww / static_cast<float>(n);
    s.ww = ww / static_cast<float>(n);
    return s;
}

// n may be fractional: with 2.5, two and a half rows fill the height. It must not be 0.
Sprite Sprite::Row(int32_t i, float n) const
{
    Sprite s = WithoutTexture();
    s.yy = yy + static_cast<float>(i) * hh / n;
    s.hh = hh / n;
    return s;
}

Sprite Sprite::RowRounded(float i, float n) const
{
    Sprite s = WithoutTexture();
    // Only the offset is rounded, not the origin or the height: for a height of 100 and n = 3, row
    // 1 starts 33 below the top and is 33.33 high.
    s.yy = yy + static_cast<float>(std::round(i * hh / n));
    s.hh = hh / n;
    return s;
}

namespace
{
// Horizontal placement when narrowing: 0 left, 0.5 centred, 1 right.
// Vertical placement when shortening: 0 top, 0.5 centred.
Sprite Fit(const Sprite& in, float r, float alignX, float alignY)
{
    Sprite s = in;
    // Written so that NaN, like zero and negative ratios, leaves the sprite unchanged.
    if (!(r > 0.0f))
        return s;
    // A sprite too wide for r is narrowed, any other shortened, so it never grows. 200 x 100 with
    // r = 1 becomes 100 x 100, moved right by 0, 50 or 100 for alignX 0, 0.5 or 1.
    if (r < in.ww / in.hh)
    {
        const float w = in.hh * r;
        s.xx += (in.ww - w) * alignX;
        s.ww = w;
    }
    else
    {
        const float h = in.ww / r;
        s.yy += (in.hh - h) * alignY;
        s.hh = h;
    }
    return s;
}
}

Sprite Sprite::FitAspect(float r) const
{
    return Fit(*this, r, 0.5f, 0.5f);
}
Sprite Sprite::FitAspectLeft(float r) const
{
    return Fit(*this, r, 0.0f, 0.5f);
}
Sprite Sprite::FitAspectRight(float r) const
{
    return Fit(*this, r, 1.0f, 0.5f);
}
Sprite Sprite::FitAspectTop(float r) const
{
    return Fit(*this, r, 0.5f, 0.0f);
}

// ---------------------------------------------------------------------------
// Queries

float Sprite::AspectRatio() const
{
    // Avoids dividing by a height near zero; the FitAspect methods take a ratio of 0 as a request
    // to change nothing.
    if (std::fabs(hh) < 0.001f)
        return 0.0f;
    return ww / hh;
}

bool Sprite::Contains(int32_t px, int32_t py) const
{
    // All four edges count here, unlike in MouseState::Over, so a point on a shared edge is in
    // both neighbours.
    return xx <= px && px <= xx + ww && yy <= py && py <= yy + hh;
}

Sprite::Point Sprite::ToRelative(Point p) const
{
    // Points inside give 0..1, points outside negative values or values above 1, without clamping.
    // Width and height must not be zero.
    return {(p.x - xx) / ww, (p.y - yy) / hh};
}

Sprite::Point Sprite::CentreToRelative(const Sprite& other) const
{
    return ToRelative({other.xx + other.ww * 0.5f, other.yy + other.hh * 0.5f});
}

float Sprite::RelativeY(float y) const
{
    return (y - yy) / hh;
}

Sprite::Point Sprite::PointerToRelative(const MouseState& m, bool withDrag) const
{
    float px = static_cast<float>(m.mx), py = static_cast<float>(m.my);
    if (withDrag && m.pressed)
    {
        px += static_cast<float>(m.dx);
        py += static_cast<float>(m.dy);
    }
    return ToRelative({px, py});
}

void Sprite::AssignTo(Sprite& target) const
{
    target = *this;
    // WithoutTexture leaves kind as it was, so a sprite of the texture kind may have no texture.
    if (target.kind == kSpriteTexture && target.texture != nullptr)
        target.texture->SetPixelSize(target.ww, target.hh);
}

// ---------------------------------------------------------------------------
// Colour wheel

CanvasColor TrackColourWheel(const Sprite& wheel, Texture* texture, const MouseState& mouse, float& hue,
                             float& saturation, float& value)
{
    Sprite::Point p{static_cast<float>(mouse.mx), static_cast<float>(mouse.my)};
    if (mouse.pressed)
    {
        p.x += static_cast<float>(mouse.dx);
        p.y += static_cast<float>(mouse.dy);
    }

    // The hit test leaves out the drag offset that p includes, so a drag may run past the wheel's
    // edge and still take effect.
    if (mouse.clicked && mouse.Over(wheel))
    {
        const Sprite::Point rel = wheel.ToRelative(p);
        const float u = rel.x - 0.5f, v = rel.y - 0.5f;
        // Squared distance from the centre, in units of the wheel's size. Beyond radius 0.354 the
        // hue is set, within 0.3 value and saturation are; the gap between changes nothing.
        const float d = u * u + v * v;
        bool changed = false;
        if (d > 0.125f)
        {
            // Angle from straight down as a fraction of a turn, -0.5 to 0.5: the middle of the
            // right edge (u = 0.5, v = 0) gives 0.25.
            hue = static_cast<float>(std::atan2(static_cast<double>(u), static_cast<double>(v)) / kPi * 0.5);
            changed = true;
        }
        else if (d < 0.09f)
        {
            // -0.3..0.3 maps to 0..1, so u = 0.15 gives 0.75.
            value = (u / 0.3f + 1.0f) * 0.5f;
            saturation = (v / 0.3f + 1.0f) * 0.5f;
            changed = true;
        }
        if (changed && texture != nullptr)
            texture->DrawLevelDisc(hue, saturation, value);
    }

    return CanvasColor::FromHSV(hue, saturation - 0.25f, value, 1.0f);
}

// ---------------------------------------------------------------------------
// Music helpers

std::string NoteName(int32_t note, bool withOctave)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (!withOctave && note >= 0)
        return names[note % 12];
    // Within 28..99 the octave is a single digit, 1 to 7, so the name fits three characters: 60
    // gives C, a space and 4. Negative notes end here even without an octave.
    if (note < 28 || note > 99)
        return "?";
    static const char letters[] = "CCDDEFFGGAAB";
    static const char marks[] = " # #  # # # ";
    const int pc = note % 12;
    std::string s(3, ' ');
    s[0] = letters[pc];
    s[1] = marks[pc];
    s[2] = char('0' + note / 12 - 1);
    return s;
}

int32_t HzToBark(float hz)
{
    // 1000 Hz gives 8.53, rounded to 9. The corrections below act only near the ends of the scale:
    // 100 Hz gives 0.77, raised to 0.96.
    double z = 26.81 * static_cast<double>(hz) / (1960.0 + static_cast<double>(hz)) - 0.53;
    if (z < 2.0)
        z = z + 0.15 * (2.0 - z);
    if (z > 20.1)
        z = z + 0.22 * (z - 20.1);
    return static_cast<int32_t>(std::lround(z));
}

float BarkToHz(float z)
{
    // Inverts the main formula of HzToBark but not its corrections. z must stay below 26.28, where
    // the divisor reaches zero; 9 gives about 1081 Hz.
    return 1960.0f * (z + 0.53f) / (26.81f - (z + 0.53f));
}

double PitchBendToSemitones(int32_t bend, int32_t range)
{
    // 8192 is the centre: with range 2, a bend of 0 gives -2, 8192 gives 0 and 12288 gives 1.
    return static_cast<double>(range) * (static_cast<double>(bend) / 8192.0 - 1.0);
}

int32_t SemitonesToPitchBend(double semitones, int32_t range)
{
    if (range <= 0)
        return 8192;
    double r = semitones / static_cast<double>(range);
    // NaN would pass both limits below, as every ordered comparison with it is false, and reach
    // the integer conversion.
    if (std::isnan(r))
        r = 0.0;
    if (r < -0.9999)
        r = -0.9999;
    if (r > 0.9999)
        r = 0.9999;
    // The limits keep the result in 1..16383, within 14 bits; 1 semitone at range 2 gives 12288.
    return static_cast<int32_t>(std::floor((1.0 + r) * 8192.0 + 0.5));
}
