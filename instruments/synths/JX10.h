#pragma once

// The analogue-style synth engine of the "JX10 AM Synth" module: eight voices,
// each two band-limited oscillators (sinc impulses integrated into a saw, the
// second detunable or pulse-width modulated), white noise, a resonant
// two-pole filter with its own envelope and an amplitude envelope; glide and
// legato in eight modes; one LFO for vibrato, PWM and filter sweep. Every
// voice remembers the MIDI channel of its note and the pitch wheel is held per
// channel, so a note frame rendered to one channel per voice bends each voice
// on its own (bend range +-8 semitones).
//
// Self-contained and single-threaded: its owner (the module) calls every
// operation from the audio thread, or from the thread that owns it before it
// is handed to the audio thread. Process takes no lock, never logs and
// allocates only when a block holds more note events than the event list has
// room for (room for 256 is made at construction and kept). The owner may
// write the program table and currentProgram between blocks and then calls
// Update; the state fields are public for that and for the tests.
//
//     JX10 synth;
//     synth.SetSampleRate (48000.0f);          // Prepare
//     synth.Process (nullptr, outs, 128, midi); // audio thread, once per block
//
// All MIDI of a block is applied before its first sample (positions are
// ignored); the same mono signal goes to both outputs. Envelope switching,
// filter coefficients, glide and the LFO step once per 33 samples.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

class JX10
{
public:
    static constexpr int kNumPrograms = 45;
    static constexpr int kNumParameters = 24;
    static constexpr int kNumVoices = 8;
    static constexpr int kNameLength = 24;

    struct Program
    {
        float params[kNumParameters];
        char name[kNameLength];
    };

    // One note-on (velocity > 0) or note-off (velocity 0) of the block.
    struct NoteEvent
    {
        int channel; // 1..16
        int note;
        int velocity;
    };

    struct Voice
    {
        float period = 0.0f;                         // oscillator period in samples, glides towards target
        float p = 0.0f, pmax = 0.0f, dp = 1.0f;      // oscillator 1: sinc position, loop length, step
        float sin0 = 0.0f, sin1 = 0.0f, sinx = 0.0f; // oscillator 1 sine recurrence
        float dc = 0.0f;
        float detune = 0.0f; // period factor of oscillator 2
        float p2 = 0.0f, pmax2 = 0.0f, dp2 = 0.0f;
        float sin02 = 0.0f, sin12 = 0.0f, sinx2 = 0.0f;
        float dc2 = 0.0f;
        float fc = 0.0f; // filter cutoff root (key and velocity tracking)
        float ff = 0.0f; // filter coefficient now
        float f0 = 0.0f, f1 = 0.0f, f2 = 0.0f;
        float saw = 0.0f;
        float env = 0.0f, envd = 0.99f, envl = 0.0f;
        float fenv = 0.0f, fenvd = 0.0f, fenvl = 0.0f;
        float lev = 0.0f, lev2 = 0.0f;
        float target = 0.0f;
        int note = 0; // 0 when free
        float velocityGain = 0.0f;
        int channel = 0;
    };

    // The 45 factory programs, program 0 current, no voice sounding, 44.1 kHz.
    JX10();

    // Sets the rate and recomputes the derived values.
    void SetSampleRate(float rate);
    // Recomputes every derived value from the current program and the rate.
    void Update();
    // Turns the block's messages into pending note events and controller state.
    int ParseMidi(const juce::MidiBuffer& midi);
    // Starts (velocity > 0) or ends a note on a channel.
    void NoteOn(int channel, int note, int velocity);
    // Applies midi, then renders frameCount samples into outputs[0] and
    // outputs[1]. With no voice sounding and no note event both outputs are
    // zero-filled and nothing else changes. inputs is ignored.
    void Process(const float* const* inputs, float* const* outputs, int frameCount, const juce::MidiBuffer& midi);

    // The value text of parameter index of the current program, at most 8
    // characters; text must hold 9 bytes.
    void GetParameterDisplay(int index, char* text) const;
    // The parameter's lower-case name; any index above 23 names the last one.
    static const char* GetParameterName(int index);
    // The name of program index; null when index is not a program.
    const char* GetProgramName(int index) const;

    int currentProgram = 0;
    Program programs[kNumPrograms];
    float channelBend[17]; // period factor per MIDI channel 1..16 (entry 0 unused, 1)
    float sampleRate = 44100.0f;
    std::vector<NoteEvent> pending;
    int activeVoices = 0;
    Voice voices[kNumVoices];
    float semi = 0.0f, cent = 0.0f, tune = 0.0f, detune = 0.0f, filtf = 0.0f; // derived
    float fz = 0.0f;
    float filtq = 0.0f, filtlfo = 0.0f, filtenv = 0.0f, filtvel = 0.0f; // derived
    float filtWheel = 0.0f;
    float oscmix = 0.0f, noisemix = 0.0f; // derived
    float att = 0.0f, dec = 0.0f, sus = 0.0f, rel = 0.0f, fatt = 0.0f, fdec = 0.0f, fsus = 0.0f, frel = 0.0f;
    float lfoPhase = 0.0f;
    float lfoStep = 0.0f; // derived
    float modWheel = 0.0f, pressure = 0.0f;
    float resonanceWheel = 1.0f;
    float volume = 0.0005f;
    float voltrim = 0.0f, vibrato = 0.0f, pwmdep = 0.0f, lfoHz = 0.0f, glide = 0.0f, glidedisp = 0.0f; // derived
    int lfoCountdown = 0;
    int lastNote = 0;
    int noVelocityTracking = 0; // derived
    int mode = 0;               // derived, 0..7
    uint32_t noiseSeed = 22222;

private:
    static void FillFactoryPrograms(Program* table);
    void NoteStart(int channel, int note, int velocity);
    void NoteEnd(int note);
    void Release(Voice& v) const;
    // The period of note (in samples), an octave lower until both oscillator
    // periods are at least 3 samples.
    float PlayablePeriod(double note) const;
};
