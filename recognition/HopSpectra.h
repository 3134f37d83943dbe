#pragma once

// The per-hop spectra of the polyphonic recogniser, from the 1024 hop
// magnitudes M: root[i] = sqrt(M[i]) (a negative value v gives -sqrt(-v)) and
// compressed[i] = max(0, (ln(M[i]/3 + c) + 1) / 1.5) with c just below 1/e, so
// that silence compresses to exactly 0. Bin 0 of all three is set to 0.
void ComputeHopSpectra(float* magnitudes, float* root, float* compressed);
