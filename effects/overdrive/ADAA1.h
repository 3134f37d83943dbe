#pragma once

#include "effects/overdrive/StandardNL.h"

// First-order anti-derivative anti-aliasing over a StandardNL: each output is
// the mean of f over the straight line from the previous input to the current
// one, (F1(x) - F1(x1)) / (x - x1), and f of the midpoint when the two are
// closer than kTolerance. Inside a linear stretch of f this is the mean of
// the two inputs: the scheme delays by half a sample.
//
// Threads: the owner's; nothing allocates.
class ADAA1 : public StandardNL
{
public:
    static constexpr double kTolerance = 1e-5;

    void Reset() override;
    double ProcessSample(double x) override;
    // One step of the scheme for the algebraic sigmoid x / sqrt(1 + x^2),
    // in closed form; it shares x1 with ProcessSample.
    double ProcessSampleSigmoid(double x) override;
    // The function and its anti-derivative as the scheme sees them.
    virtual double Nl(double x) { return Clip(x); }
    virtual double AD1(double x) { return F1(x); }

protected:
    double x1 = 0.0;     // the previous input
    double f1Prev = 0.0; // AD1 of the previous input
};
