#pragma once

#include "trackers/base/PeakRegionWalk.h"
#include "trackers/base/SpectralPeak.h"
#include "trackers/final/FixedList.h"

#include <array>
#include <cstdint>

// The spectral building blocks of the cello and violin note stage: peak
// regions, the per-hop peak lists and the three harmonic measures the later
// steps judge pitches and note sets with. Spectra are the front end's 4096-bin
// magnitude spectra (bin k at k x sample rate / 4096 Hz; only bins 0..2047
// hold values); their region maps come from PeakRegionWalk. Pure functions of
// their arguments: reentrant, no allocation.

constexpr int kFinalBins = 2048;      // bins read of every spectrum
constexpr int kFinalRegions = 400;    // region indices above 399 are ignored
constexpr int kFinalMediumPeaks = 20; // peaks per list, without the anchor
constexpr int kFinalLongPeaks = 20;
constexpr int kFinalShortPeaks = 10;
constexpr float kAnchorMagnitude = 100.0f; // the 0 Hz entry every chain starts from

using PeakRegionMap = PeakRegionWalk::Map;
// Every local maximum of bins 3..2046, at most one per two bins.
using PickedPeaks = FixedList<SpectralPeak, kFinalBins / 2>;
// A hop's peak list: at most 20 peaks and the anchor, ascending frequency.
using PeakList = FixedList<SpectralPeak, kFinalMediumPeaks + 1>;

// One spectrum as the measures read it.
struct SpectrumView
{
    const float* bins = nullptr;      // 4096 magnitudes
    const int32_t* regions = nullptr; // its region map (only ExplainedEnergy reads it)
    double sampleRate = 0.0;
};

// The spectrum linearly interpolated at hz (0 outside bins 0..4095).
float SpectrumAt(const SpectrumView& spectrum, double hz);

// Local maxima of bins 3..2046 at or above threshold, each placed at the
// vertex of the parabola through it and its neighbours (frequency = vertex
// bin x hzPerBin, magnitude = vertex height); highest first, equal heights
// in no particular order.
void PickSpectralPeaks(const float* spectrum, double hzPerBin, double threshold, PickedPeaks& out);

// The first keep of the picked peaks and the anchor (0 Hz, 100), by ascending
// frequency.
void BuildPeakList(const PickedPeaks& picked, int keep, PeakList& out);

// How much of the spectrum's peak structure the notes (MIDI, at most 6; more
// gives 0) account for: per peak region the largest amplitude of a harmonic
// in it (harmonics up to 10 kHz, at most 11, each limited to twice the median
// of its neighbours), summed as square roots.
double ExplainedEnergy(const float* notes, int count, const SpectrumView& spectrum);

// The square-root weight of harmonics 1..7 of own (Hz, up to 10 kHz) that lie
// more than 3 % from every harmonic 1..11 of other; each limited by the median
// of its neighbours. 0 for a note against itself.
double UnsharedHarmonicWeight(double own, double other, const SpectrumView& spectrum);

// Share of harmonics 1, 5 and 7 in the square-root sum of harmonics 1..11 (up
// to 10 kHz) of a note, or of a fundamental in Hz; 0 when the sum is below
// 0.001.
double OddHarmonicRatio(float note, const SpectrumView& spectrum);
double OddHarmonicRatioAt(double fundamental, const SpectrumView& spectrum);
