#pragma once

#include "core/OndrelFrame.h"

// The voice the amp extension's slider panels show ("Harmonics", "Bow MOD",
// the harmonic EQ): of the frame's voices the one with the largest newest
// amplitude, an amplitude below 1 counting as 1, a later voice taking the
// place only when strictly louder (of equally loud voices the first in the
// frame). Null for a frame without voices, so a caller that keeps a copy
// keeps the previous one then. Any thread; allocates nothing.
const FrameVoice* FindLoudestVoice(const OndrelFrame& frame);

// Copies the loudest voice of frame into kept; leaves kept as it is for a
// frame without voices. Returns whether it copied.
bool KeepLoudestVoice(const OndrelFrame& frame, FrameVoice& kept);
