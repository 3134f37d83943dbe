#pragma once

#include "effects/atk/IIRFilter.h"
#include "effects/atk/ToneStackCoefficients.h"

// The tube amp's tone stack: the three-knob tone circuit as an IIR filter of
// the graph, which can take over the knobs and coefficients of another one
// designed aside. The amp designs a copy with the new knob values off the
// audio thread and its chains take the design over between two blocks: no
// coefficient is computed, nothing allocated and nothing raised on the audio
// thread, and the filter's histories run on.
//
// Threads: as every filter of the graph; TakeDesign on the thread that runs
// the graph, with a design no other thread changes meanwhile.
class ToneStackFilter : public ATK::IIRFilter<ATK::ToneStackCoefficients<float>>
{
public:
    ToneStackFilter();
    ~ToneStackFilter() override;

    // The knobs and coefficients of design (same order; the rate is the
    // caller's business). False, and nothing changes, when it cannot.
    bool TakeDesign(const ToneStackFilter& design);
    // Whether the knobs are design's already.
    bool HasKnobsOf(const ToneStackFilter& design) const;
};
