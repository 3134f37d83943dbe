#pragma once

#include "core/AlignedFloatArray.h"

#include <cstdint>

// Window types for MakeWindowTable (N is the table length).
enum WindowType : uint32_t
{
    WindowRectangular = 0,
    WindowHannRiseFlat = 1,
    WindowHamming = 2,
    WindowHann = 3,
    WindowHannAlt = 4,
    WindowBlackman = 5,
    WindowBlackmanHarrisWide = 6, // first N points of a 1.2 N Blackman-Harris
    WindowGaussian = 7,
    WindowWelch = 8,
    WindowHannRiseParabolicFall = 9,
    WindowTriangular = 10,
    WindowKaiser = 11, // beta = 8
    WindowTukey = 12,  // taper fraction 0.5
    WindowEmpty = 13,
    WindowFlatTop = 14,
    WindowExponential = 15,
    WindowLowDelay = 16, // asymmetric low-delay window
};

// A new window table of the given type and length, computed in double and
// stored as floats; the caller owns it. Types above 16 give all zeros.
AlignedFloatArray* MakeWindowTable(uint32_t type, uint32_t length);

// Kaiser window of any beta in double precision: out[n] = I0(beta sqrt(1 - x^2))
// / I0(beta) with x = 2n / (length - 1) - 1 (a single point is 1), I0 summed
// as its power series until a term is at most 1e-6 of the sum.
void MakeKaiserWindow(double* out, uint32_t length, double beta);
