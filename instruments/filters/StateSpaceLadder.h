#pragma once

#include "instruments/filters/Oversampling.h"

// A generalised ladder as a four-state continuous-time model: two identical
// resonant two-pole sections in series under global negative feedback,
//   x0' = -2r x0 + x1 + 4 q r^2 x3 + u,  x1' = -x0,
//   x2' = -x1 - 2r x2 + x3,            x3' = -x2,      y = -x3,
// with the transfer function 1 / ((s^2 + 2rs + 1)^2 + 4qr^2) in units of the
// cutoff. Discretise (once per block) turns it into a discrete system by the
// bilinear transform prewarped at the cutoff of the oversampled rate;
// Process runs it sample by sample at that rate with tanh on three of the
// four states and takes the result back to the base rate.
//
// Threads: the owner's audio thread; nothing allocates after construction.
class StateSpaceLadder
{
public:
    using Matrix = float[4][4]; // [column][row]

    StateSpaceLadder();

    // Designs the oversamplers for the base rate and clears the state.
    void Prepare(double sampleRate);
    // The discrete system for cutoff fc (Hz), feedback q, section damping r
    // and drive at the base rate fs; makeup is max(1, drive^0.75).
    void Discretise(double fc, double q, double r, double drive, double fs);
    // One base-rate sample.
    float Process(float x);

    int Factor() const { return 1 << oversamplerIndex; }
    // a's entry (row, column) and the discrete system's.
    float A(int row, int column) const { return a[column][row]; }
    float Ad(int row, int column) const { return ad[column][row]; }
    const float* State() const { return state; }
    const float* Bd() const { return bd; }
    const float* Cd() const { return cd; }
    float Dd() const { return dd; }
    float G() const { return g; }
    float Drive() const { return drive; }
    float Makeup() const { return makeup; }

private:
    Matrix a;
    float b[4];
    float c[4];
    Matrix ad;
    float bd[4];
    float cd[4];
    float dd = 0.0f;
    float g = 0.0f;
    float state[4] = {};
    float drive = 1.0f;
    float inverseDrive = 1.0f;
    float makeup = 1.0f;
    int oversamplerIndex = 1;
    Oversampling<1, 4> oversampler1;
    Oversampling<2, 4> oversampler2;
    Oversampling<4, 4> oversampler4;
    Oversampling<8, 4> oversampler8;
    Oversampling<16, 4> oversampler16;
    BaseOversampling* oversamplers[5];
};
