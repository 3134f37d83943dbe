#pragma once

struct SpectrumFrame;
struct TemporalTracking;

// Onset strengths of one hop (0, 0.25, 0.5 or 0.75 by MIDI note, 92 entries),
// from the rings after this hop's sums were pushed. Counts the shape and peak
// holds down and renews them for the notes whose rise stands out.
void DetectOnsets(TemporalTracking& tracking, const SpectrumFrame& frame, float onset[92]);

// Rise of the note's sharpened sum over 3 hops ending lag hops ago; 0 when it
// fell or when its root sum fell.
float NoteRise(const TemporalTracking& tracking, int note, int lag);

// At least 2 of the 4 hop-to-hop ratios above 1.05 in both the root and the
// compressed sums, ending lag hops ago.
bool HasRisingShape(const TemporalTracking& tracking, int note, int lag);
