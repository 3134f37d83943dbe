/*
 * Builds 8-bit colours from packed integers, levels, HSV and pitches, and converts between
 * decibels and gain. Two roundings to a byte coexist: the single-level colours wrap modulo 256,
 * while float components, blends and HSV saturate at 0 and 255. Swapping one for the other changes
 * the result for out-of-range input. PitchToColor only chooses a hue and leaves the rest to
 * FromHSV.
 */
#include "core/CanvasColor.h"

#include <algorithm>
#include <cmath>

namespace
{
// round(x) with halves away from zero, wrapped into a byte. Non-finite values
// give 0 so that no undefined conversion happens.
uint8_t WrapToByte(double x)
{
    if (!std::isfinite(x))
        return 0;
    // fmod keeps the sign of its argument, hence the correction below: 300 gives 44, and -1 gives
    // 255.
    double r = std::fmod(std::round(x), 256.0);
    if (r < 0)
        r += 256.0;
    return static_cast<uint8_t>(static_cast<int>(r));
}

// round(x) with halves away from zero, limited to 0..255 (NaN gives 0).
uint8_t LimitToByte(double x)
{
    // The negated comparison also catches NaN, which x <= 0.0 would let through to the cast.
    if (!(x > 0.0))
        return 0;
    if (x >= 255.0)
        return 255;
    return static_cast<uint8_t>(std::round(x));
}

uint8_t LevelByte(float level)
{
    return WrapToByte(static_cast<double>(level) * 255.0);
}

CanvasColor Opaque(uint8_t r, uint8_t g, uint8_t b)
{
    return CanvasColor{r, g, b, 255};
}
} // namespace

// Alpha is the top byte, so 0x00FF0000 is red with alpha 0 and 0xFF must be set there for an
// opaque colour.
CanvasColor Color(uint32_t argb)
{
    return CanvasColor{static_cast<uint8_t>((argb >> 16) & 0xFF), static_cast<uint8_t>((argb >> 8) & 0xFF),
                       static_cast<uint8_t>(argb & 0xFF), static_cast<uint8_t>((argb >> 24) & 0xFF)};
}

CanvasColor ColorGrey(float grey)
{
    // Negative and NaN levels become black, but levels above 1 still wrap: 2.0 gives 510, stored
    // as 254.
    const uint8_t v = LevelByte(grey > 0.0f ? grey : 0.0f);
    return Opaque(v, v, v);
}

CanvasColor ColorRed(float level)
{
    return Opaque(LevelByte(level), 0, 0);
}
CanvasColor ColorGreen(float level)
{
    return Opaque(0, LevelByte(level), 0);
}
CanvasColor ColorBlue(float level)
{
    return Opaque(0, 0, LevelByte(level));
}

CanvasColor ColorYellow(float level)
{
    const uint8_t v = LevelByte(level);
    return Opaque(v, v, 0);
}

CanvasColor ColorOrange(float level)
{
    // Green is halved before it wraps, so level 1 gives 255 and 128, while level 2 gives 254 and
    // 255.
    return Opaque(LevelByte(level), WrapToByte(static_cast<double>(level) * 255.0 * 0.5), 0);
}

CanvasColor ColorCyan(float level)
{
    const uint8_t v = LevelByte(level);
    return Opaque(0, v, v);
}

CanvasColor ColourFromFloats(float red, float green, float blue, float alpha)
{
    return CanvasColor{LimitToByte(red * 255.0), LimitToByte(green * 255.0), LimitToByte(blue * 255.0),
                       LimitToByte(alpha * 255.0)};
}

CanvasColor ColorLerp(CanvasColor c1, CanvasColor c2, float t)
{
    const double u = t;
    // (c1 (1 - t)) / 255 + (c2 t) / 255 as a level, times 255.
    auto mix = [u](uint8_t x, uint8_t y) { return LimitToByte(x * (1.0 - u) + y * u); };
    return CanvasColor{mix(c1.r, c2.r), mix(c1.g, c2.g), mix(c1.b, c2.b), mix(c1.a, c2.a)};
}

CanvasColor CanvasColor::FromHSV(float hue, float saturation, float value, float alpha)
{
    CanvasColor c;
    c.a = LimitToByte(static_cast<double>(alpha) * 255.0);
    float v = value * 255.0f;
    v = v > 0.0f ? std::min(v, 255.0f) : 0.0f;
    const uint8_t vb = LimitToByte(v);

    // Without saturation the hue has no influence, so it is not even read.
    if (saturation <= 0.0f)
    {
        c.r = c.g = c.b = vb;
        return c;
    }

    const float s = std::min(saturation, 1.0f);
    // Subtracting the floor makes hue periodic, so -0.25 equals 0.75. The small offset lifts a hue
    // that rounding left just under a sector boundary into the sector above.
    const float h6 = (hue - std::floor(hue)) * 6.0f + 0.00001f;
    const float f = h6 - std::floor(h6);
    // Within a sector one channel stays at v, one at the minimum p, and the third falls (q) or
    // rises (t) with f. Hue 0.5 at full saturation and value lands in the fourth sector with f
    // near 0, giving 0, 255, 255.
    const uint8_t p = LimitToByte((1.0f - s) * v);
    const uint8_t q = LimitToByte((1.0f - s * f) * v);
    const uint8_t t = LimitToByte((1.0f - s * (1.0f - f)) * v);

    if (h6 < 1.0f)
        c.r = vb, c.g = t, c.b = p;
    else if (h6 < 2.0f)
        c.r = q, c.g = vb, c.b = p;
    else if (h6 < 3.0f)
        c.r = p, c.g = vb, c.b = t;
    else if (h6 < 4.0f)
        c.r = p, c.g = q, c.b = vb;
    else if (h6 < 5.0f)
        c.r = t, c.g = p, c.b = vb;
    else
        c.r = vb, c.g = p, c.b = q;
    return c;
}

CanvasColor PitchToColor(float midiPitch, float saturation, float value)
{
    // Entry p is 7p mod 12, the semitone's place on the circle of fifths, so notes a fifth apart
    // get neighbouring hues.
    static constexpr int kFifthsPlace[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};
    int p = 0;
    if (std::isfinite(midiPitch))
    {
        p = static_cast<int>(std::fmod(std::round(static_cast<double>(midiPitch)), 12.0));
        if (p < 0)
            p += 12;
    }
    const int c = kFifthsPlace[p];
    // Adding 28 keeps the dividend positive for c up to 11. Pitch 60 has c = 0 and hue 4/12; pitch
    // 67 has c = 1 and hue 3/12.
    const float hue = static_cast<float>((12 + 16 - c) % 12) / 12.0f;
    return CanvasColor::FromHSV(hue, saturation, value, 1.0f);
}

double DecayInXSteps(double target, double steps)
{
    // The factor that, multiplied in steps times, takes 1 down to target: 0.25 in 2 steps gives
    // 0.5. target must be positive and steps nonzero.
    return std::exp(std::log(target) / steps);
}

float DBToGain(float decibels, float minusInfinityDb)
{
    // At or below the floor the gain is exactly 0 instead of a tiny remainder; above it, 20 dB
    // gives 10.
    if (decibels > minusInfinityDb)
        return std::pow(10.0f, decibels * 0.05f);
    return 0.0f;
}

float GainToDB(float gain, float minusInfinityDb)
{
    // Zero, negative and NaN gains skip the logarithm and return the floor, which also bounds very
    // small gains; 0.1 gives -20 dB if the floor is lower.
    if (gain > 0.0f)
        return std::max(minusInfinityDb, 20.0f * std::log10(gain));
    return minusInfinityDb;
}
