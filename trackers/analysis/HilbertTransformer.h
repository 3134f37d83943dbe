#pragma once

#include "trackers/analysis/IirFilter.h"

#include <memory>
#include <vector>

// An IIR Hilbert transformer: two branches of four second-order allpass
// sections each, (c^2 - z^-2) / (1 - c^2 z^-2), whose outputs stay 90
// degrees apart over most of the band (branch A carries one extra sample of
// delay). It turns blocks of n samples into their analytic signal (half
// amplitude: real part from branch B, imaginary part from branch A) or
// shifts their spectrum by a number of Hz (single-sideband shift). Both
// branches and the shifter's oscillator phase continue from block to block.
//
// Failures are reported as text on the standard error stream and by the
// status (IirFilter::kDone or kFailed), never by ending the process.
//
// Threads: one transformer belongs to one thread; the block operations
// allocate nothing.
struct HilbertTransformer
{
    double sampleRate = 0.0;
    std::unique_ptr<IirFilter> branchA;
    std::unique_ptr<IirFilter> branchB;
    int n = 0;
    std::vector<double> outputA;
    std::vector<double> outputB;
    std::vector<double> imaginary;
    double phase = 0.0; // oscillator phase of FrequencyShift, radians
};

// The allpass constants of the two branches.
extern const double kHilbertBranchA[4];
extern const double kHilbertBranchB[4];

// The cascade of the four sections of c as one numerator and one
// denominator in powers of z^-1, lowest first; extraDelay multiplies the
// numerator by z^-1.
void HilbertBranchPolynomials(const double c[4], bool extraDelay, std::vector<double>& numerator,
                              std::vector<double>& denominator);

// A transformer for blocks of n samples at sampleRate. Null, with
// "Hilbert transformer initialization failed init_hilbert()" on the standard
// error stream, when n is not positive or the rate is not a positive number.
std::unique_ptr<HilbertTransformer> init_hilbert(int n, double sampleRate);

// samples (the transformer's n) become the real part of their analytic
// signal, the transformer's `imaginary` its imaginary part. A null
// transformer writes "Hilbert transformer initialization not previously
// called, analytic()" and fails.
int analytic(HilbertTransformer* transformer, double* samples);

// Shifts the n samples' spectrum up by shiftHz (down when negative),
// keeping the oscillator's phase for the next block.
int FrequencyShift(HilbertTransformer* transformer, double* samples, double shiftHz);
