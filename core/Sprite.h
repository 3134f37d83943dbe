#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CanvasColor.h"

class Texture;
struct Sprite;

// The pointer state of one rendered frame, filled once per frame by the main
// component and handed by reference to every view and module paint call.
// Positions are render pixels. All consumers of a frame see the same record in
// drawing order.
struct MouseState
{
    int32_t dragging = 0;       // from the first drag movement after a press until the frame after the release
    int32_t rightButton = 0;    // the press was made with the right button
    int32_t mx = 0, my = 0;     // pointer position; held at the press point while a drag runs
    int32_t dx = 0, dy = 0;     // drag distance from the press point
    int32_t ddx = 0, ddy = 0;   // change of dx, dy since the previous frame
    int32_t pressed = 0;        // a button is held
    int32_t justPressed = 0;    // the frame of the press only
    int32_t clicked = 0;        // release without a drag, one frame
    int32_t dragRelease = 0;    // release after a drag, one frame
    uint8_t mute = 0;           // set by a widget that consumed the pointer
    float wx = 0.0f, wy = 0.0f; // wheel movement since the previous frame
    float lastwy = 0.0f;        // wy of the previous frame
    int32_t timeHeld = 0;       // frames the button has been held without a drag

    // Hit test of every widget: left and top edges inside, right and bottom outside.
    bool Over(const Sprite& s) const;
    // The same test for the dragged position (mx + dx, my + dy).
    bool DragOver(const Sprite& s) const;
};

void ClearMouseState(MouseState& m);

namespace Keys
{
struct KeyPress
{
    int32_t keyCode = 0;   // window toolkit codes: Escape 27, Enter 13, arrows 65573..65576
    int32_t modifiers = 0; // modifier bits
    char16_t character = 0;
};
}

// The key events of one frame.
struct KeyState
{
    std::vector<Keys::KeyPress> keys;
};

// What a Sprite draws. Kinds 1 to 3 carry a point list (see
// SecretModuleAPI::LinePoints); a styled line adds its style to kind 2.
enum SpriteKind : int32_t
{
    kSpriteTexture = 0,    // the texture, with meter for its level layer
    kSpriteLine = 1,       // a drawn line or frame
    kSpriteStyledLine = 2, // a line with a style bit (2 or 3)
    kSpriteLastLine = 3,
    kSpriteCircle = 4
};

// A rectangle in window pixels with a kind, two shape values, a texture and a
// colour: the one layout record of the user interface.
struct Sprite
{
    struct Point
    {
        float x = 0.0f, y = 0.0f;
    };

    int32_t kind = kSpriteTexture; // a SpriteKind
    float xx = 0.0f, yy = 0.0f;
    float ww = 0.0f, hh = 0.0f;
    float meter = 0.0f; // kind 0: value shown by the texture's level layer
    float extra = 0.0f; // drawn kinds: second shape value
    union
    {
        Texture* texture; // kind 0: the texture to draw, or null
        float shape;      // drawn kinds: a shape value in the texture's place
    };
    CanvasColor color{0, 0, 0, 0};

    Sprite();
    Sprite(int width, int height);
    Sprite(const Sprite& parent, Texture* tex, float relX, float relY, float w, float h);
    Sprite(const Sprite& parent, float relX, float relY, float w, float h);
    // Drawn kinds: 1.0 (or the given value) goes into the texture's place.
    Sprite(int32_t kind, float x, float y, float w, float h, float meter, float extra);
    Sprite(int32_t kind, float x, float y, float w, float h, float meter, float extra, float shapeValue);

    Sprite(const Sprite&) = default;
    Sprite& operator=(const Sprite&) = default;

    // Derived rectangles.
    Sprite SubRect(float relX, float relY, float w, float h) const;
    Sprite Translated(float a, float b) const;
    Sprite Scaled(float f) const;
    Sprite ScaledWidth(float f) const;
    Sprite ScaleY(float f) const;
    Sprite LeftPart(float f) const;
    Sprite RightPart(float f) const;
    Sprite TopPart(float f) const;
    Sprite BottomPart(float f) const;
    Sprite ColumnSpan(float a, float b) const;
    Sprite RowSpan(float a, float b) const;
    Sprite Column(int32_t i, int32_t n) const;
    Sprite Row(int32_t i, float n) const;
    Sprite RowRounded(float i, float n) const;
    Sprite FitAspect(float r) const;
    Sprite FitAspectLeft(float r) const;
    Sprite FitAspectRight(float r) const;
    Sprite FitAspectTop(float r) const;

    // Queries.
    float AspectRatio() const;
    bool Contains(int32_t px, int32_t py) const; // all four edges inside
    Point ToRelative(Point p) const;
    Point CentreToRelative(const Sprite& other) const;
    float RelativeY(float y) const;
    Point PointerToRelative(const MouseState& m, bool withDrag) const;
    void AssignTo(Sprite& target) const;

private:
    Sprite WithoutTexture() const;
};

// Colour wheel inside the sprite: the outer ring picks the hue, the inner
// square saturation and value. hue, saturation and value are the caller's.
CanvasColor TrackColourWheel(const Sprite& wheel, Texture* texture, const MouseState& mouse, float& hue,
                             float& saturation, float& value);

// Note names: "C#" without octave, "C#4" / "C 4" with octave (notes 28 to 99).
std::string NoteName(int32_t note, bool withOctave);

int32_t HzToBark(float hz);
float BarkToHz(float z);

// 14-bit pitch bend, 8192 is the centre.
double PitchBendToSemitones(int32_t bend, int32_t range);
int32_t SemitonesToPitchBend(double semitones, int32_t range);
