#pragma once

#include "effects/overdrive/ADAA1.h"
#include "effects/overdrive/ADAA2.h"
#include "effects/overdrive/BaseNL.h"
#include "effects/overdrive/StandardNL.h"

// The hard clip at plus and minus one under a scheme S (StandardNL plain,
// ADAA1 or ADAA2) as a block clipper: f(x) = clamp(x, -1, 1), its first
// anti-derivative x^2 / 2 inside and |x| - 1/2 outside, its second x^3 / 6
// inside and sign(x) (x^2 / 2 + 1/6) - x / 2 outside. ProcessBlock runs S's
// per-sample rule in double precision over the float samples; Reset is S's.
//
// Threads: the owner's; nothing allocates.
template <typename S>
class HardClip final : public BaseNL, public S
{
public:
    void Reset(double sampleRate, int blockSize) override;
    void ProcessBlock(float* samples, int count) override;

    double Clip(double x) override;
    double F1(double x) override;
    double F2(double x) override;
};

extern template class HardClip<StandardNL>;
extern template class HardClip<ADAA1>;
extern template class HardClip<ADAA2>;
