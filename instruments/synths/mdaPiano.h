#pragma once

// The sampled acoustic piano engine: 32 voices playing looped 16-bit samples
// of fifteen recorded notes (PianoWaves), transposed by resampling, each
// through a one-pole muffling low-pass, spread across the stereo field by key,
// with a short comb delay that widens the image. Eight programs of twelve
// parameters.
//
// Threads: Process and NoteOn run on the audio thread and never allocate or
// lock. The setters (SetSampleRate, SetProgram, SetParameter) run on the
// thread that owns the engine between blocks, or write single fields that
// Process reads at its next note start. The constructor decodes the shared
// wave table on its first use.

#include "instruments/synths/MdaProgram.h"

#include <cstdint>

namespace juce
{
class MidiBuffer;
}

class mdaPiano
{
public:
    static constexpr int kProgramCount = 8;
    static constexpr int kParameterCount = MdaProgram::kParameterCount;
    static constexpr int kVoiceCount = 32;

    // Fills the program table, selects program 0 at 44.1 kHz.
    mdaPiano();

    // Sets the output rate, clears the comb delay and recomputes.
    void SetSampleRate(float rate);

    // Selects program INDEX (0..7; others are ignored) and recomputes.
    void SetProgram(int index);
    int GetProgram() const { return current; }
    // Stores VALUE (0..1) in the current program and recomputes.
    void SetParameter(int index, float value);
    float GetParameter(int index) const;

    // Program INDEX (0..7, clamped) as stored.
    const MdaProgram& GetProgramRecord(int index) const;
    // Replaces the current program's record; its values take effect at the
    // next recompute (SetSampleRate, SetProgram or SetParameter).
    void SetCurrentProgramRecord(const MdaProgram& record);

    // The parameter's name, its value text (cut to 8 characters) and unit;
    // empty for an index outside 0..11.
    void GetParameterName(int index, MdaText& text) const;
    void GetParameterDisplay(int index, MdaText& text) const;
    void GetParameterLabel(int index, MdaText& text) const;

    // Applies every event of MIDI (positions ignored), then renders FRAMES
    // samples into LEFT and RIGHT, overwriting them.
    void Process(float* left, float* right, int frames, const juce::MidiBuffer& midi);

    // Starts NOTE at VELOCITY (capped at 100); velocity 0 releases it.
    void NoteOn(int note, int velocity);

    // The number of voices sounding (0..32).
    int GetActiveVoices() const { return activevoices; }
    // The comb delay in samples (128, or 256 above 64 kHz).
    int GetCombLength() const { return cmax + 1; }

private:
    struct Voice
    {
        int32_t delta = 0; // 16.16 fixed-point step
        int32_t frac = 0;
        int32_t pos = 0;
        int32_t end = 0;
        int32_t loop = 0;
        float env = 0.0f;
        float dec = 0.99f;
        float f0 = 0.0f;
        float f1 = 0.0f;
        float ff = 0.0f;
        float outl = 0.0f;
        float outr = 0.0f;
        int32_t note = 0;
    };

    void Update();
    void Release(int note);
    void Controller(int number, int value);

    MdaProgram programs[kProgramCount];
    Voice voice[kVoiceCount];
    const int16_t* waves;

    float fs = 44100.0f;
    float iFs = 1.0f / 44100.0f;
    int current = 0;
    int activevoices = 0;
    int poly = kVoiceCount;
    float volume = 0.2f;
    float muff = 160.0f;
    // Derived from the current program.
    int size = 0;
    float sizevel = 0.0f;
    float muffvel = 0.0f;
    float velsens = 1.0f;
    float cdep = 0.0f;
    float trim = 1.0f;
    float width = 0.0f;
    float fine = 0.0f;
    float random = 0.0f;
    float stretch = 0.0f;

    float comb[256] = {};
    int cpos = 0;
    int cmax = 127;
};
