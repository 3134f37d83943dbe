#pragma once

namespace ATK
{
// The digital Butterworth low-pass of `order` by bilinear transform with
// pre-warping, in single precision: `normalisedFrequency` is the cut-off over
// half the sampling rate (0 .. 1). Writes the numerator to
// coefficientsIn[0 .. order] and the negated denominator without its leading
// 1 to coefficientsOut[0 .. order - 1], both in increasing powers of z (index
// 0 multiplies the oldest sample). All zeros lie at z = -1; the gain is 1 at
// 0 Hz and -3 dB at the cut-off. Allocates scratch room for the polynomials;
// any thread.
void DesignButterworthLowPass(unsigned int order, float normalisedFrequency, float* coefficientsIn,
                              float* coefficientsOut);
} // namespace ATK
