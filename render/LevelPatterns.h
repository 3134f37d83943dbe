#pragma once

#include "render/DrawTarget.h"

#include <cstdint>

// The level commands: values computed per pixel and written straight into
// the image bytes (relief and glow data for the lit-sprite shaders). Each
// writes only pixels inside both the region and the image. On ARGB images a
// pixel is four bytes in memory order blue, green, red, alpha; on
// single-channel images one byte, and the commands meant for four-byte pixels
// write only that byte there. Boxes that reach past the region are cut at
// it. Render thread only.
namespace LevelPatterns
{

// Pixel rectangle of region fractions, reduced by one pixel where it passes
// the region's right or bottom edge, as the box commands use it.
juce::Rectangle<int> PixelBox(const DrawTarget& t, float x, float y, float w, float h);

void KnobFace(const DrawTarget& t, float f1, float f2, float f3, float f4, int32_t notches);
void Arc(const DrawTarget& t, float cx, float cy, float radius, float end, float level);
void ArcShaded(const DrawTarget& t, float cx, float cy, float innerRadius, float outerRadius, uint8_t style);
void Disc(const DrawTarget& t, float hue, float saturation, float value);
void Ribs(const DrawTarget& t, float low, float high);
void Rect(const DrawTarget& t, float x, float y, float w, float h, float level);
void Ellipse(const DrawTarget& t, float x, float y, float w, float h, float level);
void Pillow(const DrawTarget& t, float x, float y, float w, float h);
void InsetRect(const DrawTarget& t, float x, float y, float w, float h, float level);
// The single-channel fill of a thickness-0 Rect: every byte of the region becomes 2.
void FillRegionWithTwo(const DrawTarget& t);

} // namespace LevelPatterns
