#pragma once

// The block interface of a clipper of the overdrive: a memoryless
// non-linearity, maybe with an anti-aliasing scheme that keeps a little
// history, run in place over blocks of (oversampled) samples. The history
// carries over from block to block; only Reset clears it.
//
// Threads: Reset and ProcessBlock on the thread that owns the clipper (the
// audio thread once the overdrive stage is built); neither allocates.
class BaseNL
{
public:
    virtual ~BaseNL() = default;
    // Prepares the clipper for a new rate: the history starts again as if
    // every earlier input had been 0. The arguments are accepted for clippers
    // that would need them; the hard clippers do not.
    virtual void Reset(double sampleRate, int blockSize) = 0;
    // Replaces each of the count samples by the clipper's output, in order;
    // a count below 1 does nothing.
    virtual void ProcessBlock(float* samples, int count) = 0;
};
