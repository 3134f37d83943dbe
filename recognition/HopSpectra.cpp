#include "recognition/HopSpectra.h"

#include <algorithm>
#include <cmath>

#include "recognition/SpectrumFrame.h"

void ComputeHopSpectra(float* magnitudes, float* root, float* compressed)
{
    // 1/e to twelve places; being slightly below 1/e it maps 0 to a tiny
    // negative value that the clamp turns into 0. The sum must stay in double.
    const double c = 0.367879441171;
    for (int i = 0; i < SpectrumFrame::kBins; ++i)
    {
        const float m = magnitudes[i];
        root[i] = m < 0.0f ? -std::sqrt(-m) : std::sqrt(m);
        const double l = (std::log(static_cast<double>(m) / 3.0 + c) + 1.0) / 1.5;
        compressed[i] = std::max(0.0f, static_cast<float>(l));
    }
    magnitudes[0] = 0.0f;
    root[0] = 0.0f;
    compressed[0] = 0.0f;
}
