#pragma once

struct SpectrumFrame;

// Harmonic-sum salience over a quarter-bin grid of fundamentals: fills the
// frame's salience (best sum per MIDI note, -10000 where no fundamental maps)
// and fundamentalBin (the fundamental that gave it, 0 where none).
void ComputeSalience44100(SpectrumFrame& frame, const float* sharpened);
void ComputeSalience48000(SpectrumFrame& frame, const float* sharpened);

// The fixed grid of one rate family: for every fundamental its harmonic bins
// and note slot. Built once; exposed for tests and for warming up.
struct SalienceGrid
{
    struct Fundamental
    {
        float bins; // fundamental in bins
        int slot;   // MIDI note it maps to
        int count;  // harmonic bins summed
        short harmonic[11];
    };

    static constexpr int kMaxUpper = 128;
    static constexpr int kMaxLower = 900;

    Fundamental upper[kMaxUpper]; // tried first: at most four harmonics, up to bin 1023
    int upperCount = 0;
    Fundamental lower[kMaxLower]; // up to eleven harmonics, up to bin 1022
    int lowerCount = 0;
};

const SalienceGrid& SalienceGrid44100();
const SalienceGrid& SalienceGrid48000();
