#pragma once

#include <complex>
#include <cstdint>

// A bank of up to 256 bands, each three complex one-pole resonators spaced
// around the band's centre frequency. Fed sample by sample, its band outputs
// are a narrow-band spectrum with a sharp, low-leakage peak shape (centre
// resonator minus half of each neighbour). The tables are members: nothing
// allocates after construction.
class ResonatorBank
{
public:
    static constexpr int kCapacity = 256;
    static constexpr int kMaxWindow = 3;

    ResonatorBank() = default;
    ResonatorBank(const ResonatorBank&) = delete;
    ResonatorBank& operator=(const ResonatorBank&) = delete;

    // divisors: per band r / bandwidth; null derives it from the band
    // spacing. The table must outlive the bank.
    void SetDivisorTable(const double* divisors) { divisorTable = divisors; }
    // count bands at the centres (Hz; centres[count] is read for the spacing
    // when given as count + 1 values, otherwise the last band uses the
    // previous spacing), window n (odd, at most 3) at sample rate r.
    // States start at zero.
    void Prepare(const double* centres, int count, int n, double r);

    // Runs count samples through every resonator (window 3 only).
    void Run(const float* samples, int count);

    // Band outputs of the first `bands` bands; offsets (when given) receive
    // the parabolic frequency offset of each band from its three states.
    void Process(std::complex<float>* out, int bands, float* offsets) const;

    int GetBandCount() const { return bandCount; }
    int GetWindowLength() const { return static_cast<int>(windowLength); }
    float GetGain(int band) const { return gains[band]; }

private:
    // Resonator j of band i at [j][i]: coefficient (a, b), state (s, t).
    alignas(16) float coefRe[kMaxWindow][kCapacity] = {};
    alignas(16) float coefIm[kMaxWindow][kCapacity] = {};
    alignas(16) float stateRe[kMaxWindow][kCapacity] = {};
    alignas(16) float stateIm[kMaxWindow][kCapacity] = {};
    int64_t halfWindow = 1;
    int64_t windowLength = 3;
    int32_t bandCount = 0;
    int32_t capacity = kCapacity;
    const double* divisorTable = nullptr;
    float gains[kCapacity] = {};
};
