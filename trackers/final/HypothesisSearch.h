#pragma once

#include "trackers/final/HarmonicChains.h"
#include "trackers/final/Hypothesis.h"
#include "trackers/final/SpectralMeasures.h"
#include "trackers/final/TrackerState.h"

// Note hypotheses of the cello and violin note stage and one step of the best
// path through them: each hop builds a few hypotheses (silence, single notes,
// pairs), scores them by the energy they explain, lets each pick its best
// predecessor among the last hop's under continuity rules, and the best path
// names the notes to track. Runs inside the hop; allocates nothing.

// The spectra the hypotheses are judged on.
struct HypothesisSpectra
{
    SpectrumView medium;      // with its region map: the energy E of a hypothesis
    SpectrumView shortWindow; // with its region map: strong notes above 110 Hz
};

// ExplainedEnergy of the hypothesis's notes.
double HypothesisEnergy(const Hypothesis& hypothesis, const SpectrumView& spectrum);

// Whether every note of h lies within half a semitone of a note of some entry
// of map (an empty h always; a non-empty one never against an empty map).
bool HypothesesCoverNotes(const PathMap& map, const Hypothesis& h);

// Enter one-, two- or three-note hypotheses scored with their energy.
void AddSingleHypothesis(HypothesisMap& map, float note, const SpectrumView& spectrum);
void AddPairHypothesis(HypothesisMap& map, float a, float b, const SpectrumView& spectrum);
void AddTripleHypothesis(HypothesisMap& map, float a, float b, float c, const SpectrumView& spectrum);

// The octave and fifth test: false when the median energy of the fifth,
// octave and octave-plus-fifth below (only from note 47 up) or above explains
// more than the note itself. A hypothesis passes when every note does.
bool PassesNeighbourTest(float note, const SpectrumView& medium);
bool PassesNeighbourTest(const Hypothesis& h, const SpectrumView& medium);

// The hop's candidates: silence, the best single-note path, the leading paths
// re-scored, the strongest notes and their pairs with their partners.
void BuildCandidateMap(const CandidateSummary& summary, const PathMap& lastHop, const HypothesisSpectra& spectra,
                       HypothesisMap& out);

// One path step: every candidate's best predecessor in state.lastHop and its
// path score, into next (scores relative to state.pathBase).
void StepPaths(const HypothesisMap& candidates, const TrackerState& state, const SpectrumView& medium, PathMap& next);

// Picks the best path of next (the later on ties; silence when nothing scored),
// makes its score the new base, and rotates next into the state's maps.
// Returns the chosen notes.
Hypothesis ChooseAndRotate(PathMap& next, TrackerState& state);
