#pragma once

#include <cmath>
#include <vector>

// Test signals: a sum of harmonics with amplitude amplitude / h, starting at
// phase 0, as a guitar-like tone at the recogniser's input level.
inline std::vector<float> HarmonicTone(double fundamentalHz, int harmonics, double amplitude, int sampleRate,
                                       int samples)
{
    std::vector<float> out((size_t)samples, 0.0f);
    const double twoPi = 6.283185307179586;
    for (int h = 1; h <= harmonics; ++h)
    {
        const double w = twoPi * fundamentalHz * h / sampleRate;
        for (int i = 0; i < samples; ++i)
            out[(size_t)i] += (float)(amplitude / h * std::sin(w * i));
    }
    return out;
}

// Several tones mixed.
inline std::vector<float> Chord(const std::vector<double>& fundamentals, int harmonics, double amplitude,
                                int sampleRate, int samples)
{
    std::vector<float> out((size_t)samples, 0.0f);
    for (double f : fundamentals)
    {
        const std::vector<float> tone = HarmonicTone(f, harmonics, amplitude, sampleRate, samples);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += tone[i];
    }
    return out;
}
