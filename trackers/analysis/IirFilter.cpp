/*
 * Runs a recursive filter over blocks of samples, either as designed or with its complex poles
 * moved by two factors. FromPolynomials stores the coefficients and clears the state, after which
 * ProcessBlock can run. Warping needs InitWithPoles first: it finds and sorts the poles that
 * ProcessWarped scales and multiplies back into a denominator. Both forms share the inner loop
 * Run, the circular state and the coefficient array, so a warped run also changes the denominator
 * that a later ProcessBlock uses.
 */
#include "trackers/analysis/IirFilter.h"

#include "trackers/analysis/PolynomialRoots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double kPi = 3.14159265;
// Poles with an imaginary part this small are real and keep their place.
constexpr double kComplexThreshold = 1e-6;

bool OrderInBounds(int nb, int na)
{
    return nb >= 1 && nb <= IirFilter::kMaxNumerator && na >= 0 && na <= IirFilter::kMaxDenominatorDegree;
}

// A factor that changes something: in -1..1 and not 0.
bool Acts(double factor)
{
    // NaN fails both comparisons and therefore counts as no change.
    return factor != 0.0 && factor >= -1.0 && factor <= 1.0;
}
} // namespace

void ReportFilterOrder()
{
    std::fputs("Filter order out of bounds: (1 <= nb < 51, 0 <= na <= 50)\n", stderr);
}

// A refused order returns an empty filter, not null, so callers must test HasCoefficients. An
// empty denominator has degree -1 and is refused as well.
std::unique_ptr<IirFilter> IirFilter::FromPolynomials(const double* numerator, int numeratorLength,
                                                      const double* denominator, int denominatorLength)
{
    auto filter = std::make_unique<IirFilter>();
    const int degree = denominatorLength - 1;
    if (!OrderInBounds(numeratorLength, degree) || numerator == nullptr || (degree > 0 && denominator == nullptr))
    {
        ReportFilterOrder();
        return filter;
    }
    filter->nb = numeratorLength;
    filter->na = degree;
    filter->coefficients.assign(numerator, numerator + numeratorLength);
    // The leading denominator coefficient is skipped, not divided out, so the caller must pass
    // polynomials already scaled to a leading 1.
    filter->coefficients.insert(filter->coefficients.end(), denominator + 1, denominator + 1 + degree);
    filter->InitState();
    return filter;
}

int IirFilter::InitState()
{
    if (!OrderInBounds(nb, na))
    {
        ReportFilterOrder();
        return kFailed;
    }
    // Numerator and denominator share one delay line, as long as the longer history: nb = 10 with
    // na = 8 needs max(8, 9) = 9 entries. A pure gain needs none.
    state.assign(static_cast<size_t>(std::max(na, nb - 1)), 0.0);
    position = 0;
    return kDone;
}

int IirFilter::InitWithPoles()
{
    if (InitState() != kDone)
        return kFailed;
    if (coefficients.size() != static_cast<size_t>(nb + na))
        return kFailed;
    using C = std::complex<double>;
    // z^na + a1 z^(na-1) + ... + a(na), lowest power first.
    std::vector<C> polynomial(static_cast<size_t>(na) + 1);
    polynomial[static_cast<size_t>(na)] = 1.0;
    // Reverses the order for the root finder: a1 = -1.2 and a2 = 0.72 become 0.72, -1.2, 1, whose
    // roots are 0.6 + 0.6i and 0.6 - 0.6i.
    for (int k = 1; k <= na; ++k)
        polynomial[static_cast<size_t>(na - k)] = Denominator()[k - 1];
    std::vector<C> roots(static_cast<size_t>(na)), scratch(static_cast<size_t>(na) + 1);
    FindPolynomialRoots(polynomial.data(), na, roots.data(), scratch.data());

    std::vector<PolarPole> polar;
    for (const C& root : roots)
        polar.push_back({std::abs(root), std::arg(root)});
    // ProcessWarped takes the first complex pole as the one of largest radius, so it depends on
    // this order.
    std::stable_sort(polar.begin(), polar.end(), CompareDescending);
    poles.clear();
    for (const PolarPole& p : polar)
        poles.push_back(std::polar(p.radius, p.angle));
    warpedPoles = poles;
    // Sized here so that the warped runs can reuse it without allocating.
    expansion.assign(static_cast<size_t>(na) + 1, C(0.0, 0.0));
    return kDone;
}

// The fields are public and can be changed between calls, so the sizes are compared again before
// each run; Run itself indexes without checks.
bool IirFilter::Designed() const
{
    return nb >= 1 && coefficients.size() == static_cast<size_t>(nb + na) &&
           state.size() == static_cast<size_t>(std::max(na, nb - 1));
}

int IirFilter::ProcessBlock(int count)
{
    if (count == 0)
        return kDone;
    if (count < 0 || !Designed() || input == nullptr || output == nullptr)
        return kFailed;
    Run(count, nb);
    return kDone;
}

