/*
 * Checks the rectangle arithmetic of Sprite, pointer tests against it, the colour wheel control
 * and some music conversions. A derived rectangle is computed from the sprite's position and size,
 * mostly with fractions of that size. Whether it also keeps the texture depends on the method, so
 * the tests look at that separately. MouseState supplies the pointer position and the drag
 * distance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Sprite.h"
#include "core/Texture.h"
#include "support/SpriteRect.h"

namespace
{
using testsupport::Rect;

void ExpectRect(const Sprite& s, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(s.xx, x);
    EXPECT_FLOAT_EQ(s.yy, y);
    EXPECT_FLOAT_EQ(s.ww, w);
    EXPECT_FLOAT_EQ(s.hh, h);
}
}

TEST(Sprite, Construction)
{
    const Sprite empty;
    EXPECT_EQ(empty.kind, 0);
    EXPECT_EQ(empty.texture, nullptr);
    EXPECT_EQ(empty.color, (CanvasColor{0, 0, 0, 0}));

    const Sprite sized(320, 200);
    ExpectRect(sized, 0, 0, 320, 200);

    const Sprite drawn(4, 1, 2, 3, 4, 0.5f, 0.25f);
    EXPECT_EQ(drawn.kind, 4);
    EXPECT_EQ(drawn.meter, 0.5f);
    EXPECT_EQ(drawn.extra, 0.25f);
    EXPECT_EQ(drawn.shape, 1.0f);
    const Sprite drawn2(2, 1, 2, 3, 4, 0.5f, 0.25f, 7.0f);
    EXPECT_EQ(drawn2.shape, 7.0f);
}

TEST(Sprite, RelativeSizes)
{
    const Sprite parent = Rect(100, 50, 400, 200);
    // Positive sizes are fractions of the parent and negative ones are absolute lengths. Here x =
    // 100 + 0.25 * 400 = 200 and y = 50 + 0.5 * 200 = 150; the width -40 means 40 units, and the
    // height is half of 200.
    ExpectRect(parent.SubRect(0.25f, 0.5f, -40, 0.5f), 200, 150, 40, 100);
    ExpectRect(Sprite(Rect(0, 0, 1000, 10), 0, 0, -40, -3), 0, 0, 40, 3);
    ExpectRect(parent.SubRect(0, 0, 0, 0), 100, 50, 0, 0);

    SecretTexture t;
    // Constructing a child with a texture also sets the texture's size, rounded to whole pixels:
    // the height 0.2525 * 200 = 50.5 becomes 51, while the sprite keeps 50.5.
    const Sprite child(parent, &t, 0.5f, 0.5f, 0.25f, 0.2525f);
    ExpectRect(child, 300, 150, 100, 50.5f);
    EXPECT_EQ(child.texture, &t);
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.height, 51);
}

TEST(Sprite, FitAspect)
{
    const Sprite s = Rect(0, 0, 200, 100);
    // The result is the largest box of the given width-to-height ratio that fits. For ratio 1 in
    // 200 by 100 that is 100 by 100, centred with 50 spare on either side. Ratio 0 leaves the
    // rectangle as it is.
    ExpectRect(s.FitAspect(1), 50, 0, 100, 100);
    ExpectRect(s.FitAspect(0), 0, 0, 200, 100);
    ExpectRect(s.FitAspectLeft(1), 0, 0, 100, 100);
    ExpectRect(s.FitAspectRight(1), 100, 0, 100, 100);
    ExpectRect(s.FitAspectTop(1), 50, 0, 100, 100);

    const Sprite tall = Rect(10, 10, 100, 300);
    // Now the width is the limit: 100 / 2 = 50 high, and y = 10 + (300 - 50) / 2 = 135. The left
    // variant changes the horizontal placement alone, so it gives the same box here.
    ExpectRect(tall.FitAspect(2), 10, 135, 100, 50);
    ExpectRect(tall.FitAspectTop(2), 10, 10, 100, 50);
    ExpectRect(tall.FitAspectLeft(2), 10, 135, 100, 50);

    SecretTexture t;
    Sprite withTexture = s;
    withTexture.texture = &t;
    EXPECT_EQ(withTexture.FitAspect(1).texture, &t);
}

TEST(Sprite, HitTests)
{
    const Sprite s = Rect(10, 20, 30, 40);
    MouseState m;
    auto at = [&](int x, int y) {
        m.mx = x;
        m.my = y;
        return m.Over(s);
    };
    EXPECT_TRUE(at(10, 20));  // left and top edges inside
    EXPECT_FALSE(at(40, 30)); // right edge outside
    EXPECT_FALSE(at(20, 60)); // bottom edge outside
    EXPECT_TRUE(at(39, 59));
    EXPECT_FALSE(at(9, 30));

    // Contains counts the right and bottom edges as inside, whereas Over leaves them out. With
    // Over, two adjoining sprites do not both claim a pointer on their shared edge.
    EXPECT_TRUE(s.Contains(10, 20));
    EXPECT_TRUE(s.Contains(40, 60)); // all edges inside
    EXPECT_FALSE(s.Contains(41, 30));
    EXPECT_FALSE(s.Contains(20, 19));

    // Over looks at x = 5, left of the sprite. DragOver adds the drag distance, and 5 + 10 = 15 is
    // inside.
    m.mx = 5;
    m.my = 25;
    m.dx = 10;
    m.dy = 0;
    EXPECT_FALSE(m.Over(s));
    EXPECT_TRUE(m.DragOver(s));

    ClearMouseState(m);
    EXPECT_EQ(m.mx, 0);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.mute, 0);
}

TEST(Sprite, DerivedRectangles)
{
    SecretTexture t;
    Sprite s = Rect(100, 100, 200, 100);
    s.texture = &t;

    // Scaling keeps the centre at (200, 150), so halving the size moves the corner to (150, 125).
    const Sprite scaled = s.Scaled(0.5f);
    ExpectRect(scaled, 150, 125, 100, 50);
    EXPECT_EQ(scaled.texture, &t);
    ExpectRect(s.ScaledWidth(0.5f), 150, 100, 100, 100);
    ExpectRect(s.ScaleY(1.35f), 100, 100 - 17.5f, 200, 135);
    // Offsets are multiples of the sprite's own size: 0.5 * 200 moves it right by 100, and -1 *
    // 100 moves it up by its full height.
    ExpectRect(s.Translated(0.5f, -1), 200, 0, 200, 100);
    EXPECT_EQ(s.Translated(0, 0).texture, &t);

    // Cutting off a part drops the texture, unlike scaling and moving above. The part ends at the
    // old right edge: 300 - 50 = 250.
    const Sprite right = s.RightPart(0.25f);
    ExpectRect(right, 250, 100, 50, 100);
    EXPECT_EQ(right.texture, nullptr);
    ExpectRect(s.LeftPart(0.25f), 100, 100, 50, 100);
    ExpectRect(s.TopPart(0.3f), 100, 100, 200, 30);
    ExpectRect(s.BottomPart(0.3f), 100, 170, 200, 30);
    ExpectRect(s.ColumnSpan(0.5f, 0.25f), 200, 100, 50, 100);
    ExpectRect(s.RowSpan(0.5f, 0.25f), 100, 150, 200, 25);
    ExpectRect(s.Column(2, 4), 200, 100, 50, 100);
    ExpectRect(s.Row(1, 6.5f), 100, 100 + 100 / 6.5f, 200, 100 / 6.5f);
    ExpectRect(s.RowRounded(1, 6.5f), 100, 115, 200, 100 / 6.5f); // 15.38 rounds to 15
    ExpectRect(s.RowRounded(1.5f, 8), 100, 119, 200, 12.5f);      // 18.75 rounds to 19
    EXPECT_EQ(s.Column(0, 2).texture, nullptr);
}

TEST(Sprite, Queries)
{
    // Heights this close to zero, of either sign, give 0; dividing would give 20000 or -20000.
    EXPECT_EQ(Rect(0, 0, 10, 0.0005f).AspectRatio(), 0.0f);
    EXPECT_EQ(Rect(0, 0, 10, -0.0005f).AspectRatio(), 0.0f);
    EXPECT_FLOAT_EQ(Rect(0, 0, 300, 200).AspectRatio(), 1.5f);

    const Sprite s = Rect(100, 200, 50, 100);
    const auto p = s.ToRelative({125, 300});
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    // The centre of the argument is (105, 205), which lies 5 / 50 across and 5 / 100 down.
    const auto c = s.CentreToRelative(Rect(100, 200, 10, 10));
    EXPECT_FLOAT_EQ(c.x, 0.1f);
    EXPECT_FLOAT_EQ(c.y, 0.05f);
    EXPECT_FLOAT_EQ(s.RelativeY(250), 0.5f);

    MouseState m;
    m.mx = 110;
    m.my = 210;
    m.dx = 10;
    m.dy = 20;
    EXPECT_FLOAT_EQ(s.PointerToRelative(m, true).x, 0.2f); // not pressed: no drag
    m.pressed = 1;
    // The drag counts once the button is pressed and the flag is true: x = (110 + 10 - 100) / 50 =
    // 0.4 and y = (210 + 20 - 200) / 100 = 0.3.
    EXPECT_FLOAT_EQ(s.PointerToRelative(m, true).x, 0.4f);
    EXPECT_FLOAT_EQ(s.PointerToRelative(m, true).y, 0.3f);
    EXPECT_FLOAT_EQ(s.PointerToRelative(m, false).x, 0.2f);

    SecretTexture t;
    Sprite source = Rect(0, 0, 33.4f, 12.6f);
    source.texture = &t;
    Sprite target;
    // Assigning passes the texture on and gives it the source's rounded size, so 33.4 by 12.6
    // becomes 33 by 13.
    source.AssignTo(target);
    EXPECT_EQ(target.texture, &t);
    EXPECT_EQ(t.width, 33);
    EXPECT_EQ(t.height, 13);
}

TEST(Sprite, ColourWheel)
{
    const Sprite wheel = Rect(0, 0, 100, 100);
    SecretTexture t;
    float hue = 0.1f, sat = 0.6f, val = 0.7f;
    MouseState m;

    // No click: nothing changes, the colour is shown a quarter less saturated.
    m.mx = 95;
    m.my = 50;
    CanvasColor c = TrackColourWheel(wheel, &t, m, hue, sat, val);
    EXPECT_EQ(hue, 0.1f);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(c, CanvasColor::FromHSV(0.1f, 0.35f, 0.7f, 1.0f));

    // A click on the ring (right side): hue = atan2(u, v) / pi / 2 = 0.25.
    m.clicked = 1;
    TrackColourWheel(wheel, &t, m, hue, sat, val);
    EXPECT_FLOAT_EQ(hue, 0.25f);
    EXPECT_FLOAT_EQ(sat, 0.6f);
    EXPECT_FALSE(t.IsEmpty());
    EXPECT_EQ(t.layer0.Size(), 13);

    // Inside the square: value from u, saturation from v.
    m.mx = 65;
    m.my = 35;
    c = TrackColourWheel(wheel, &t, m, hue, sat, val);
    EXPECT_FLOAT_EQ(val, (0.15f / 0.3f + 1) * 0.5f);
    EXPECT_FLOAT_EQ(sat, (-0.15f / 0.3f + 1) * 0.5f);
    EXPECT_FLOAT_EQ(hue, 0.25f);
    EXPECT_EQ(c, CanvasColor::FromHSV(0.25f, sat - 0.25f, val, 1.0f));

    // Between square and ring: nothing changes and the texture is not redrawn.
    t.Clear();
    t.layer0.changed = 0;
    m.mx = 50 + 32;
    m.my = 50;
    const float before = val;
    TrackColourWheel(wheel, &t, m, hue, sat, val);
    EXPECT_EQ(val, before);
    EXPECT_TRUE(t.IsEmpty());

    // Outside the wheel nothing happens; a null texture is allowed.
    m.mx = 150;
    TrackColourWheel(wheel, nullptr, m, hue, sat, val);
    EXPECT_EQ(val, before);
}

TEST(MusicHelpers, NoteNames)
{
    EXPECT_EQ(NoteName(61, false), "C#");
    // With an octave, naturals get a space in place of the sharp sign, so names stay three
    // characters long. The octave is note / 12 - 1, as in 60 / 12 - 1 = 4. Notes 27 and 100 fall
    // just outside the range accepted in this form, though plain names work from 0 to 131.
    EXPECT_EQ(NoteName(61, true), "C#4");
    EXPECT_EQ(NoteName(60, true), "C 4");
    EXPECT_EQ(NoteName(28, true), "E 1");
    EXPECT_EQ(NoteName(99, true), "D#7");
    EXPECT_EQ(NoteName(27, true), "?");
    EXPECT_EQ(NoteName(100, true), "?");
    EXPECT_EQ(NoteName(-1, false), "?");
    EXPECT_EQ(NoteName(0, false), "C");
    EXPECT_EQ(NoteName(131, false), "B");
}

TEST(MusicHelpers, BarkScale)
{
    // HzToBark rounds to a whole band, here from about 8.53. BarkToHz takes fractions, so feeding
    // it a rounded band does not give back the original frequency.
    EXPECT_EQ(HzToBark(1000.0f), 9);
    EXPECT_NEAR(BarkToHz(8.5f), 995.4f, 0.1f);
    // Low correction: 50 Hz gives z = 0.138, raised to 0.417.
    EXPECT_EQ(HzToBark(50.0f), 0);
    EXPECT_EQ(HzToBark(100.0f), 1); // 0.77 raised to 0.955
    // High correction: 15 kHz gives z = 23.18, raised by 0.22 x 3.08 to 23.86.
    EXPECT_EQ(HzToBark(15000.0f), 24);
}

TEST(MusicHelpers, PitchBend)
{
    // The centre is 8192, and a full bend either way stops 8191 from it, at 16383 or 1. Larger
    // bends are clamped. A range of zero or less, or a NaN, gives the centre, so no division by
    // zero gets through.
    EXPECT_EQ(SemitonesToPitchBend(0, 2), 8192);
    EXPECT_EQ(SemitonesToPitchBend(2, 2), 16383);
    EXPECT_EQ(SemitonesToPitchBend(-2, 2), 1);
    EXPECT_EQ(SemitonesToPitchBend(48, 2), 16383);
    EXPECT_EQ(SemitonesToPitchBend(1, 0), 8192);
    EXPECT_EQ(SemitonesToPitchBend(1, -12), 8192);
    EXPECT_EQ(SemitonesToPitchBend(1, 2), 12288);
    EXPECT_EQ(SemitonesToPitchBend(std::nan(""), 2), 8192);
    // The way back divides by 8192 without clamping, so 16384, one above the largest 14-bit value,
    // is exactly the full range. A full bend of 16383 therefore reads back slightly under 2.
    EXPECT_DOUBLE_EQ(PitchBendToSemitones(16384, 2), 2.0);
    EXPECT_DOUBLE_EQ(PitchBendToSemitones(8192, 12), 0.0);
    EXPECT_DOUBLE_EQ(PitchBendToSemitones(0, 2), -2.0);
}
