#pragma once

// The sampled electric-piano engine: 32 voices playing looped 16-bit samples
// of eleven recorded notes in three velocity layers (EPianoWaves), each with a
// soft overdrive on its positive half, then a treble shelf and an LFO that
// pans (parameter "Modulation" below the middle) or swells both channels
// (tremolo, above the middle). Five programs of twelve parameters. Its
// virtual table has the shape of a plug-in engine (the fifteen slots below,
// in order).
//
// Threads: Process, ProcessAdding and NoteOn run on the audio thread and never
// allocate or lock. The setters run on the thread that owns the engine between
// blocks, or write single fields that the audio thread reads at its next note
// start or sample. The constructor decodes the shared wave table (and blends
// its loop ends) on its first use.

#include "instruments/synths/MdaProgram.h"

#include <cstdint>

namespace juce
{
class MidiBuffer;
}

class mdaEPiano
{
public:
    static constexpr int kProgramCount = 5;
    static constexpr int kParameterCount = MdaProgram::kParameterCount;
    static constexpr int kVoiceCount = 32;

    // Fills the program table, selects program 0 at 44.1 kHz.
    mdaEPiano();
    virtual ~mdaEPiano();

    // Renders FRAMES samples adding into LEFT and RIGHT. Its notes come only
    // from MIDI given to Process or NoteOn: it takes no events of its own.
    virtual void ProcessAdding(float* left, float* right, int frames);
    // Applies every event of MIDI (positions ignored), then renders FRAMES
    // samples into LEFT and RIGHT, overwriting them.
    virtual void Process(float* left, float* right, int frames, const juce::MidiBuffer& midi);
    // Selects program INDEX (0..4; others are ignored) and recomputes.
    virtual void SetProgram(int index);
    // Copies TEXT (23 characters at most) into the current program's name.
    virtual void SetProgramName(const char* text);
    virtual void GetProgramName(MdaText& text) const;
    // Stores VALUE (0..1) in the current program and recomputes.
    virtual void SetParameter(int index, float value);
    virtual float GetParameter(int index) const;
    // The parameter's unit, value text (cut to 8 characters) and name; empty
    // for an index outside 0..11.
    virtual void GetParameterLabel(int index, MdaText& text) const;
    virtual void GetParameterDisplay(int index, MdaText& text) const;
    virtual void GetParameterName(int index, MdaText& text) const;
    // True and program INDEX's name for 0..4; false (TEXT untouched) otherwise.
    virtual bool GetProgramNameIndexed(int category, int index, MdaText& text) const;
    // Copies the current program over program DESTINATION (0..4); false otherwise.
    virtual bool CopyProgram(int destination);
    // 1 for "receiveVstEvents" and "receiveVstMidiEvent", else -1.
    virtual int CanDo(const char* text) const;
    // The engine's version: 1.
    virtual int GetVendorVersion() const;

    // Sets the output rate and the LFO step, then recomputes.
    void SetSampleRate(float rate);
    int GetProgram() const { return current; }
    // Program INDEX (0..4, clamped) as stored.
    const MdaProgram& GetProgramRecord(int index) const;
    // Replaces the current program's record; its values take effect at the
    // next recompute (SetSampleRate, SetProgram or SetParameter).
    void SetCurrentProgramRecord(const MdaProgram& record);

    // Starts NOTE at VELOCITY; velocity 0 releases it.
    void NoteOn(int note, int velocity);

    // The number of voices sounding (0..32).
    int GetActiveVoices() const { return activevoices; }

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
        float outl = 0.0f;
        float outr = 0.0f;
        int32_t note = 0;
    };

    void Update();
    void Release(int note);
    void Controller(int number, int value);
    void HandleEvents(const juce::MidiBuffer& midi);
    template <bool adding>
    void Render(float* left, float* right, int frames);

    MdaProgram programs[kProgramCount];
    Voice voice[kVoiceCount];
    const int16_t* waves;

    float fs = 44100.0f;
    float iFs = 1.0f / 44100.0f;
    int current = 0;
    int activevoices = 0;
    int poly = kVoiceCount;
    float volume = 0.2f;
    float lfo0 = 0.0f;
    float lfo1 = 1.0f;
    float dlfo = 0.0f;
    float lmod = 0.0f;
    float rmod = 0.0f;
    float modwhl = 0.0f;
    float treble = 0.0f;
    float tfrq = 0.0f;
    float tl = 0.0f;
    float tr = 0.0f;
    float od = 0.0f;
    int size = 0;
    float velsens = 1.0f;
    float width = 0.0f;
    float fine = 0.0f;
    float random = 0.0f;
};
