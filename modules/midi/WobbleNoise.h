#pragma once

// The wobble modulators' noise: 262,144 values of band-limited noise (one
// harmonic at 1 Hz of a 172.27 Hz table rate, one octave wide), peaking at
// 1/1.4142. Made on first use and kept for the rest of the process, so a
// wobble record copied into any parameter table never points at freed
// memory, whichever module made it.
//
// Threads: any; the first call generates (tens of milliseconds), later calls
// only read.
const double* WobbleNoiseTable();
