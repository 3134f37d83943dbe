#pragma once

#include "engine/ResonatorBank.h"
#include "framework/Effect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ModuleAPI;
struct OndrelFrame;

// A spectrum analyser over 256 linearly spaced frequencies from 0 Hz up to a
// top frequency: one resonator per frequency, its bandwidth the frequency
// spacing, so every band's window is rate / spacing samples (1,020 at
// 44.1 kHz for a top of 11,025 Hz). Each analysed block leaves a magnitude
// and a phase per band and points the frame's context at them.
//
// A built-in effect processor in form: it carries eight named parameters
// ("Transient" ... "Vibrato Freq") that the analysis does not read; index 5,
// "PitchShift", holds no value.
//
// Threads: Prepare runs where the owner prepares (it builds a new bank, so it
// allocates); AnalyseSamples allocates nothing once prepared and must not run
// at the same time as Prepare. No locks.
class DFTAnalyzer : public Effect
{
public:
    static constexpr int kBands = ResonatorBank::kCapacity;
    static constexpr int kMaxBlock = 256;
    static constexpr int kParameters = 8;

    DFTAnalyzer(ModuleAPI& api, double topFrequency);
    ~DFTAnalyzer() override;

    std::string GetName() override { return "DFTAnalyzer"; }
    int GetNumPrograms() override { return 1; }
    std::string GetProgramName(int program) override { return program == 0 ? "Default" : std::string(); }
    void SetCurrentProgram(int) override {}
    int GetNumParameters() override { return kParameters; }
    // The indices in order, ceil(8 / columns) to a column, -2 between
    // columns (trailing columns may be short or empty).
    void GetParameterGroups(int columns, std::vector<int>& groups) override;
    // "?" for an index outside 0..7.
    std::string GetParameterName(int parameter) override;
    // 0 for "PitchShift" and any index outside 0..7.
    double GetParameterValue(int parameter) override;
    // Stored in single precision; "PitchShift" and unknown indices ignore it.
    void SetParameterValue(int parameter, double value) override;
    // The value x 100, rounded half up, in decimal ("100" for 1.0).
    std::string GetParameterText(int parameter) override;
    bool acceptsMidi() override { return false; }
    bool producesMidi() override { return false; }
    void GetParameterValues(juce::MemoryBlock& out) override;

    // Sets the prepared flag, the band frequencies i / 255 x top and a new
    // bank whose every band has the window rate / (top / 255). The block size
    // is not used.
    using VSTHostProcessor::Prepare;
    void Prepare(int sampleRate, int blockSize) override;

    // Analyses count samples (prepared at 44.1 kHz first when it never was)
    // and writes the band frequencies, magnitudes and phases into frame's
    // context. A block of more than 256 samples (or a negative count, or no
    // samples) is refused through ModuleAPI::Assert and keeps the previous
    // result and the frame as they were.
    void AnalyseSamples(int32_t count, const float* samples, OndrelFrame& frame);

    int GetPreparedRate() const { return preparedRate; }
    double GetTopFrequency() const { return topFrequency; }
    // Every band's window in samples, as the bank was given it.
    float GetWindowLength() const { return windowLength; }
    const double* GetFrequencies() const { return analysisFrequencies; }
    const float* GetMagnitudes() const { return bandMagnitudes; }
    const float* GetPhases() const { return bandPhases; }
    const ResonatorBank* GetBank() const { return bank.get(); }

private:
    int32_t preparedRate = 0;
    double topFrequency;
    std::unique_ptr<ResonatorBank> bank;
    float bandMagnitudes[kBands] = {};
    float bandPhases[kBands] = {};
    double analysisFrequencies[kBands] = {};
    // The bank's per-band windows (it keeps a pointer to them).
    double windowLengths[kBands] = {};
    float windowLength = 0.0f;
    ModuleAPI& api;
    // Transient, Sustain, Synth, Morph, Q, (PitchShift: none), Vibrato Depth,
    // Vibrato Freq.
    float values[kParameters] = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.1f};
};
