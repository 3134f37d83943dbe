#pragma once

// The prism note display of the tracker panels (OndrelModule::DrawPrism,
// framework/PrismDisplay.cpp) draws at most this many notes, one beam each;
// a tracker publishes this many voices of its frame to its panel.
constexpr int kDisplayVoices = 6;
