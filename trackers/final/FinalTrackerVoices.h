#pragma once

#include "core/OndrelFrame.h"
#include "trackers/final/FinalTrackerCandidates.h"

// Voice tracking of the one-note note stage (FinalTrackerModule): the hop's
// note (if any) continues every voice within a semitone of it, restarts one
// that moved to the neighbouring semitone by more than 3 %, or starts a new
// voice; voices no note continued survive while their sound holds up (at
// least half of what it was eight hops ago), a long-window peak lies within
// 3 % of their pitch or their note has chain peaks this hop; then the count
// is capped (2 for the bass kind, else 1), the quietest going first. Runs
// inside the hop; allocates nothing.
struct OneNoteVoiceInputs
{
    const FinalTrackerState* state = nullptr;
    const float* mediumSpectrum = nullptr;  // continuation measurements
    const float* shortSpectrum = nullptr;   // start measurements
    const PickedPeaks* longPeaks = nullptr; // every long-window peak of the hop
    double sampleRate = 0.0;
    float frameMs = 0.0f; // 256 / sample rate x 1000
    int voiceCap = 1;
};

// note: the hop's note, or a value below 1 for none.
void TrackOneNoteVoices(int note, const OneNoteVoiceInputs& inputs, NoteList& voices);
