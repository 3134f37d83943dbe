#pragma once

#include <complex>
#include <memory>
#include <vector>

// A direct-form II IIR filter of numerator b0 .. b(nb-1) and denominator
// 1 + a1 z^-1 + ... + a(na) z^-na, for 1 <= nb <= 51 and 0 <= na <= 50.
// Orders outside those bounds write "Filter order out of bounds: ..." to
// the standard error stream and leave a filter without coefficients, which
// filters nothing. Statuses: kDone (104) on success, kFailed (0) otherwise.
//
// The caller points `input` and `output` at its sample arrays before each
// run (each at least as long as the run; they may be the same array).
//
// The pole-warping form (InitWithPoles, ProcessWarped) factors the
// denominator into its poles once; each warped run scales the complex poles'
// radii and angles by the two caller-owned factors, rebuilds the denominator
// from the scaled poles and runs the all-pole filter with b0 as its gain.
// The designed poles stay as they were, so factors act on the design, not on
// the previous run's result.
//
// Threads: one filter belongs to one thread. The runs never allocate; the
// Init operations and FromPolynomials do.
struct IirFilter
{
    static constexpr int kDone = 104;
    static constexpr int kFailed = 0;
    static constexpr int kMaxNumerator = 51;
    static constexpr int kMaxDenominatorDegree = 50;

    // The numerator's nb coefficients and the denominator's na + 1 (its
    // first is taken as 1). Order bounds as above.
    static std::unique_ptr<IirFilter> FromPolynomials(const double* numerator, int nb, const double* denominator,
                                                      int denominatorLength);

    // A state of max(na, nb - 1) zeros for the counts set; kFailed with the
    // order message when they are out of bounds.
    int InitState();
    // InitState, then the poles: the roots of z^na + a1 z^(na-1) + ... + a(na)
    // in order of falling radius.
    int InitWithPoles();
    // Filters count samples from input to output. kDone, also for 0;
    // kFailed for a filter without coefficients or state or without arrays.
    int ProcessBlock(int count);
    int ProcessSample() { return ProcessBlock(1); }
    // The warped all-pole run (see above); the denominator is rebuilt also
    // for a count of 0. kFailed before InitWithPoles.
    int ProcessWarped(int count);

    bool HasCoefficients() const { return !coefficients.empty(); }
    // a1 .. a(na) as the last run used them (rebuilt by ProcessWarped).
    const double* Denominator() const { return coefficients.data() + nb; }

    double* output = nullptr;
    const double* input = nullptr;
    std::vector<double> coefficients; // b0 .. b(nb-1), a1 .. a(na)
    int na = 0;
    int nb = 0;
    std::vector<double> state; // w, circular, newest at position - 1
    int position = 0;

    // Pole warping: factors in -1..1 (0 or outside: no change); null reads 0.
    const double* radiusFactor = nullptr;
    const double* angleFactor = nullptr;
    std::vector<std::complex<double>> poles;       // as designed, falling radius
    std::vector<std::complex<double>> warpedPoles; // of the last warped run

private:
    // Counts, coefficients and state agree.
    bool Designed() const;
    // count samples with the first taps numerator coefficients.
    void Run(int count, int taps);

    std::vector<std::complex<double>> expansion; // scratch of na + 1 terms
};

// Writes the order message to the standard error stream.
void ReportFilterOrder();
