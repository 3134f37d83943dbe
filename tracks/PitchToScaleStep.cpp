/*
 * Places a fractional pitch between two neighbouring notes and blends their scale steps by
 * distance. The degree table is searched by pitch class, so the mapping follows whatever seven
 * degrees the scale holds.
 */
#include "tracks/PitchToScaleStep.h"

#include <algorithm>
#include <cmath>

namespace
{
// The degree index 0..6 of note m, or -1 when m is not in the scale.
int DegreeOf(const DisplayScale& scale, int m)
{
    // The remainder of a negative number is negative in C++; adding 12 and reducing again turns -1
    // into 11.
    const int pitchClass = ((m % 12) + 12) % 12;
    for (int d = 0; d < 7; ++d)
        if (scale.degrees[d] == pitchClass)
            return d;
    return -1;
}

bool InScale(const DisplayScale& scale, int m)
{
    return DegreeOf(scale, m) >= 0;
}

float ScaleStepOf(const DisplayScale& scale, int m)
{
    const int degree = DegreeOf(scale, m);
    return degree < 0 ? -1.0f : static_cast<float>(7 * (m / 12) + degree);
}
} // namespace

float PitchToScaleStep(const DisplayScale& scale, float x)
{
    // Far beyond any MIDI pitch (or not a number): no note to round to.
    if (!(std::fabs(x) < 1.0e6f))
        return 0.0f;
    const int n = static_cast<int>(std::round(x));
    const bool inScale = InScale(scale, n);
    int lower = n;
    int upper = n;
    if (x >= static_cast<float>(n))
    {
        if (inScale)
            upper = InScale(scale, n + 1) ? n + 1 : n + 2;
        else
        {
            lower = InScale(scale, n - 1) ? n - 1 : n - 2;
            upper = n + 1;
        }
    }
    else if (inScale)
        lower = InScale(scale, n - 1) ? n - 1 : n - 2;
    else
    {
        lower = n - 1;
        upper = InScale(scale, n + 1) ? n + 1 : n + 2;
    }
    // The notes chosen above are at least one semitone apart, so this never divides by zero. For
    // 63.5 in the major scale they are 62 and 64: t is 0.75 and the result 36.75.
    const float t = (x - static_cast<float>(lower)) / static_cast<float>(upper - lower);
    return t * ScaleStepOf(scale, upper) + (1.0f - t) * ScaleStepOf(scale, lower);
}

int RoundedPitchClass(float pitch)
{
    // Halves round up, so 59.5 becomes 60, class 0.
    const int rounded = static_cast<int>(std::floor(std::clamp(pitch, -1.0e6f, 1.0e6f) + 0.5f));
    return ((rounded % 12) + 12) % 12;
}
