#pragma once

class Track;

// Replaces the track's gripSummaries: one grip-summary entry per run of
// consecutive entries with the same gripIndex, holding each string and fret
// the run plays once (the first entry's notes, then the later entries' new
// places in order), with the run's first entry's time, codes and tuning.
// A run without notes gives no summary. Caller's thread; allocates.
void BuildGripSummaries(Track& track);
