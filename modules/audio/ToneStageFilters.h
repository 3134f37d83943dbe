#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The four EQ filters of the tone stage on one mono path: the fixed 800 Hz
// scoop, the low cut, the mid band and the high cut, each a second-order
// juce::IIRFilter stepped one sample at a time. The stages are separate
// calls because the tone stage puts its gate, gain and limiter between them;
// run back to back they are the whole (linear) EQ of the stage.
//
// Coefficients change only through SetCutNotes/SetMidNote, which keep the
// filters' state and allocate nothing.
// Threads: one thread at a time (the audio thread in the tone stage).
namespace RerozIzev
{
class ToneStageFilters
{
public:
    // The frequency of a MIDI note (A4 = 69 = 440 Hz).
    static double NoteFrequency(int note);

    explicit ToneStageFilters(double sampleRate);

    // Low cut (high-pass) at the bass note, high cut (low-pass) at the high note.
    void SetCutNotes(int bassNote, int highNote);
    // Mid band (band-pass) at the mid note, and the fixed 800 Hz band.
    void SetMidNote(int midNote);

    // Scoop then low cut: x - 0.68377 x BP800(x) (in double precision,
    // stored as float: -10 dB at 800 Hz), high-passed.
    float ScoopAndLowCut(float x);
    // v + amount x MidBand(v).
    float MidBand(float v, float amount);
    float HighCut(float y);

private:
    double rate;
    juce::IIRFilter scoop, lowCut, mid, highCut;
};
} // namespace RerozIzev
