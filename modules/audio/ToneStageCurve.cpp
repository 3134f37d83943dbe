/*
 * Evaluates the four EQ filters as magnitudes at each note and turns their product into drawing
 * heights, without running audio through them. Compute refreshes curve and markers together and
 * then raises a counter, by which a reader can tell that the values have changed.
 */
#include "modules/audio/ToneStageCurve.h"

#include "core/OndrelFrame.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace RerozIzev
{
ToneStageCurve::ToneStageCurve()
{
    std::fill(std::begin(values), std::end(values), 1.0f);
}

void ToneStageCurve::Compute(double sampleRate, double bassNote, double midNote, double highNote, double midGainValue)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    markers.bass = static_cast<float>((bassNote - 20.0) / 120.0);
    markers.mid = static_cast<float>((midNote - 20.0) / 120.0);
    markers.high = static_cast<float>((highNote - 20.0) / 120.0);
    // 0 gives -20 dB (factor 0.1), 0.5 gives 0 dB (factor 1) and 1 gives 20 dB (factor 10).
    const double midDB = 40.0 * midGainValue - 20.0;
    const float midFactor = midDB > -100.0 ? static_cast<float>(std::pow(10.0, midDB / 20.0)) : 0.0f;

    const auto scoop = Coefficients::makePeakFilter(sampleRate, 800.0f, 0.701f, 0.3162278f);
    // The lower bound keeps the gain above zero, which the peak filter needs because it divides by
    // the gain's root.
    const auto mid = Coefficients::makePeakFilter(sampleRate, static_cast<float>(NoteToFrequency(midNote)), 0.701f,
                                                  std::max(midFactor, 1.0e-6f));
    const auto high = Coefficients::makeLowPass(sampleRate, static_cast<float>(NoteToFrequency(highNote)), 0.701f);
    const auto low = Coefficients::makeHighPass(sampleRate, static_cast<float>(NoteToFrequency(bassNote)), 0.701f);
    for (int k = 0; k < kComputed; ++k)
    {
        const double f = NoteToFrequency(20.0 + k);
        const double m = scoop->getMagnitudeForFrequency(f, sampleRate) * mid->getMagnitudeForFrequency(f, sampleRate) *
                         high->getMagnitudeForFrequency(f, sampleRate) * low->getMagnitudeForFrequency(f, sampleRate);
        // A product of 0.25, about -12 dB, gives 1 - 0.5 x 0.5 = 0.75.
        values[k] = std::clamp(static_cast<float>(1.0 - 0.5 * std::sqrt(m)), 0.0f, 1.0f);
    }
    const int note = static_cast<int>(std::floor(midNote + 0.5));
    // Has to follow the loop, as it reads the new curve. Note 135 is index 115, the last one
    // computed; values from 116 on keep their initial 1.0.
    markers.midHeight = note >= 20 && note <= 135 ? values[note - 20] : 0.5f;
    ++computations;
}
} // namespace RerozIzev
