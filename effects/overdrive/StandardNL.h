#pragma once

// A memoryless non-linearity described by the function itself (Clip) and its
// first two anti-derivatives (F1, F2), with the per-sample rule of an
// anti-aliasing scheme over it (ProcessSample). This plain kind applies the
// function as it is; ADAA1 and ADAA2 derive with their schemes and state. The
// function comes from the clipper that joins a scheme with it (HardClip).
// All arithmetic is in double precision.
//
// Threads: the owner's; nothing allocates.
class StandardNL
{
public:
    virtual ~StandardNL() = default;
    // Kept for schemes that need to prepare; none of the three does.
    virtual void PrepareScheme() {}
    // Clears the scheme's state (nothing in the plain kind).
    virtual void Reset() {}
    // One output sample of the scheme; here Clip(x).
    virtual double ProcessSample(double x) { return Clip(x); }
    // One step of the closed-form first-order scheme of the algebraic sigmoid
    // x / sqrt(1 + x^2) in the anti-aliased kinds; here ProcessSample.
    virtual double ProcessSampleSigmoid(double x) { return ProcessSample(x); }
    // f(x), its anti-derivative and its second anti-derivative.
    virtual double Clip(double x) = 0;
    virtual double F1(double x) = 0;
    virtual double F2(double x) = 0;
};
