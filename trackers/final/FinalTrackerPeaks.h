#pragma once

#include "trackers/base/PeakRegionWalk.h"
#include "trackers/base/SpectralPeak.h"
#include "trackers/final/FixedList.h"
#include "trackers/final/SpectralMeasures.h"

class DFTModule;

// Peak analysis of the one-note note stage (FinalTrackerModule): what its
// chain fits search and its note decision measures against, built once per
// hop from the front end's three spectra. Spectra are read at bins 0..2047
// only, with bin k at k x sample rate / 4096 Hz at every rate; a reading
// that would need a bin beyond 2047 counts as 0. Pure functions of their
// arguments: reentrant, no allocation.

constexpr int kOneNoteBins = 2048;      // bins read of every spectrum
constexpr int kOneNoteRegions = 400;    // region indices above 399 carry no energy
constexpr int kOneNoteMediumPeaks = 50; // candidate peaks per list, without the anchor
constexpr int kOneNoteLongPeaks = 50;
constexpr int kOneNoteShortPeaks = 30;
constexpr int kNarrowRegionBins = 6; // a region of fewer bins low in the spectrum adds no energy
constexpr int kEnergyBins = 256;     // the bins the region energy total looks at

// A hop's candidate peak list: the anchor (0 Hz, 100) first, then at most 50
// peaks, ascending frequency.
using CandidatePeakList = FixedList<SpectralPeak, kOneNoteMediumPeaks + 1>;

// The three candidate peak lists of a hop. The long list stays empty (not
// even the anchor) unless the stage tracks the bass kind.
struct CandidatePeakLists
{
    CandidatePeakList medium, longWindow, shortWindow;
};

// Bin position of hz at the rate (4096-point grid).
inline double BinOfFrequency(double hz, double sampleRate)
{
    return hz * 4096.0 / sampleRate;
}

// The spectrum linearly interpolated at bin position x: bins floor(x) and
// floor(x) + 1, both inside 0..2047; 0 otherwise.
float InterpolateBins(const float* spectrum, double x);

// Per region 0..399 the largest of bins 0..255, regions of fewer than six
// bins that end below bin 255 left out, summed as square roots.
double RegionPeakEnergy(const float* spectrum, const PeakRegionMap& regions);
// RegionPeakEnergy, at least 0.00001: the denominator of the explained share.
double RegionEnergyTotal(const float* spectrum, const PeakRegionMap& regions);

// Every strict local maximum of bins 3..2046, placed at the vertex of the
// parabola through it and its neighbours; highest first (equal heights in no
// particular order). No height threshold.
void PickParabolicPeaks(const float* spectrum, double hzPerBin, PickedPeaks& out);

// The hop's candidate lists from the picked peaks of each spectrum:
//   medium: peaks above the noise floor whose short-window reading at their
//           bin lies strictly between half and twice their height, at most 50;
//   long (withLong only): the same against the medium-window spectrum;
//   short: peaks above the noise floor, at most 30.
// Each gets the anchor and is sorted by frequency.
struct CandidateSources
{
    const PickedPeaks* longPeaks = nullptr;
    const PickedPeaks* mediumPeaks = nullptr;
    const PickedPeaks* shortPeaks = nullptr;
    const float* mediumSpectrum = nullptr;
    const float* shortSpectrum = nullptr;
    double sampleRate = 0.0;
};
void BuildCandidateLists(const CandidateSources& sources, bool withLong, const DFTModule& frontEnd,
                         CandidatePeakLists& out);
