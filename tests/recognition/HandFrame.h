#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "recognition/SpectrumAnalysis.h"
#include "recognition/SpectrumFrame.h"

// A spectrum frame built by hand for the evaluation tests: notes get harmonic
// bins of our choosing, the spectrum gets narrow triangular peaks, and the
// peak regions come from the analysis's own region finder.
struct HandFrame
{
    std::unique_ptr<SpectrumFrame> frame = std::make_unique<SpectrumFrame>();

    // Harmonic h of note at bin firstBin x h, for h = 1..harmonics.
    void SetNote(int note, int firstBin, int harmonics)
    {
        for (int h = 0; h < SpectrumFrame::kHarmonics; ++h)
            frame->harmonicBin[note][h] = (h >= 1 && h <= harmonics && firstBin * h <= 1023) ? firstBin * h : 0;
    }

    // A peak of the given height at bin (shoulders of half height beside it);
    // a larger peak already there is kept.
    void AddPeak(int bin, float height)
    {
        float& m = frame->magnitude[bin];
        m = std::max(m, height);
        for (int k : {bin - 1, bin + 1})
            frame->magnitude[k] = std::max(frame->magnitude[k], 0.5f * m);
    }

    // Regions, sharpened = magnitude, harmonic and capped amplitudes read from
    // the spectrum, region amplitudes, harmonic sums and the peak total.
    void Finish()
    {
        SpectrumFrame& f = *frame;
        FindRegions(f);
        std::memcpy(f.sharpened, f.magnitude, sizeof(f.sharpened));
        for (int n = SpectrumFrame::kFirstNote; n <= SpectrumFrame::kLastNote; ++n)
        {
            float sum = 0.0f;
            for (int h = 1; h < SpectrumFrame::kHarmonics; ++h)
            {
                const int b = f.harmonicBin[n][h];
                f.harmonicAmp[n][h] = f.cappedAmp[n][h] = f.regionAmp[n][h] = b != 0 ? f.magnitude[b] : 0.0f;
                sum += f.magnitude[b];
            }
            f.harmonicSum[n] = sum;
        }
        f.peakTotal = 0.0f;
        for (int p : f.peakBins)
            f.peakTotal += f.magnitude[p];
    }
};
