#pragma once

#include "core/OndrelFrame.h"

// The chord hold of the "Code" module: one pass per note frame that keeps, in
// held, the notes the player has let go of. held's voice list is the list of
// held voices (at most 8 after each pass; the caller passes the same frame
// every time), its context a copy of the input's.
//
// - Voices still in the input follow it (pitch, level, brightness, partials).
// - Released voices, with the switch on, stay on their last pitch rounded to
//   the semitone and fall by 60 dB over 10 x release squared seconds of
//   frames, or keep their level for good when piano is set; with the switch
//   off they leave in the frame they are released. A voice leaves once its
//   level is down to 1.0.
// - New input voices (age 1) join unless piano and the switch are both on;
//   a velocity outside (0, 10000] or a note outside 11..127 never joins (and
//   takes no room); a ninth one first drops the quietest held voice (the
//   first of equals).
//
// Returns the hold level: the newest level / 127 of the last held voice
// (1/127 for a level of 1.0 or below), 0 when none is held.
//
// Audio thread; allocates nothing.
float RunChordHold(const OndrelFrame& in, OndrelFrame& held, bool switchOn, bool piano, double release);
