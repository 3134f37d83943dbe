#pragma once

struct SpectrumFrame;

// Analyses the 1024 hop magnitudes (bin 0 already 0) into the frame: square-root
// magnitudes, envelope, peak regions, neighbour masking, peak sharpening with
// the given exponent, salience of the base rate's family, harmonic tables,
// candidate lists (threshold = score a candidate must reach) and peak total.
// The frame is reset first. Returns the frame's sharpened spectrum.
float* AnalyseSpectrum(SpectrumFrame& frame, const float* hopMagnitudes, int baseRate, float exponent, float threshold);

// The steps of AnalyseSpectrum that work on the frame's own spectra, callable
// one by one (each expects the earlier ones to have run).
void ComputeEnvelope(SpectrumFrame& frame);
void FindRegions(SpectrumFrame& frame);
void MaskNeighbourRegions(SpectrumFrame& frame);
void SharpenPeaks(SpectrumFrame& frame, float exponent);
void ComputePeakTotal(SpectrumFrame& frame);
