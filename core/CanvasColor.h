#pragma once

#include <cstdint>

// One colour as the drawing paths store it: red, green, blue, alpha bytes in
// that memory order. Alpha 255 is opaque.
struct CanvasColor
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;

    // Colour from hue (any value, wrapped into one turn), saturation, value and
    // alpha, all nominally 0..1.
    static CanvasColor FromHSV(float hue, float saturation, float value, float alpha);

    bool operator==(const CanvasColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const CanvasColor& o) const { return !(*this == o); }
};

// Channels built from a level are round(level x 255) (halves away from zero)
// stored as a byte: levels outside 0..1 wrap modulo 256, so pass 0..1.

// The colour of a packed 0xAARRGGBB word.
CanvasColor Color(uint32_t argb);
// Opaque grey; negative or undefined levels give black.
CanvasColor ColorGrey(float grey);
CanvasColor ColorRed(float level);
CanvasColor ColorGreen(float level);
CanvasColor ColorBlue(float level);
CanvasColor ColorYellow(float level);
// Red from the level, green at half of it.
CanvasColor ColorOrange(float level);
CanvasColor ColorCyan(float level);
// Each of red, green, blue and alpha from a level 0..1, limited to 0..255.
CanvasColor ColourFromFloats(float red, float green, float blue, float alpha);

// Blend of every channel (alpha included): c1 at t = 0, c2 at t = 1, limited
// to 0..255.
CanvasColor ColorLerp(CanvasColor c1, CanvasColor c2, float t);

// Colour of a pitch class by its place on the circle of fifths: octaves share
// a colour and neighbouring fifths get neighbouring hues (C 4/12, G 3/12, ...).
CanvasColor PitchToColor(float midiPitch, float saturation, float value);

// The per-step factor that reaches target from 1 in the given number of steps.
double DecayInXSteps(double target, double steps);
// 10^(dB / 20), or 0 at or below the minus-infinity level.
float DBToGain(float decibels, float minusInfinityDb);
// 20 log10(gain), not below the minus-infinity level (which a gain <= 0 gives).
float GainToDB(float gain, float minusInfinityDb);
