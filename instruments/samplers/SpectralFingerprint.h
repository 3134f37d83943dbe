#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AlignedFloatArray;
class FFT;

// A coarse picture of the spectrum at the start of a note: 64 levels 0..15 of
// the low bins of a 2048-frame window, with the note's key centre and a
// second value (0..99) carried along. Consolidated sample files are indexed
// by these: a note is found where a window's 64 levels equal an indexed
// entry's exactly.
struct SpectralFingerprint
{
    static constexpr int kValues = 64;
    static constexpr int kWindow = 2048;
    static constexpr int kTextLength = 70;

    uint8_t keyCentre = 0;
    uint8_t second = 0; // not compared
    std::array<uint8_t, kValues> values{};

    // The 64 levels as "0".."9", "A".."F", then "_", the key centre and "_",
    // the second value, each as two decimal digits: 70 characters for values
    // below 100.
    std::string ToText() const;
    // Reads the first 64 characters as levels (any character but "0".."9"
    // and "A".."F" reads 0), the key centre from characters 65 and 66 and the
    // second value from 68 and 69 (counted from 0). Characters past the end
    // of a shorter text read as 0.
    static SpectralFingerprint FromText(const std::string& text);

    // Sum of the absolute differences of the 64 levels.
    int Distance(const SpectralFingerprint& other) const;
};

// Computes fingerprints of 2048-frame windows with one FFT it keeps; one
// thread at a time, allocating nothing after construction.
class FingerprintAnalyser
{
public:
    FingerprintAnalyser();
    ~FingerprintAnalyser();

    // The fingerprint of window[0..2047] (key centre and second value 0);
    // none for a window without energy in the bins that are compared.
    std::optional<SpectralFingerprint> Compute(const float* window);

private:
    std::unique_ptr<FFT> fft;
    std::unique_ptr<AlignedFloatArray> input;
    std::unique_ptr<AlignedFloatArray> magnitudes;
};

// FingerprintAnalyser::Compute with a fresh analyser.
std::optional<SpectralFingerprint> ComputeFingerprint(const float* window);
