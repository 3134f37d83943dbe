#pragma once

// A sample-by-sample oversampler for non-linear filters that work one sample
// at a time. Upsample turns one base-rate sample into the factor samples of
// the internal buffer (zero-stuffing with gain factor, then an 8th-order
// Butterworth low-pass at 98 % of the base Nyquist frequency); the caller
// reads and overwrites the buffer in place (GetBuffer); Downsample passes the
// buffer through a second, identical low-pass and returns its last output.
//
// Threads: the owner's. Prepare designs both filters (not on the audio
// thread's hot path, but it allocates nothing either) and keeps their states;
// Upsample, GetBuffer and Downsample allocate nothing.
class BaseOversampling
{
public:
    // Quality factors of the four biquad sections of an 8th-order Butterworth.
    static constexpr float kSectionQ[4] = {0.50979584f, 0.6013458f, 0.8999787f, 2.5629346f};
    // The corner, as a fraction of the base rate's Nyquist frequency.
    static constexpr float kCornerOfNyquist = 0.98f;

    virtual ~BaseOversampling() = default;
    // Designs both filters for the base rate; the filter states run on.
    virtual void Prepare(double sampleRate) = 0;
    // Fills the buffer with the factor oversampled samples of x.
    virtual void Upsample(float x) = 0;
    // Filters the buffer and returns one base-rate sample.
    virtual float Downsample() = 0;
    // The buffer Upsample fills and Downsample reads (factor floats).
    virtual float* GetBuffer() = 0;
};
