#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FrameVoice;

constexpr int kWobbleTableSize = 262144;
// The record kind that reads an external value through `target` (a bound
// MIDI controller's history).
constexpr int32_t kExternalValueKind = 110;
// The record kind of a cable: it follows `link` to another record.
constexpr int32_t kCableKind = 111;
// A kind-110 target is a history of this many values, the newest last. Its
// owner moves it on from the audio thread while records are evaluated on any
// thread, so every entry is an atomic word (one float, read and written
// whole; no entry is ever half old and half new).
constexpr int kModulatorTargetHistory = 64;
static_assert(sizeof(std::atomic<float>) == sizeof(float) && std::atomic<float>::is_always_lock_free,
              "a history entry is one lock-free float");

// The value source behind every module parameter and every modulation: a
// plain knob (kind 0), per-voice sources, envelopes, song-position LFOs, a
// noise wobble, mux and invert, an external value (110) and a cable (111).
// Up to four children replace the levels x1..x4, so records form trees.
// Records refer to each other by pointer and must form trees (no loops).
//
// Cables: a kind-111 record follows `link`, which whoever owns the records
// points at the source record (the player points it into the same parameter
// table and re-points it on every table copy); `linkHost` and
// `linkParameter` name that source's position. Evaluation only follows the
// pointer, so a cable reads whatever record its link points to.
//
// Kinds 100 and 101 keep an i32 pair count in place of `target` and a pointer
// to the f32 pairs in place of `targetNumber` and `targetMode`
// (SetPairTable / PairCount / Pairs).
struct Modulator
{
    int32_t kind = 0;
    Modulator* link = nullptr;
    int32_t linkHost = 0;
    int32_t linkParameter = 0;
    float x1 = 1.0f;  // used clamped to -1..1
    float t1 = 0.25f; // envelope segment ends, seconds from the voice start
    float x2 = 0.5f;  // x2..x4 used clamped to 0..1
    float t2 = 0.5f;
    float x3 = 1.0f;
    float t3 = 1.0f;
    float x4 = 0.15f;
    Modulator* child1 = nullptr;
    Modulator* child2 = nullptr;
    Modulator* child3 = nullptr;
    Modulator* child4 = nullptr;
    const double* wobbleTable = nullptr;        // kind 21: 262144 noise values
    const std::atomic<float>* target = nullptr; // kind 110: history of 64 values, newest last
    int32_t targetNumber = 0;                   // kind 110: number of the bound source (controller)
    int32_t targetMode = 0;                     // kind 110: 1 inverts; 0, 2, 3 pass through
    uint8_t targetFlag = 0;

    Modulator() = default;
    explicit Modulator(int32_t kind);
    // A record of the kind; kind 21 gets x1 = x3 = 0.5 and the noise table.
    static Modulator CreateWobble(int32_t kind, const double* noiseTable);

    void SetPairTable(int32_t count, const float* pairs);
    int32_t PairCount() const;
    const float* Pairs() const;

    // Stores a set value, clamped to 0..1, where the kind keeps it: kind 26
    // the second level, 27 the third, 110 nowhere, every other kind the first
    // level and the fifth (x3).
    void SetValue(double value);

    // Whether the record needs a voice to give a value.
    bool IsPerVoice() const;
    // Value without a voice at a song position in quarter notes; 0 for records
    // that need a voice.
    float ValueAt(float position) const;
    // ValueAt at the engine's current song position (globalTransport).
    double Value() const;
    // n values for the samples startSample .. startSample + n - 1 counted from
    // the voice's start; sampleRate 0 means 44100. False (out untouched) when
    // the record cannot be evaluated.
    bool EvaluateForVoice(const FrameVoice* voice, float* out, int32_t n, int32_t startSample, float sampleRate,
                          float position) const;
    // EvaluateForVoice for one sample; 0 when it fails.
    float VoiceValue(const FrameVoice* voice, int32_t startSample, float sampleRate, float position) const;
};

// A module parameter is a modulator record; the player keeps tables of them.
using ParameterRecord = Modulator;

static_assert(offsetof(Modulator, kind) == 0 && offsetof(Modulator, link) == 8 && offsetof(Modulator, linkHost) == 16 &&
                  offsetof(Modulator, linkParameter) == 20 && offsetof(Modulator, x1) == 24 &&
                  offsetof(Modulator, t1) == 28 && offsetof(Modulator, x2) == 32 && offsetof(Modulator, t2) == 36 &&
                  offsetof(Modulator, x3) == 40 && offsetof(Modulator, t3) == 44 && offsetof(Modulator, x4) == 48 &&
                  offsetof(Modulator, child1) == 56 && offsetof(Modulator, child4) == 80 &&
                  offsetof(Modulator, wobbleTable) == 88 && offsetof(Modulator, target) == 96 &&
                  offsetof(Modulator, targetNumber) == 104 && offsetof(Modulator, targetMode) == 108 &&
                  offsetof(Modulator, targetFlag) == 112 && sizeof(Modulator) == 120,
              "Modulator layout");
static_assert(std::is_trivially_copyable<Modulator>::value, "records are copied whole into tables");