// With b = 1, 0.5 and a1 = -0.5, the input 1, 0 gives w = 1, 0.5 and output 1, then 0.5 + 0.5 x 1
// = 1. The feedback loop must finish first, as the output is formed from the new w.
void IirFilter::Run(int count, int taps)
{
    const double* b = coefficients.data();
    const double* a = Denominator();
    const int length = static_cast<int>(state.size());
    for (int n = 0; n < count; ++n)
    {
        // w[k samples back] sits at position - k, wrapped.
        double w = input[n];
        int at = position;
        for (int k = 1; k <= na; ++k)
        {
            at = at == 0 ? length - 1 : at - 1;
            w -= a[k - 1] * state[static_cast<size_t>(at)];
        }
        double y = b[0] * w;
        at = position;
        for (int k = 1; k < taps; ++k)
        {
            at = at == 0 ? length - 1 : at - 1;
            y += b[k] * state[static_cast<size_t>(at)];
        }
        if (length > 0)
        {
            // Overwrites the oldest entry, which both loops above may still have needed, so the
            // store has to come after them.
            state[static_cast<size_t>(position)] = w;
            position = position + 1 == length ? 0 : position + 1;
        }
        // Written once input[n] has been read, which is what lets input and output be the same
        // array.
        output[n] = y;
    }
}

int IirFilter::ProcessWarped(int count)
{
    using C = std::complex<double>;
    if (count < 0 || !Designed() || poles.size() != static_cast<size_t>(na) || warpedPoles.size() != poles.size() ||
        expansion.size() != static_cast<size_t>(na) + 1)
        return kFailed;
    const double d = radiusFactor != nullptr ? *radiusFactor : 0.0;
    const double c = angleFactor != nullptr ? *angleFactor : 0.0;

    // Reference radius: the first (largest) complex pole's. Without a complex
    // pole nothing is scaled, so none is needed.
    double reference = 0.0;
    for (const C& p : poles)
        if (std::fabs(p.imag()) > kComplexThreshold)
        {
            reference = std::abs(p);
            break;
        }
    double largestAngle = 0.0;
    for (const C& p : poles)
        largestAngle = std::max(largestAngle, std::arg(p));

    for (size_t i = 0; i < poles.size(); ++i)
    {
        const C p = poles[i];
        double r = std::abs(p), theta = std::arg(p);
        if (std::fabs(p.imag()) > kComplexThreshold && (Acts(d) || Acts(c)))
        {
            // A positive factor moves the largest complex pole towards the unit circle: radius 0.8
            // at d = 0.5 is scaled by 0.25 x 0.5 + 1 = 1.125 to 0.9, and d = 1 puts it on the
            // circle. The other complex poles get the same scale, so they stay no further out.
            if (Acts(d) && d > 0.0 && reference > 0.0)
                r *= (1.0 / reference - 1.0) * d + 1.0;
            else if (Acts(d) && d < 0.0)
                r *= d + 1.0;
            // A positive factor spreads the angles towards pi: a largest angle of pi/2 at c = 0.5
            // gives a scale of 1.25. Conjugate poles have opposite angles and share the scale, so
            // they remain a pair.
            if (Acts(c) && c > 0.0)
                theta *= (1.0 - largestAngle / kPi) * c + 1.0;
            else if (Acts(c) && c < 0.0)
                theta *= c + 1.0;
            warpedPoles[i] = std::polar(r, theta);
        }
        else
        {
            warpedPoles[i] = p;
        }
    }

    // prod (z - p), highest power first: expansion[k] is the factor of z^(na-k).
    std::fill(expansion.begin(), expansion.end(), C(0.0, 0.0));
    // Multiplies in one pole at a time. k runs downwards so that expansion[k - 1] still belongs to
    // the previous product; upwards, a pole would be applied more than once. The poles 0.6 + 0.6i
    // and 0.6 - 0.6i end as 1, -1.2, 0.72.
    expansion[0] = 1.0;
    for (int j = 0; j < na; ++j)
        for (int k = j + 1; k >= 1; --k)
            expansion[static_cast<size_t>(k)] -=
                warpedPoles[static_cast<size_t>(j)] * expansion[static_cast<size_t>(k - 1)];
    // Conjugate pairs cancel the imaginary parts up to rounding, so taking the real part drops
    // just that residue.
    for (int k = 1; k <= na; ++k)
        coefficients[static_cast<size_t>(nb + k - 1)] = expansion[static_cast<size_t>(k)].real();

    // The all-pole run: b0 is the gain, the other numerator terms rest.
    if (count == 0)
        return kDone;
    // Checked after the rebuild, so a call without arrays fails but has already replaced the
    // denominator.
    if (input == nullptr || output == nullptr)
        return kFailed;
    Run(count, 1);
    return kDone;
}
