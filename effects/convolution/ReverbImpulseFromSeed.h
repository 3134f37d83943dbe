#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

// The reverb's impulse response synthesised from one 64-bit seed, meant to be
// played at 44100 Hz. Byte 7 of the seed is the room size (length
// max(byte, 1) x 512 samples and the number of envelope knots), byte 6 the
// damping (the exponents of the decay curve), byte 5 the amount of early
// reflections; the whole seed drives one juce::Random, so the same seed always
// gives the same two channels.
//
// The diffuse tail is noise under a falling spline envelope through a swept
// low-pass and a +12 dB low shelf; the early reflections are noise under
// randomly placed spikes held with an exponential decay.
//
// output becomes 2 channels of N samples. Runs on the calling thread and
// allocates.
void ReverbImpulseFromSeed(uint64_t seed, juce::AudioBuffer<float>& output);

// Writes the early-reflection envelope into channel 0 of envelope (which must
// be zero on entry): round((reflection / 20)^2) + 1 spikes at positions
// random^10 x spread + offset of the length, the first of amplitude 1, held
// and decaying by 0.993 per sample.
void EarlyReflectionEnvelope(juce::Random& generator, int reflection, float offset, float spread,
                             juce::AudioBuffer<float>& envelope);
