#pragma once

#include <cstdint>

#include "core/NoteMask.h"
#include "recognition/SpectrumFrame.h"

struct NoteList;
class GuitarSpectrumProcessor;

// The note tracker: turns the note set a recogniser chose for one hop into the
// voices of its note frame. It continues the voices whose note is still
// chosen (refining their pitch), ends the others, re-attacks a voice when its
// note shows a fresh onset, starts voices for new notes (at most 8 voices),
// lays the voices on strings and keeps their partials and levels.
namespace NoteTracker
{
constexpr int kMaxVoices = 8;
constexpr float kNearTolerance = 0.04f;  // relative frequency distance of a continuing voice
constexpr float kAnyTolerance = 5000.0f; // accepts every candidate
constexpr float kNoClarity = -5.0f;      // clarity entry of the general path
constexpr float kStartVelocity = 100.0f;
constexpr float kStartBrightness = 0.5f;
constexpr int kReattackAgeCap = 10;
constexpr int kRefineLength = 512; // samples compared per lag
} // namespace NoteTracker

struct RefinedPitch
{
    float pitch = 0.0f; // fractional MIDI note; 0 when no candidate passed
    float salience = 0.0f;
};

// Pitch of the salience fundamental that belongs to a (fractional) note: the
// note slots round(note), round(note) + 1 and round(note) - 1 are tried in
// that order; a slot passes when its fundamental lies within the relative
// tolerance of the note's frequency. The rounded slot is taken whenever it
// passes; a neighbour replaces it only with a strictly larger salience.
RefinedPitch RefineNotePitch(const SpectrumFrame& frame, float note, float tolerance);

// Refines a period (samples) by a squared-difference search over lags near a
// whole number of periods, on a history of count samples (newest last).
float RefinePeriod(const float* history, int count, float period);

// One tracker step on the voices of a frame. ageBlock holds, by MIDI note
// (28..91 used), the hops each note has been in the chosen hypothesis;
// energies holds by MIDI note the amplitudes of harmonics 1..11 (column 0 not
// read). Tracking mode A >= 1 enables the single-note path and makes partial
// amplitudes follow the sounding pitch; mode B > 0 makes the re-attack test
// look at the sounding pitch.
void TrackNotes(NoteList& voices, NoteMask chosen, const uint8_t* ageBlock, double binWidth, int trackingModeA,
                int trackingModeB, const SpectrumFrame& frame, const float (*energies)[SpectrumFrame::kHarmonics],
                int sampleRate, GuitarSpectrumProcessor& processor);
