#pragma once

#include "core/OndrelFrame.h"
#include "trackers/final/SpectralMeasures.h"

// Publication of the cello and violin note stage: the result frame follows the
// work frame voice by voice (matched by id), but a work voice enters it only
// under admission rules that hold back doubtful second notes. With one work
// voice it enters at once; with two, a newcomer must be older than one hop and
// carry more than half the unshared harmonic weight of the other, and at most
// one enters per hop. Runs on the hop's thread right after the hop, without
// the hop gate; allocates nothing.
void PublishVoices(const OndrelFrame& work, OndrelFrame& result, const SpectrumView& medium);
