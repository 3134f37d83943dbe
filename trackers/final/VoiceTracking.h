#pragma once

#include "core/OndrelFrame.h"
#include "trackers/final/Hypothesis.h"
#include "trackers/final/SpectralMeasures.h"

class DFTModule;

// Voice tracking of the cello and violin note stage: the notes of the chosen
// hypothesis continue, restart (on the neighbouring semitone) or release the
// matching voices of the work frame, or start new ones; voices no note kept
// are released and at most two survive the hop. Runs inside the hop;
// allocates nothing.
struct VoiceTrackingInputs
{
    SpectrumView medium;      // continuation measurements
    SpectrumView shortWindow; // start measurements
    const DFTModule* frontEnd = nullptr;
    float frameMs = 0.0f; // 256 / sample rate x 1000
};

// Tracks the voices for the notes in stored order. A voice whose sound faded
// takes the last hop's paths through its note with it (they are removed from
// lastHop).
void TrackVoices(const Hypothesis& chosen, const VoiceTrackingInputs& inputs, NoteList& voices, PathMap& lastHop);

// Removes every entry of the map that holds a note within half a semitone of
// note.
void RemovePathsThrough(PathMap& map, float note);
