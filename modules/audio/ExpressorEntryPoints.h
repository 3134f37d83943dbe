#pragma once

#include "modules/audio/EffectEntryPoints.h"

#include <cstdint>

// The compiled entry points of "Stratum Expressor": Sustain, Attack, Dynamics,
// Edge, Plucktone, the weights of harmonics 1 to 8, Subs and Noisegate.
//
// All their state is program-wide, so every instance of the module shares the
// parameters, the per-note followers and the transient path's filters and
// behaves as one effect. Parameters are atomics: the parameter and program
// entries may be called from any thread. The values derived from them are
// recomputed on the audio thread (Prepare, and the first ProcessVoice or
// ProcessTransient after a parameter changed), which alone touches the
// filter state.
namespace Expressor
{
constexpr int kParameters = 15;
constexpr int kPrograms = 16;
constexpr int kEditorWidth = 60;
constexpr int kSustain = 0, kAttack = 1, kDynamics = 2, kEdge = 3, kPlucktone = 4, kFirstWeight = 5, kSubs = 13,
              kNoisegate = 14;
constexpr int kFirstMeter = 98, kMeters = 10;

// The table: Construct, Prepare, ProcessVoice, ProcessTransient and the
// parameter, program and editor entries; the others stay null.
EffectEntryPoints Table();

void Construct();
void Prepare(uint8_t instrument, int32_t sampleRate, int32_t harmonics, int32_t* attackMs, int32_t* releaseMs,
             double* quality);
void ProcessVoice(uint8_t note, int32_t phase, double* harmonics, const double* envelopes);
double ProcessTransient(double residual, double envelopeRounded, double envelope);
const char* GetParameterName(int32_t index);
double GetParameterValue(int32_t index);
void GetParameterText(int32_t index, char* label, int32_t* number, char* unit);
void SetParameterValue(int32_t index, double value);
int32_t GetNumPrograms();
const char* GetProgramName(int32_t index);
void SetCurrentProgram(int32_t index);
int32_t GetEditorWidth();

// What the last recomputation derived (audio thread; tests read it after
// RecomputeIfChanged).
struct Derived
{
    double sampleRate = 0.0;
    double releaseStep = 0.0;
    double sustainExponent = 0.0;
    double dynamicsExponent = 0.0;
    double makeup = 1.0;
    double gateThreshold = 0.0;
    double subLevel = 0.0;
    double tonalWeight = 1.0;
    double transientWeight = 1.0;
    double plucktoneHz = 0.0;
    double edge = 0.0;
    double weights[8] = {};
};
const Derived& CurrentDerived();
// Recomputes when a parameter changed since the last recomputation and the
// entries are prepared; true when it did.
bool RecomputeIfChanged();
bool IsPrepared();
// Per-note values the audio pass keeps (note 0 to 127), for tests.
struct NoteView
{
    double gate, peakReference, normalisation;
};
NoteView NoteState(int note);
// The note low-pass coefficients b0, b1, b2, a1, a2 of a note.
void NoteLowPass(int note, double out[5]);
// The Plucktone low-pass coefficients (both transient filters share them).
void PlucktoneLowPass(double out[5]);
// The gates of the transient path: low band, high band.
void Gates(double& low, double& high);
} // namespace Expressor
