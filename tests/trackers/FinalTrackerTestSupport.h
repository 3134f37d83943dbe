#pragma once

// Pieces of the cello and violin note stage tests: magnitude spectra drawn
// peak by peak (each peak a parabola whose vertex lies at the wanted
// frequency and height), and the views the stage's steps read.
#include "core/OndrelFrame.h"
#include "trackers/final/SpectralMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace finaltest
{
constexpr double kRate = 48000.0;
constexpr float kQuiet = 1.0e-6f; // far below the default -80 dB noise floor

struct Spectrum
{
    explicit Spectrum(double rate = kRate) : sampleRate(rate) {}

    // A peak at hz of the given height: three bins on a parabola whose
    // vertex is (hz, height).
    Spectrum& Peak(double hz, float height)
    {
        const double x = hz * 4096.0 / sampleRate;
        const int m = static_cast<int>(std::lround(x));
        const double d = x - m;
        const double b = 0.4 * height;
        for (int k = -1; k <= 1; ++k)
        {
            const double value = height - b * (k - d) * (k - d);
            bins[static_cast<size_t>(m + k)] = std::max(bins[static_cast<size_t>(m + k)], static_cast<float>(value));
        }
        return *this;
    }
    // Harmonics 1..count of f0 (those up to 10 kHz), harmonic k at height / k;
    // harmonics listed in skip are left out.
    Spectrum& Tone(double f0, float height, int count = 11, std::vector<int> skip = {})
    {
        for (int k = 1; k <= count && k * f0 < 10000.0; ++k)
            if (std::find(skip.begin(), skip.end(), k) == skip.end())
                Peak(k * f0, height / static_cast<float>(k));
        return *this;
    }
    Spectrum& Note(float pitch, float height, int count = 11) { return Tone(NoteToFrequency(pitch), height, count); }

    // A view with this spectrum's region map (rebuilt on every call).
    SpectrumView View()
    {
        PeakRegionWalk walk;
        walk.Build(bins.data(), regions);
        return SpectrumView{bins.data(), regions.data(), sampleRate};
    }

    double sampleRate;
    std::vector<float> bins = std::vector<float>(4096, kQuiet);
    PeakRegionMap regions{};
};
// A bowed string as a signal: a sawtooth-like tone (harmonic k at 1/k, up to
// 20) on the note, with a 5.5 Hz vibrato of +-depth semitones.
inline std::function<float(int64_t)> BowedTone(float note, double amplitude, double rate, double depth = 0.1)
{
    const double f0 = NoteToFrequency(note);
    const double swing = std::pow(2.0, depth / 12.0) - 1.0;
    const double vibrato = 5.5;
    return [=](int64_t i) {
        const double t = double(i) / rate;
        const double phase =
            2.0 * M_PI * f0 * (t - swing / (2.0 * M_PI * vibrato) * std::cos(2.0 * M_PI * vibrato * t));
        double sum = 0.0;
        for (int k = 1; k <= 20 && k * f0 < rate / 2; ++k)
            sum += amplitude / k * std::sin(k * phase);
        return float(sum);
    };
}

// Two bowed tones at once.
inline std::function<float(int64_t)> TwoNotes(float a, float b, double amplitude, double rate)
{
    auto first = BowedTone(a, amplitude, rate), second = BowedTone(b, amplitude * 0.8, rate, 0.05);
    return [=](int64_t i) { return first(i) + second(i); };
}
} // namespace finaltest
