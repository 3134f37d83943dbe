/*
 * Copies another tone stack's coefficients and knobs together, and compares knobs so that a caller
 * can skip a needless copy.
 */
#include "effects/amp/ToneStackFilter.h"

ToneStackFilter::ToneStackFilter() = default;

ToneStackFilter::~ToneStackFilter() = default;

bool ToneStackFilter::TakeDesign(const ToneStackFilter& design)
{
    // Coefficients go first, so after a refusal the knobs still match them.
    if (!TakeCoefficients(design))
        return false;
    low = design.low;
    middle = design.middle;
    high = design.high;
    return true;
}

bool ToneStackFilter::HasKnobsOf(const ToneStackFilter& design) const
{
    return low == design.low && middle == design.middle && high == design.high;
}
