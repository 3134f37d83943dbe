/*
 * Reduces a window of samples to 64 coarse spectral levels and converts such fingerprints to and
 * from their text form. Compute weights the window, takes FFT magnitudes, keeps every second one
 * of the low 128 bins and scales them to the strongest, so the levels are relative.
 */
#include "instruments/samplers/SpectralFingerprint.h"

#include "core/AlignedFloatArray.h"
#include "core/FFT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int kMagnitudes = 512;
constexpr int kComparedBins = 128;
constexpr double kWeightTwoPi = 6.283185307179586;

char LevelCharacter(int level)
{
    return static_cast<char>(level < 10 ? '0' + level : 'A' + (level - 10));
}

int LevelOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return 10 + (c - 'A');
    return 0;
}

int DigitAt(const std::string& text, size_t i)
{
    return i < text.size() && text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0;
}

// 7 gives "07", which keeps the fixed positions FromText reads valid up to 99.
void TwoDigits(std::string& text, int value)
{
    text += std::to_string(value / 10);
    text += std::to_string(value % 10);
}
} // namespace

std::string SpectralFingerprint::ToText() const
{
    std::string text;
    text.reserve(kTextLength);
    // Larger values are written as "F", the highest level LevelOf can read.
    for (const uint8_t v : values)
        text += LevelCharacter(std::min<int>(v, 15));
    text += '_';
    TwoDigits(text, keyCentre);
    text += '_';
    TwoDigits(text, second);
    return text;
}

SpectralFingerprint SpectralFingerprint::FromText(const std::string& text)
{
    SpectralFingerprint print;
    for (size_t k = 0; k < kValues; ++k)
        print.values[k] = static_cast<uint8_t>(k < text.size() ? LevelOf(text[k]) : 0);
    // The separators at 64 and 67 are passed over unchecked.
    print.keyCentre = static_cast<uint8_t>(DigitAt(text, 65) * 10 + DigitAt(text, 66));
    print.second = static_cast<uint8_t>(DigitAt(text, 68) * 10 + DigitAt(text, 69));
    return print;
}

int SpectralFingerprint::Distance(const SpectralFingerprint& other) const
{
    // 0 means that all levels agree; with levels 0..15 the largest sum is 64 * 15 = 960.
    int sum = 0;
    for (size_t k = 0; k < kValues; ++k)
        sum += std::abs(int(values[k]) - int(other.values[k]));
    return sum;
}

FingerprintAnalyser::FingerprintAnalyser()
    : fft(CreateFFT(SpectralFingerprint::kWindow, 0)),
      input(std::make_unique<AlignedFloatArray>(SpectralFingerprint::kWindow)),
      magnitudes(std::make_unique<AlignedFloatArray>(kMagnitudes))
{
}

// Defined here because the header only forward-declares the types its unique_ptrs delete.
FingerprintAnalyser::~FingerprintAnalyser() = default;

std::optional<SpectralFingerprint> FingerprintAnalyser::Compute(const float* window)
{
    // The weight follows the sample's value, not its place in the window:
    // that is how the fingerprints of the index texts were made, and only
    // the same weighting finds them again.
    for (int i = 0; i < SpectralFingerprint::kWindow; ++i)
    {
        const double v = window[i];
        // For samples in -1..1 the cosine stays close to 1, so the weight is about 4/46 = 0.087
        // throughout.
        const double weight = 25.0 / 46.0 - 21.0 / 46.0 * std::cos(kWeightTwoPi * v / SpectralFingerprint::kWindow);
        (*input)[static_cast<uint32_t>(i)] = static_cast<float>(v * weight);
    }
    fft->Magnitudes(input->data, magnitudes->data, kMagnitudes);
    double m[kComparedBins];
    for (int j = 0; j < kComparedBins; ++j)
        m[j] = std::sqrt((j + 1) * static_cast<double>((*magnitudes)[static_cast<uint32_t>(j)]));
    double top = 0.0;
    for (int k = 0; k < SpectralFingerprint::kValues; ++k)
    {
        // std::max would pass over a NaN, and converting one to an integer below is undefined.
        if (!std::isfinite(m[2 * k]))
            return std::nullopt;
        top = std::max(top, m[2 * k]);
    }
    // A silent window ends here, before the division by top.
    if (!(top > 0.0))
        return std::nullopt;
    SpectralFingerprint print;
    // The strongest bin gets 15; one at half its height gives 7.5 + 0.5, so 8.
    for (int k = 0; k < SpectralFingerprint::kValues; ++k)
        print.values[static_cast<size_t>(k)] = static_cast<uint8_t>(std::floor(15.0 * m[2 * k] / top + 0.5));
    return print;
}

std::optional<SpectralFingerprint> ComputeFingerprint(const float* window)
{
    // Each call builds an FFT and its buffers; for many windows, keep one analyser.
    FingerprintAnalyser analyser;
    return analyser.Compute(window);
}
