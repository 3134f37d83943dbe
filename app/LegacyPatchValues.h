#pragma once

#include <utility>

// How the settings of a TONVIK 2 patch become parameters of the current rack.
namespace LegacyPatchValues
{
// A mixer level from a gain times its share of the master mix: the square
// root of the product (negative counts as 0) times 0.7, within 0..1. The
// product is formed in double precision, the rest in single precision.
float MixerLevel(double product);

// The Transposer's octave and semitone parameters for a shift in semitones:
// whole octaves (toward zero) in quarters around 0.5, the remaining semitones
// in 24ths around 0.5.
std::pair<double, double> TransposerValues(int pitchShift);
} // namespace LegacyPatchValues
