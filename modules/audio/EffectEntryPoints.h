#pragma once

#include <cstdint>

// The 19 plain function entries of a scripted harmonic effect, in table
// order. A table may leave any entry null except Prepare. This table belongs
// to ScriptedEffect; it is not the module-library table of ScriptedProcessor
// (framework/ModuleCallbackTable.h), and the two are never mixed.
//
// Entries 2, 3, 5, 17 and 18 have no reader and stay null; ProcessEq has no
// caller. Calls come from the thread that drives the owning effect: Prepare
// and the audio entries (ProcessFrame, ProcessVoice, ProcessTransient) from
// the audio pass, the parameter and program entries from any thread.
struct EffectEntryPoints
{
    static constexpr int kEntries = 19;
    static constexpr int kFrameVoices = 32; // ProcessFrame's arrays
    static constexpr int kHarmonics = 8;
    static constexpr int kTextBytes = 32; // GetParameterText's label and unit

    // 0: once, after the parameter names are gathered.
    using Construct = void (*)();
    // 1: instrument byte, sample rate, harmonic count (8) and the effect's
    // attack ms, release ms and filter quality, which the table may change.
    using Prepare = void (*)(uint8_t instrument, int32_t sampleRate, int32_t harmonics, int32_t* attackMs,
                             int32_t* releaseMs, double* quality);
    // 4: per block, the frame's voices (count at most 32): notes, ages in
    // seconds, fundamentals in Hz and rows of 8 partial amplitudes.
    using ProcessFrame = void (*)(int32_t count, const uint8_t* notes, const float* agesSeconds,
                                  const float* fundamentals, const float* const* partialRows);
    // 6: two arrays of 128 floats to fill.
    using ProcessEq = void (*)(float* first, float* second);
    // 7: per voice and sample; phase 1 first sample of a new voice, 2 held,
    // 3 released. The 8 harmonic samples may be changed in place.
    using ProcessVoice = void (*)(uint8_t note, int32_t phase, double* harmonics, const double* envelopes);
    // 8: per sample, the residual and its envelope (first rounded to float).
    using ProcessTransient = double (*)(double residual, double envelopeRounded, double envelope);
    using GetParameterName = const char* (*)(int32_t index);                                    // 9
    using GetParameterValue = double (*)(int32_t index);                                        // 10
    using GetParameterText = void (*)(int32_t index, char* label, int32_t* number, char* unit); // 11
    using SetParameterValue = void (*)(int32_t index, double value);                            // 12
    using GetNumPrograms = int32_t (*)();                                                       // 13
    using GetProgramName = const char* (*)(int32_t index);                                      // 14
    using SetCurrentProgram = void (*)(int32_t index);                                          // 15
    using GetEditorWidth = int32_t (*)();                                                       // 16

    Construct construct = nullptr;
    Prepare prepare = nullptr;
    void* unused2 = nullptr;
    void* unused3 = nullptr;
    ProcessFrame processFrame = nullptr;
    void* unused5 = nullptr;
    ProcessEq processEq = nullptr;
    ProcessVoice processVoice = nullptr;
    ProcessTransient processTransient = nullptr;
    GetParameterName getParameterName = nullptr;
    GetParameterValue getParameterValue = nullptr;
    GetParameterText getParameterText = nullptr;
    SetParameterValue setParameterValue = nullptr;
    GetNumPrograms getNumPrograms = nullptr;
    GetProgramName getProgramName = nullptr;
    SetCurrentProgram setCurrentProgram = nullptr;
    GetEditorWidth getEditorWidth = nullptr;
    void* unused17 = nullptr;
    void* unused18 = nullptr;
};

static_assert(sizeof(EffectEntryPoints) == EffectEntryPoints::kEntries * sizeof(void*), "19 entries, no padding");
