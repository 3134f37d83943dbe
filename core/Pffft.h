#pragma once

// The transform core beneath FFT: a four-lane (SSE) mixed-radix real FFT in the
// FFTPACK formulation. The N samples are read as N/4 vectors of four, so the
// four lanes carry the sequences decimated by 4; one radix-4/2/3 real FFT of
// length N/4 runs on all lanes at once and a final radix-4 step combines them.
//
// Accepted sizes: N >= 32, a multiple of 16 whose quarter has no prime factor
// but 2 and 3 (32, 48, 64, 96, 144, ..., 8192, 12288, 16384, 32768, ...).
//
// Packed spectrum (forward output, backward input): X0, X(N/2), then
// Re X1, Im X1, ..., Re X(N/2-1), Im X(N/2-1), with X_k = sum x_j e^(-2 pi i jk/N).
// Neither direction normalises: backward(forward(x)) = N x.

struct PffftSetup
{
    int N = 0;
    int vectorCount = 0;            // N/8: complex four-lane vectors of the half spectrum
    int factors[15] = {};           // [0] = N/4, [1] = number of passes, then the radices
    int kind = 0;                   // 0: real transform (the only kind)
    float* block = nullptr;         // the tables, 64-byte aligned (N floats when N % 32 == 0)
    float* finalTwiddles = nullptr; // 6 * vectorCount floats (rounded up to groups of 4 k)
    float* passTwiddles = nullptr;  // N/4 floats behind them
};

// True for the sizes the core can transform.
bool PffftIsValidSize(int N);

// A new set-up for a real transform of N points, or null when N is not an
// accepted size or kind is not 0. Free it with PffftDestroySetup.
PffftSetup* PffftNewSetup(int N, int kind);
void PffftDestroySetup(PffftSetup* setup);

// direction 0: N samples in, packed spectrum out; 1: packed spectrum in, N
// samples out. input and output are 16-byte aligned and may be the same array.
// work is a 16-byte aligned scratch area of N floats, or null to take it from
// the calling thread's stack. Never allocates.
void PffftTransformOrdered(const PffftSetup* setup, const float* input, float* output, float* work, int direction);
