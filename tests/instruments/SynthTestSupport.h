#pragma once

// Pieces of the sampled piano engine tests: MIDI blocks, rendering a stereo
// take block by block, parameter texts, and the pitch of a take's steady part.
#include "instruments/synths/MdaProgram.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace synthtest
{
struct Take
{
    std::vector<float> left;
    std::vector<float> right;

    float Sum(size_t i) const { return left[i] + right[i]; }
};

inline juce::MidiBuffer NoteOn(int note, int velocity, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(channel, note, (juce::uint8)velocity), 0);
    return midi;
}

inline juce::MidiBuffer NoteOff(int note, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(channel, note), 5);
    return midi;
}

inline juce::MidiBuffer Controller(int number, int value, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(channel, number, value), 3);
    return midi;
}

// Appends BLOCKS blocks of 128 frames of ENGINE to TAKE; the first block gets
// MIDI.
template <typename Engine>
void Render(Engine& engine, Take& take, int blocks, const juce::MidiBuffer& midi = {})
{
    float left[128];
    float right[128];
    for (int b = 0; b < blocks; ++b)
    {
        engine.Process(left, right, 128, b == 0 ? midi : juce::MidiBuffer());
        take.left.insert(take.left.end(), left, left + 128);
        take.right.insert(take.right.end(), right, right + 128);
    }
}

// The name, value text and unit of one parameter of an engine.
struct ParameterTexts
{
    std::string name;
    std::string display;
    std::string label;
};

template <typename Engine>
ParameterTexts TextsOf(Engine& engine, int index)
{
    MdaText name;
    MdaText display;
    MdaText label;
    engine.GetParameterName(index, name);
    engine.GetParameterDisplay(index, display);
    engine.GetParameterLabel(index, label);
    return {name, display, label};
}

// The frequency of the lowest spectral peak within DB decibels of the
// strongest one above 15 Hz: a Hann-windowed 65,536-point transform of COUNT
// samples of SIGNAL from START on (at most 65,536; zero-padded), the peak
// placed by a parabola through the log magnitudes of its bin and its
// neighbours.
double LowestPartialHz(const std::vector<float>& signal, size_t start, size_t count, double rate, double db = 20.0);

// The correlation coefficient of COUNT values of A and B.
template <typename T, typename U>
double Correlation(const T* a, const U* b, size_t count)
{
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        ma += (double)a[i];
        mb += (double)b[i];
    }
    ma /= (double)count;
    mb /= (double)count;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        ab += ((double)a[i] - ma) * ((double)b[i] - mb);
        aa += ((double)a[i] - ma) * ((double)a[i] - ma);
        bb += ((double)b[i] - mb) * ((double)b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

inline double Correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    return Correlation(a.data(), b.data(), std::min(a.size(), b.size()));
}

// The distance of HZ from the equal-tempered pitch of NOTE, in semitones.
inline double SemitonesFrom(double hz, int note)
{
    return 12.0 * std::log2(hz / (440.0 * std::pow(2.0, (note - 69) / 12.0)));
}
} // namespace synthtest
