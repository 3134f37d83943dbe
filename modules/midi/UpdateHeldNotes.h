#pragma once

struct OndrelFrame;
class OndrelModule;

// Brings the voices a note module holds up to date with the input frame:
// every held voice whose id the input still carries takes one frame of the
// input voice's newest pitch, amplitude (at least 1.0) and brightness and its
// partials; the others are removed (the rest keep their order). Used by the
// note filters and the shredder. module is not used. Audio thread; allocates
// nothing.
void UpdateHeldNotes(OndrelModule* module, OndrelFrame& held, const OndrelFrame& input);
