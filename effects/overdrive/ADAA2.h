#pragma once

#include "effects/overdrive/ADAA1.h"

// Second-order anti-derivative anti-aliasing: the output is twice the divided
// difference of the first divided differences of F2 over the last three
// inputs, (2 / (x - x2)) (d - dPrev) with d = (F2(x) - F2(x1)) / (x - x1).
// Where two inputs are closer than kTolerance it falls back to the limits:
// d = F1 of the midpoint, and for x close to x2 the expansion around their
// midpoint (f of the midpoint of that and x when even that collapses). It
// delays by one sample and damps the aliases of a hard clip more than the
// first order.
//
// Threads: the owner's; nothing allocates.
class ADAA2 : public ADAA1
{
public:
    void Reset() override;
    double ProcessSample(double x) override;
    virtual double AD2(double x) { return F2(x); }

protected:
    double x2 = 0.0;     // the input before x1
    double f2Prev = 0.0; // AD2 of x1
    double dPrev = 0.0;  // the previous first divided difference
};
