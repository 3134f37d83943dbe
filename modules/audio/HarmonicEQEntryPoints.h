#pragma once

#include "modules/audio/EffectEntryPoints.h"

#include <cstdint>

// The compiled entry points of the harmonic equaliser ("Stratum Harmonic
// EQ"): ten harmonic gains in dB, a fade-in time for new voices and four
// programs. Per block ProcessFrame turns the sounding voices into two
// per-note tables, the frequency of each harmonic that lands on a MIDI note
// (the loudest partial on that note decides) and the linear gain for it,
// which ProcessEq hands out. The table has no ProcessVoice or
// ProcessTransient: the harmonic engine gives the signal back as it is.
//
// All state is program-wide, shared by every instance. The parameters are
// atomics (the parameter and program entries may be called from any thread);
// the note tables belong to the audio thread (ProcessFrame, ProcessEq).
// Prepare keeps a pointer to the preparing effect's attack time, which the
// fade-in sets (Attack, the programs) on the caller's thread; ForgetAttack
// drops it when that effect goes away.
namespace HarmonicEQ
{
constexpr int kParameters = 13;
constexpr int kPrograms = 4;
constexpr int kEditorWidth = 32;
constexpr int kGainSlots = 12;
constexpr int kFirstGain = 1, kGains = 10, kAttack = 11, kRelease = 12;
constexpr int kNotes = 128;
constexpr float kDefaultFadeIn = 0.334f;

EffectEntryPoints Table();

void Construct();
void Prepare(uint8_t instrument, int32_t sampleRate, int32_t harmonics, int32_t* attackMs, int32_t* releaseMs,
             double* quality);
void ProcessFrame(int32_t count, const uint8_t* notes, const float* agesSeconds, const float* fundamentals,
                  const float* const* partialRows);
void ProcessEq(float* frequencies, float* gains);
const char* GetParameterName(int32_t index);
double GetParameterValue(int32_t index);
void GetParameterText(int32_t index, char* label, int32_t* number, char* unit);
void SetParameterValue(int32_t index, double value);
int32_t GetNumPrograms();
const char* GetProgramName(int32_t index);
void SetCurrentProgram(int32_t index);
int32_t GetEditorWidth();

// Drops the kept attack pointer when it is attackMs (the effect that owns it
// is going away).
void ForgetAttack(const int32_t* attackMs);
// The attack time the fade-in sets; null while no effect is prepared.
const int32_t* AttackTarget();
// Gain slot i (0 to 11) in dB, and the fade-in (0..1), as last stored.
float GainDb(int slot);
float FadeIn();
// The note a frequency lands on: 12 ln(F / 6.875) / ln 2 - 3 rounded to the
// nearest integer, 0 below 1 Hz. May lie outside 0..127.
int NoteOf(double frequency);
} // namespace HarmonicEQ
