#pragma once

// A spectral peak of the post-stages' peak lists and harmonic chains.
struct SpectralPeak
{
    float frequency = 0.0f; // Hz
    float magnitude = 0.0f; // linear, on the front end's spectrum scale
};
