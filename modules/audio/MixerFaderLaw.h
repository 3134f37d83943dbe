#pragma once

// The mixer's level and pan curves, as plain functions of the knob values
// (0..1). Pure arithmetic: any thread, nothing allocated.
namespace Mixer
{
namespace MixerFaderLaw
{
// The fader position that gives unity gain.
constexpr double kUnity = 0.7;

// Gain of a fader at position v: (v / 0.7)^2, so 0.7 is unity, 1.0 is 2.04
// (+6.2 dB) and 0 is silence.
double Gain(double position);

// The position a fader shows and plays when its parameter follows a cable
// from another parameter of the same mixer: with x = Gain(v),
// 0.7 x sqrt(max(0, (pi/2) sin(1 - asin(2x / pi)))); 0 once 2x / pi exceeds 1.
// A cable bringing 0 gives gain 1.32, one bringing 0.7 gives 0.479, and
// anything above 0.877 silence.
double LinkedPosition(double position);

// Constant-power pan: the left factor sin((1 - p) pi/2) and the right factor
// sin(p pi/2); 0.5 gives 0.7071 on both sides.
double PanLeft(double pan);
double PanRight(double pan);
} // namespace MixerFaderLaw
} // namespace Mixer
