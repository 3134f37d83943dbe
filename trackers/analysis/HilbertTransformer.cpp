/*
 * Builds an analytic signal from real samples by running them through two allpass filters, and
 * uses it to shift a spectrum by a fixed number of Hz. init_hilbert expands the section constants
 * into polynomials, makes one IIR filter per branch and ties each to its own output buffer.
 * analytic runs both branches and stores the halved results; FrequencyShift calls it first, then
 * rotates the result with an oscillator. Filter states and oscillator phase live in the
 * transformer, so consecutive blocks of one signal must pass through the same one in order.
 */
#include "trackers/analysis/HilbertTransformer.h"

#include <cmath>
#include <cstdio>

namespace
{
// Short of the true value by about one part in a billion, so a shift of 1,000 Hz lands about a
// millionth of a hertz low.
constexpr double kTwoPi = 6.2831853;
// The oscillator's phase is kept modulo the true period of cos and sin, so
// that it carries over from block to block without a slip.
constexpr double kPeriod = 6.283185307179586476925;
constexpr int kSections = 4;
} // namespace

const double kHilbertBranchA[4] = {0.6923878, 0.9360654322959, 0.9882295226860, 0.9987488452737};
const double kHilbertBranchB[4] = {0.4021921162426, 0.8561710882420, 0.9722909545651, 0.9952884791278};

// Each section adds two to the degree, so four give 9 coefficients, or 10 with the extra delay.
// For c^2 = 0.25 one section yields numerator 0.25, 0, -1 and denominator 1, 0, -0.25. The
// denominator's leading term stays 1, as the filter assumes.
void HilbertBranchPolynomials(const double c[4], bool extraDelay, std::vector<double>& numerator,
                              std::vector<double>& denominator)
{
    numerator.assign(1, 1.0);
    denominator.assign(1, 1.0);
    for (int s = 0; s < kSections; ++s)
    {
        const double c2 = c[s] * c[s];
        // Multiply by (c^2 - z^-2) and (1 - c^2 z^-2).
        std::vector<double> top(numerator.size() + 2, 0.0), bottom(denominator.size() + 2, 0.0);
        for (size_t k = 0; k < numerator.size(); ++k)
        {
            top[k] += c2 * numerator[k];
            top[k + 2] -= numerator[k];
        }
        for (size_t k = 0; k < denominator.size(); ++k)
        {
            bottom[k] += denominator[k];
            bottom[k + 2] -= c2 * denominator[k];
        }
        numerator.swap(top);
        denominator.swap(bottom);
    }
    if (extraDelay)
        numerator.insert(numerator.begin(), 0.0);
}

std::unique_ptr<HilbertTransformer> init_hilbert(int n, double sampleRate)
{
    const auto fail = []() -> std::unique_ptr<HilbertTransformer> {
        std::fputs("Hilbert transformer initialization failed init_hilbert()\n", stderr);
        return nullptr;
    };
    // Written as a negated comparison so that NaN is refused too; isfinite then catches infinity.
    if (n <= 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return fail();
    auto t = std::make_unique<HilbertTransformer>();
    t->sampleRate = sampleRate;
    t->n = n;
    std::vector<double> numerator, denominator;
    HilbertBranchPolynomials(kHilbertBranchA, true, numerator, denominator);
    t->branchA = IirFilter::FromPolynomials(numerator.data(), static_cast<int>(numerator.size()), denominator.data(),
                                            static_cast<int>(denominator.size()));
    HilbertBranchPolynomials(kHilbertBranchB, false, numerator, denominator);
    t->branchB = IirFilter::FromPolynomials(numerator.data(), static_cast<int>(numerator.size()), denominator.data(),
                                            static_cast<int>(denominator.size()));
    t->outputA.assign(static_cast<size_t>(n), 0.0);
    t->outputB.assign(static_cast<size_t>(n), 0.0);
    t->imaginary.assign(static_cast<size_t>(n), 0.0);
    if (!t->branchA->HasCoefficients() || !t->branchB->HasCoefficients())
        return fail();
    // The filters keep raw pointers into these vectors. Resizing outputA or outputB later would
    // leave the pointers dangling.
    t->branchA->output = t->outputA.data();
    t->branchB->output = t->outputB.data();
    t->phase = 0.0;
    return t;
}

int analytic(HilbertTransformer* t, double* samples)
{
    if (t == nullptr)
    {
        std::fputs("Hilbert transformer initialization not previously called, analytic()\n", stderr);
        return IirFilter::kFailed;
    }
    if (samples == nullptr)
        return IirFilter::kFailed;
    // Both branches must read the original block, so samples is overwritten only after the two
    // have run into their separate buffers.
    t->branchA->input = samples;
    t->branchB->input = samples;
    if (t->branchA->ProcessBlock(t->n) != IirFilter::kDone || t->branchB->ProcessBlock(t->n) != IirFilter::kDone)
        return IirFilter::kFailed;
    for (int i = 0; i < t->n; ++i)
    {
        samples[i] = 0.5 * t->outputB[static_cast<size_t>(i)];
        t->imaginary[static_cast<size_t>(i)] = 0.5 * t->outputA[static_cast<size_t>(i)];
    }
    return IirFilter::kDone;
}

int FrequencyShift(HilbertTransformer* t, double* samples, double shiftHz)
{
    if (analytic(t, samples) != IirFilter::kDone)
        return IirFilter::kFailed;
    const double omega = shiftHz * kTwoPi / t->sampleRate;
    for (int i = 0; i < t->n; ++i)
    {
        const double angle = t->phase + static_cast<double>(i) * omega;
        // The real part of the analytic signal times e^(i angle); the factor 2 undoes the halving
        // in analytic.
        samples[i] = 2.0 * (std::cos(angle) * samples[i] - std::sin(angle) * t->imaginary[static_cast<size_t>(i)]);
    }
    // Advances by the whole block: 441 samples at 44,100 Hz with a shift of 150 Hz make 1.5 turns,
    // which leaves about 3.1416. A downward shift keeps a negative phase, since fmod takes the
    // sign of its first argument.
    t->phase = std::fmod(t->phase + static_cast<double>(t->n) * omega, kPeriod);
    return IirFilter::kDone;
}
