#pragma once

#include <complex>

// Roots of polynomials with complex coefficients, lowest power first
// (a[0] + a[1] x + ... + a[degree] x^degree), for the pole-warping filter.
// Plain functions; nothing allocates beyond the caller's arrays.

// One root by Laguerre's method from start: at most 80 iterations; stops
// when |p(x)| is within 1e-7 of its running rounding-error bound or when a
// step leaves x unchanged. Every tenth iteration takes only a fraction of the
// step (0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0) to break limit cycles;
// where the step is undefined (both denominators zero) it steps by
// (1 + |x|) (cos i, sin i). After 80 iterations it writes "too many
// iterations in laguer" to the standard error stream and returns the last
// estimate. degree >= 1 and a[degree] != 0.
std::complex<double> laguer(const std::complex<double>* a, int degree, std::complex<double> start);

// All degree roots of a into roots: found one by one from 0 and divided out
// (a root whose imaginary part is at most 4e-6 of its real part becomes
// real), each then polished on the whole polynomial, and put in order of
// their real parts. scratch holds degree + 1 values. degree <= 0 finds none.
void FindPolynomialRoots(const std::complex<double>* a, int degree, std::complex<double>* roots,
                         std::complex<double>* scratch);

// A pole as radius and angle.
struct PolarPole
{
    double radius;
    double angle;
};

// Orders poles by falling radius (a strict weak order for std::sort).
bool CompareDescending(const PolarPole& a, const PolarPole& b);
