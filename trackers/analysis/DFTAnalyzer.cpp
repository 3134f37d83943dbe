/*
 * Measures the magnitude and phase of a block of samples at evenly spaced frequencies with a bank
 * of resonators. Prepare lays out the frequencies and window lengths and builds the bank;
 * AnalyseSamples feeds the bank, converts its complex outputs to polar form and hands the frame
 * pointers to the results. Those arrays belong to the analyser and are reused, so a frame sees the
 * latest block's values and must not outlive the analyser. The effect parameters are stored and
 * reported apart from this path.
 */
#include "trackers/analysis/DFTAnalyzer.h"

#include "core/OndrelFrame.h"
#include "framework/ModuleAPI.h"

#include <cmath>
#include <complex>

namespace
{
constexpr int kPitchShift = 5;
constexpr const char* kNames[DFTAnalyzer::kParameters] = {"Transient", "Sustain",    "Synth",         "Morph",
                                                          "Q",         "PitchShift", "Vibrato Depth", "Vibrato Freq"};

// Guards the values array for both the getter and the setter, so an index out of range never
// reaches it.
bool HoldsValue(int parameter)
{
    return parameter >= 0 && parameter < DFTAnalyzer::kParameters && parameter != kPitchShift;
}
} // namespace

DFTAnalyzer::DFTAnalyzer(ModuleAPI& moduleApi, double top)
    : Effect("DFTAnalyzer", ""), topFrequency(top), api(moduleApi)
{
    prepared.store(false);
}

DFTAnalyzer::~DFTAnalyzer() = default;

void DFTAnalyzer::GetParameterGroups(int columns, std::vector<int>& groups)
{
    if (columns < 1)
        columns = 1;
    // Rounds up: 3 columns give (8 + 2) / 3 = 3 per column, so the list gains 0 1 2 -2 3 4 5 -2 6
    // 7. Entries are appended; what groups already holds stays.
    const int perColumn = (kParameters + columns - 1) / columns;
    for (int column = 0; column < columns; ++column)
    {
        if (column > 0)
            groups.push_back(-2);
        for (int i = column * perColumn; i < (column + 1) * perColumn && i < kParameters; ++i)
            groups.push_back(i);
    }
}

std::string DFTAnalyzer::GetParameterName(int parameter)
{
    return parameter >= 0 && parameter < kParameters ? kNames[parameter] : "?";
}

double DFTAnalyzer::GetParameterValue(int parameter)
{
    return HoldsValue(parameter) ? static_cast<double>(values[parameter]) : 0.0;
}

void DFTAnalyzer::SetParameterValue(int parameter, double value)
{
    if (HoldsValue(parameter))
        values[parameter] = static_cast<float>(value);
}

std::string DFTAnalyzer::GetParameterText(int parameter)
{
    const double scaled = std::floor(GetParameterValue(parameter) * 100.0 + 0.5);
    // Converting a double outside the range of long long is undefined, so huge and non-finite
    // values are turned into "0" first.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15)
        return "0";
    return std::to_string(static_cast<long long>(scaled));
}

// Appends eight raw floats in index order, with 0 in the "PitchShift" slot, then "Default" and its
// terminating zero: 32 + 8 = 40 bytes.
void DFTAnalyzer::GetParameterValues(juce::MemoryBlock& out)
{
    for (int i = 0; i < kParameters; ++i)
    {
        const float value = static_cast<float>(GetParameterValue(i));
        out.append(&value, sizeof value);
    }
    const std::string program = GetProgramName(0);
    out.append(program.c_str(), program.size() + 1);
}

void DFTAnalyzer::Prepare(int sampleRate, int)
{
    prepared.exchange(true);
    preparedRate = sampleRate;
    const double rate = static_cast<double>(sampleRate);
    // Dividing by 255 puts the last of the 256 bands exactly on topFrequency. The same 255 gives
    // the spacing below, so both must follow kBands if it changes.
    for (int i = 0; i < kBands; ++i)
        analysisFrequencies[i] = static_cast<double>(i) / 255.0 * topFrequency;
    // One window for every band: the band spacing is the bandwidth.
    windowLength = static_cast<float>(rate / (topFrequency / 255.0));
    for (double& w : windowLengths)
        w = static_cast<double>(windowLength);
    auto fresh = std::make_unique<ResonatorBank>();
    fresh->SetDivisorTable(windowLengths);
    fresh->Prepare(analysisFrequencies, kBands, 3, static_cast<double>(static_cast<float>(rate)));
    bank = std::move(fresh);
}

void DFTAnalyzer::AnalyseSamples(int32_t count, const float* samples, OndrelFrame& frame)
{
    // This comes before the argument check, so even a refused first block leaves the analyser
    // prepared, and that first call allocates.
    if (!prepared.load())
        Prepare(44100, kMaxBlock);
    if (count > kMaxBlock || count < 0 || (count > 0 && samples == nullptr))
    {
        api.Assert(false);
        return;
    }
    bank->Run(samples, count);
    std::complex<float> bands[kBands];
    bank->Process(bands, kBands, nullptr);
    for (int i = 0; i < kBands; ++i)
    {
        const float re = bands[i].real(), im = bands[i].imag();
        // Polar form: an output of 3 + 4i gives magnitude 5 and phase 0.927 radians. Phases lie in
        // -pi to pi and are not unwrapped between blocks.
        bandMagnitudes[i] = std::sqrt(re * re + im * im);
        bandPhases[i] = std::atan2(im, re);
    }
    frame.settings.analysisFrequencies = analysisFrequencies;
    frame.settings.analysisMagnitudes = bandMagnitudes;
    frame.settings.analysisPhases = bandPhases;
    frame.settings.analysisSpare = nullptr;
}
