#include "recognition/SpectrumFrame.h"

#include <cstring>

// The analysis relies on NaN and infinity comparing false (rise ratios over a
// silent history, ratios with nothing to compare).
#ifdef __FAST_MATH__
#error "The recognition code must not be built with -ffast-math"
#endif

SpectrumFrame::SpectrumFrame()
{
    // FindPeakRegions appends every peak before the list is cut, and 1024 bins
    // hold at most 511 strict peaks: this room is never outgrown.
    peakBins.reserve(kBins);
    regionStart.reserve(kBins);
    regionEnd.reserve(kBins + 1);
    candidates.reserve(kNotes);
    accepted.reserve(kNotes);
    Reset();
}

void SpectrumFrame::Reset()
{
    std::memset(salience, 0, sizeof(salience));
    std::memset(fundamentalBin, 0, sizeof(fundamentalBin));
    binHz = 0.0f;
    std::memset(harmonicBin, 0, sizeof(harmonicBin));
    std::memset(harmonicAmp, 0, sizeof(harmonicAmp));
    std::memset(cappedAmp, 0, sizeof(cappedAmp));
    std::memset(regionAmp, 0, sizeof(regionAmp));
    std::memset(noteEnergy, 0, sizeof(noteEnergy));
    std::memset(sharpened, 0, sizeof(sharpened));
    std::memset(magnitude, 0, sizeof(magnitude));
    std::memset(regionOfBin, 0, sizeof(regionOfBin));
    std::memset(masked, 0, sizeof(masked));
    std::memset(envelope, 0, sizeof(envelope));
    std::memset(harmonicSum, 0, sizeof(harmonicSum));
    std::memset(onsetStrength, 0, sizeof(onsetStrength));
    candidates.clear();
    accepted.clear();
    peakBins.clear();
    regionStart.clear();
    regionEnd.clear();
    firstValidNote = 0;
    peakTotal = 0.0f;
    std::memset(testCache, 0, sizeof(testCache));
}
