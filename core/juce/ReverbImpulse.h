#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Fills buffer with a synthetic impulse response: noise from a juce::Random
// seeded with seed, under an envelope of pre-delay (silence), a rise of R
// samples, an exponential decay that falls by 60 * depth dB over the decay
// time, and a tail. In mode 1 the tail decays a hundred times more slowly and
// each channel goes through a 5 kHz ladder low-pass; in any other mode the
// tail holds the last decay level. Every channel is normalised to a peak of 1.
//
// A buffer with fewer channels or samples than needed is resized to exactly
// channels x L (L = pre-delay + decay + tail in samples); a larger one keeps
// its size, is cleared and only its first L samples are written.
void GenerateReverbImpulse(int mode, int64_t seed, int channels, int sampleRate, double preDelay, double rise,
                           double decay, double tail, double depth, juce::AudioBuffer<float>& buffer);
