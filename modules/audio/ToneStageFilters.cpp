/*
 * Holds the filter state of one mono path and steps it a sample at a time. Both setters must have
 * run before samples are processed, since the constructor only stores the rate.
 */
#include "modules/audio/ToneStageFilters.h"

#include <cmath>

namespace RerozIzev
{
double ToneStageFilters::NoteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

ToneStageFilters::ToneStageFilters(double sampleRate) : rate(sampleRate)
{
}

void ToneStageFilters::SetCutNotes(int bassNote, int highNote)
{
    lowCut.setCoefficients(juce::IIRCoefficients::makeHighPass(rate, NoteFrequency(bassNote)));
    highCut.setCoefficients(juce::IIRCoefficients::makeLowPass(rate, NoteFrequency(highNote)));
}

void ToneStageFilters::SetMidNote(int midNote)
{
    mid.setCoefficients(juce::IIRCoefficients::makeBandPass(rate, NoteFrequency(midNote), 0.707));
    scoop.setCoefficients(juce::IIRCoefficients::makeBandPass(rate, 800.0, 0.707));
}

float ToneStageFilters::ScoopAndLowCut(float x)
{
    const float band = scoop.processSingleSampleRaw(x);
    // The band filter passes its centre at unity, so 1 - 0.68377 = 0.31623 of it remains there.
    const auto s = static_cast<float>(static_cast<double>(x) - 0.68377 * static_cast<double>(band));
    return lowCut.processSingleSampleRaw(s);
}

float ToneStageFilters::MidBand(float v, float amount)
{
    // The filter is stepped even at amount 0, so its state keeps following the signal.
    return v + amount * mid.processSingleSampleRaw(v);
}

float ToneStageFilters::HighCut(float y)
{
    return highCut.processSingleSampleRaw(y);
}
} // namespace RerozIzev
