#pragma once

// The FM synth engine of the "DX10 FM Synth" module: eight voices, each a sine
// modulator driving the phase of one carrier whose shape bends from a sine-like
// curve towards a richer one, with separate carrier and modulator envelopes,
// velocity sensitivity, one vibrato LFO shared by all voices and a mod-wheel.
//
// Self-contained and single-threaded: its owner (the module) calls every
// operation from the audio thread, or from the thread that owns it before it
// is handed to the audio thread. Process allocates nothing, takes no lock and
// never logs. The owner may read and write the program table and
// currentProgram directly between blocks and then calls Update, which
// recomputes every derived value; the state fields are public for that and
// for the tests that watch the voices.
//
//     DX10 synth;
//     synth.SetSampleRate (48000.0f);          // Prepare
//     synth.Process (nullptr, outs, 128, midi); // audio thread, once per block
//
// All MIDI of a block is applied before its first sample (positions are
// ignored, channels too); the same mono signal goes to both outputs.
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class DX10
{
public:
    static constexpr int kNumPrograms = 22;
    static constexpr int kNumParameters = 16;
    static constexpr int kNumVoices = 8;
    static constexpr int kNameLength = 24;
    // A held note whose note-off came while the sustain pedal was down.
    static constexpr int kSustainedNote = 128;

    struct Program
    {
        float params[kNumParameters];
        char name[kNameLength];
    };

    struct Voice
    {
        float env = 0.0f;  // carrier envelope level (the decaying target of cenv)
        float dmod = 0.0f; // 2 cos of the modulator phase step (sine recurrence)
        float mod0 = 0.0f; // the two last modulator samples
        float mod1 = 0.0f;
        float menv = 0.0f;  // modulation index now
        float mlev = 0.0f;  // modulation index target
        float mdec = 0.0f;  // smoothing of menv towards mlev
        float car = 0.0f;   // carrier phase, -1..1
        float dcar = 0.0f;  // carrier phase step per sample
        float cenv = 0.0f;  // smoothed carrier envelope, the level actually played
        float catt = 0.0f;  // smoothing of cenv towards env
        float cdec = 0.99f; // per-sample decay factor of env
        int note = 0;
        float velocityTarget = 0.0f; // velocity / 127 of the note
        float velocityGain = 0.0f;   // per-sample smoothed velocityTarget
    };

    // The 22 factory programs, program 0 current, no voice sounding, 44.1 kHz.
    DX10();
    virtual ~DX10();

    DX10(const DX10&) = delete;
    DX10& operator=(const DX10&) = delete;

    // Applies every message of midi, then renders frameCount samples into
    // outputs[0] and outputs[1]. With no voice sounding and no message both
    // outputs are zero-filled and no state changes. inputs is ignored.
    virtual void Process(const float* const* inputs, float* const* outputs, int frameCount,
                         const juce::MidiBuffer& midi);
    // Restarts the vibrato LFO at phase 0.
    virtual void Resume();
    // Copies the name of program index (at most 24 bytes with its NUL) into
    // text; false, text untouched, when index is not a program.
    virtual bool GetProgramNameIndexed(int category, int index, char* text) const;
    // Copies the current program over program destination; false when
    // destination is not a program.
    virtual bool CopyProgram(int destination);
    // 1 for the MIDI-event capabilities, -1 for anything else.
    virtual int CanDo(const char* text) const;
    // Always 1.
    virtual int GetVendorVersion() const;

    // Sets the rate and recomputes the derived values.
    void SetSampleRate(float rate);
    // Recomputes every derived value from the current program and the rate.
    void Update();
    // Starts a note (velocity > 0) or ends every voice playing it.
    void NoteOn(int note, int velocity);

    // The value text of parameter index of the current program, at most 8
    // characters; text must hold 9 bytes.
    void GetParameterDisplay(int index, char* text) const;
    // The parameter's lower-case name; any index above 15 names the last one.
    static const char* GetParameterName(int index);

    std::unique_ptr<Program[]> programs;
    float sampleRate = 44100.0f;
    Voice voices[kNumVoices];
    int sustain = 0;
    int activeVoices = 0;
    int lfoCountdown = 0;
    // Derived by Update.
    float tune = 0.0f, ratioInt = 0.0f, ratioFrac = 0.0f, ratio = 0.0f;
    float carrierAttack = 0.0f, carrierDecay = 0.0f, carrierRelease = 0.0f;
    float modDepth = 0.0f, modSustain = 0.0f, modDecay = 0.0f, modRelease = 0.0f;
    float lfoSin = 0.0f, lfoCos = 1.0f;
    float lfoStep = 0.0f; // derived
    float modWheel = 0.0f;
    float lfoModulation = 0.0f;
    float pitchBend = 1.0f;
    float velocitySensitivity = 0.0f; // derived
    float volume = 0.0035f;
    float vibrato = 0.0f, richness = 0.0f, modMix = 0.0f; // derived
    int currentProgram = 0;

private:
    static void FillFactoryPrograms(Program* table);
    void HandleMessage(const juce::uint8* data, int size);
    void NoteOff(int note);
    void Render(float* left, float* right, int frameCount);
};
