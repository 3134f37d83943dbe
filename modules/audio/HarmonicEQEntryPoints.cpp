/*
 * Turns the sounding voices into two per-note tables, a frequency and a gain for each MIDI note,
 * and serves the parameters and programs that shape them through a table of function pointers.
 * ProcessFrame rebuilds the tables from the stored gains and the harmonic count left by Prepare,
 * and ProcessEq copies them out, so it returns the result of the latest ProcessFrame. Parameter
 * and program calls write the same shared atomics and push the fade-in through the attack pointer
 * that Prepare stored. Until Prepare supplies that pointer, a fade-in change is stored but has no
 * attack time to write to.
 */
#include "modules/audio/HarmonicEQEntryPoints.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace HarmonicEQ
{
namespace
{
// Indexed by parameter number, so the order must match kFirstGain and kAttack: entry 1 names the
// gain in slot 1 and entry 11 the fade-in.
const char* const kNames[kParameters] = {"Q",
                                         "1. Fundamental",
                                         "2. Octave",
                                         "3. Fifth",
                                         "4. Octave",
                                         "5. Third",
                                         "6th harmonic",
                                         "7th harmonic",
                                         "8th harmonic",
                                         "9th harmonic",
                                         "10th harmonic",
                                         "Attack",
                                         "Release"};
const char* const kProgramNames[kPrograms] = {"Natural", "Harmonic", "Feedback", "Pluck"};

// A normalised value v stands for v * 48 - 24 dB, so 0 is -24 dB, 0.5 is 0 dB and 1 is +24 dB.
constexpr float kRangeDb = 48.0f;
constexpr float kFloorDb = -24.0f;
constexpr double kLn2 = 0.69314718055995;
constexpr double kNoteZeroHz = 6.875;

// One program: its gains by slot, its fade-in and whether it sets the attack.
struct EqProgram
{
    float gains[kGainSlots];
    float fadeIn;
    bool setsAttack;
};
// Gains are in dB and indexed by slot, so the leading 0 fills slot 0, which no parameter reaches.
// Slots left out of a row are 0 dB.
const EqProgram kProgramRows[kPrograms] = {
    {{}, kDefaultFadeIn, false},
    {{0, 12.0f, 12.0f, 7.68f, 0, -12.0f, -12.0f, -12.0f}, 0.33f, true},
    {{0, 24.0f, 0, 24.0f}, 0.4f, true},
    {{0, -24.0f, -24.0f, -24.0f, -24.0f, -24.0f, -24.0f, -24.0f, -24.0f}, 0.0f, true},
};

// Constant-initialised: usable from any thread and any static initialiser.
struct EqState
{
    std::atomic<uint8_t> instrument{0};
    std::atomic<int32_t> sampleRate{0};
    std::atomic<int32_t> harmonics{0};
    std::atomic<int32_t*> attack{nullptr};
    std::atomic<float> fadeIn{kDefaultFadeIn};
    std::atomic<float> gains[kGainSlots] = {};
    // The audio thread's tables.
    float frequency[kNotes] = {};
    float gain[kNotes] = {};
};
EqState state;

void WriteEqText(char* buffer, const char* text)
{
    // Cuts the text to fit and always terminates it; the buffer must hold kTextBytes bytes.
    std::snprintf(buffer, EffectEntryPoints::kTextBytes, "%s", text);
}

// The attack time follows the fade-in once an effect is prepared.
void ApplyAttack(float fadeIn)
{
    // The acquire load pairs with the release store in Prepare. The fade-in is taken as seconds
    // and written as milliseconds: 0.334 becomes 334.
    if (int32_t* attack = state.attack.load(std::memory_order_acquire))
        *attack = static_cast<int32_t>(std::lround(double(fadeIn) * 1000.0));
}
} // namespace

void Construct()
{
    state.attack.store(nullptr, std::memory_order_release);
    state.fadeIn.store(kDefaultFadeIn, std::memory_order_relaxed);
    for (std::atomic<float>& g : state.gains)
        g.store(0.0f, std::memory_order_relaxed);
}

void Prepare(uint8_t instrument, int32_t sampleRate, int32_t harmonics, int32_t* attackMs, int32_t*, double*)
{
    state.instrument.store(instrument, std::memory_order_relaxed);
    state.sampleRate.store(sampleRate, std::memory_order_relaxed);
    state.harmonics.store(harmonics, std::memory_order_relaxed);
    // Stored before ApplyAttack, which reads the pointer back, so the effect starts with the
    // current fade-in instead of waiting for the next parameter change. The target must outlive
    // its use here, until ForgetAttack or another Prepare replaces it.
    state.attack.store(attackMs, std::memory_order_release);
    ApplyAttack(FadeIn());
}

int NoteOf(double frequency)
{
    // Written as a negated comparison so that NaN also returns 0 and never reaches the logarithm.
    if (!(frequency >= 1.0))
        return 0;
    // For 440 Hz the ratio is 64, which is 6 octaves: 12 * 6 - 3 = 69.
    return static_cast<int>(std::lround(12.0 * std::log(frequency / kNoteZeroHz) / kLn2 - 3.0));
}

void ProcessFrame(int32_t count, const uint8_t*, const float*, const float* fundamentals,
                  const float* const* partialRows)
{
    // The loudest amplitude seen so far on each note, for this call only. Starting at 0 means a
    // partial must be above 0 to claim a note.
    float levels[kNotes] = {};
    // Only the frequencies are cleared. A note no partial claims has frequency 0, while its gain
    // entry keeps the value from an earlier call.
    std::fill(std::begin(state.frequency), std::end(state.frequency), 0.0f);
    // Both counts are clamped because they index fixed-size rows; a negative count gives an empty
    // loop.
    const int harmonics =
        std::clamp<int>(state.harmonics.load(std::memory_order_relaxed), 0, EffectEntryPoints::kHarmonics);
    const int voices = std::clamp<int>(count, 0, EffectEntryPoints::kFrameVoices);
    for (int v = 0; v < voices; ++v)
    {
        if (partialRows == nullptr || partialRows[v] == nullptr || fundamentals == nullptr)
            continue;
        for (int h = 1; h <= harmonics; ++h)
        {
            const double f = double(h) * double(fundamentals[v]);
            const int n = NoteOf(f);
            // Harmonics of high notes land above the tables (the eighth of
            // note 88 on note 124 + 12): they have no entry to go to.
            if (n < 0 || n >= kNotes)
                continue;
            const float amplitude = partialRows[v][h - 1];
            // The comparison is strict, so of equally loud partials on one note the first voice,
            // then the lowest harmonic, keeps it.
            if (amplitude > levels[n])
            {
                state.frequency[n] = static_cast<float>(f);
                // The divisor is 40, so 24 dB gives 10^0.6, about 3.98, and 0 dB gives 1. Harmonic
                // h reads gain slot h, the same number as its parameter index.
                state.gain[n] = std::pow(10.0f, GainDb(h) / 40.0f);
                levels[n] = amplitude;
            }
        }
    }
}

void ProcessEq(float* frequencies, float* gains)
{
    if (frequencies != nullptr)
        std::copy(std::begin(state.frequency), std::end(state.frequency), frequencies);
    if (gains != nullptr)
        std::copy(std::begin(state.gain), std::end(state.gain), gains);
}

const char* GetParameterName(int32_t index)
{
    return index >= 0 && index < kParameters ? kNames[index] : nullptr;
}

double GetParameterValue(int32_t index)
{
    // Inverse of the mapping in SetParameterValue: 12 dB reads back as (12 + 24) / 48 = 0.75.
    if (index >= kFirstGain && index < kFirstGain + kGains)
        return (double(GainDb(index)) - kFloorDb) / kRangeDb;
    if (index == kAttack)
        return FadeIn();
    return 0.0;
}

void GetParameterText(int32_t index, char* label, int32_t* number, char* unit)
{
    // Both texts are emptied first, so an index without a readout leaves empty strings and an
    // untouched number.
    if (label != nullptr)
        label[0] = 0;
    if (unit != nullptr)
        unit[0] = 0;
    if (number == nullptr || unit == nullptr)
        return;
    if (index >= kFirstGain && index < kFirstGain + kGains)
    {
        *number = static_cast<int32_t>(std::lround(GainDb(index)));
        WriteEqText(unit, " dB");
    }
    else if (index == kAttack)
    {
        *number = static_cast<int32_t>(std::lround(double(FadeIn()) * 980.0)) + 20;
        WriteEqText(unit, " ms");
    }
}

void SetParameterValue(int32_t index, double value)
{
    // A NaN would otherwise be stored in a gain and spread through the power in ProcessFrame into
    // the gain table.
    if (std::isnan(value))
        return;
    if (index >= kFirstGain && index < kFirstGain + kGains)
        state.gains[index].store(static_cast<float>(value * kRangeDb + kFloorDb), std::memory_order_relaxed);
    else if (index == kAttack)
    {
        // The fade-in is kept as well as applied, so a later Prepare can pass it on to another
        // effect.
        state.fadeIn.store(static_cast<float>(value), std::memory_order_relaxed);
        ApplyAttack(static_cast<float>(value));
    }
}

int32_t GetNumPrograms()
{
    return kPrograms;
}

const char* GetProgramName(int32_t index)
{
    return index >= 0 && index < kPrograms ? kProgramNames[index] : nullptr;
}

void SetCurrentProgram(int32_t index)
{
    if (index < 0 || index >= kPrograms)
        return;
    const EqProgram& row = kProgramRows[index];
    // The slots are stored one by one, so a ProcessFrame running at the same time can see some
    // gains of the old program and some of the new.
    for (int i = 0; i < kGainSlots; ++i)
        state.gains[i].store(row.gains[i], std::memory_order_relaxed);
    state.fadeIn.store(row.fadeIn, std::memory_order_relaxed);
    // Program 0 resets the stored fade-in to its default but leaves the prepared effect's attack
    // time alone; program 1 sets it to 330 ms.
    if (row.setsAttack)
        ApplyAttack(row.fadeIn);
}

int32_t GetEditorWidth()
{
    return kEditorWidth;
}

void ForgetAttack(const int32_t* attackMs)
{
    // The cast only matches the type the exchange needs; nothing is written through the pointer.
    // Comparing and clearing in one step keeps a pointer that another effect's Prepare has stored
    // in the meantime.
    int32_t* expected = const_cast<int32_t*>(attackMs);
    state.attack.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

const int32_t* AttackTarget()
{
    return state.attack.load(std::memory_order_acquire);
}

float GainDb(int slot)
{
    return slot >= 0 && slot < kGainSlots ? state.gains[slot].load(std::memory_order_relaxed) : 0.0f;
}

float FadeIn()
{
    return state.fadeIn.load(std::memory_order_relaxed);
}

EffectEntryPoints Table()
{
    EffectEntryPoints table;
    table.construct = &Construct;
    table.prepare = &Prepare;
    table.processFrame = &ProcessFrame;
    table.processEq = &ProcessEq;
    table.getParameterName = &GetParameterName;
    table.getParameterValue = &GetParameterValue;
    table.getParameterText = &GetParameterText;
    table.setParameterValue = &SetParameterValue;
    table.getNumPrograms = &GetNumPrograms;
    table.getProgramName = &GetProgramName;
    table.setCurrentProgram = &SetCurrentProgram;
    table.getEditorWidth = &GetEditorWidth;
    return table;
}
} // namespace HarmonicEQ
