#pragma once

// Helpers of the DX10 and JX10 engine tests: MIDI buffers written from a list, blocks
// rendered into two channels, parameters set and shown, and the strongest frequency of a
// signal.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace tonvik::test
{
// All messages at position 0 unless a position is given.
inline juce::MidiBuffer Midi(std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    for (const auto& m : messages)
        buffer.addEvent(m, 0);
    return buffer;
}

// Sets parameter index of the current program to value and recomputes what depends on it.
template <typename Engine>
void SetParameter(Engine& engine, int index, float value)
{
    engine.programs[engine.currentProgram].params[index] = value;
    engine.Update();
}

// The value text of parameter index once it is set to value (at most 8 characters).
template <typename Engine>
std::string Display(Engine& engine, int index, float value)
{
    SetParameter(engine, index, value);
    char text[9];
    engine.GetParameterDisplay(index, text);
    return text;
}

struct Stereo
{
    std::vector<float> left, right;
};

// The first frame at which either channel is not exactly zero, or -1 where all are.
inline long FirstNonZero(const Stereo& out)
{
    for (size_t i = 0; i < out.left.size(); ++i)
        if (out.left[i] != 0.0f || out.right[i] != 0.0f)
            return (long)i;
    return -1;
}

// A parameter, the value it is set to and the text it must then show.
struct ValueText
{
    int index;
    float value;
    const char* text;
};

// Checks each case on a fresh engine.
template <typename Engine, size_t N>
void ExpectValueTexts(const ValueText (&cases)[N])
{
    for (const ValueText& c : cases)
    {
        Engine engine;
        EXPECT_EQ(Display(engine, c.index, c.value), c.text) << c.index << " at " << c.value;
    }
}

// Renders frames samples in blocks of at most block frames; midi goes with the
// first block.
template <typename Engine>
Stereo Render(Engine& engine, int frames, const juce::MidiBuffer& midi = {}, int block = 128)
{
    Stereo out;
    out.left.assign((size_t)frames, 1.0f);
    out.right.assign((size_t)frames, 1.0f);
    const juce::MidiBuffer none;
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        engine.Process(nullptr, outputs, n, start == 0 ? midi : none);
    }
    return out;
}

// The frequency of the strongest bin of a Hann-windowed 2^order-point FFT of
// the first samples of signal, refined by a parabola through the bin and its
// neighbours (log magnitudes).
inline double PeakFrequency(const std::vector<float>& signal, double sampleRate, int order = 16)
{
    const int n = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> data((size_t)(2 * n), 0.0f);
    const int used = std::min(n, (int)signal.size());
    for (int i = 0; i < used; ++i)
        data[(size_t)i] = signal[(size_t)i] * (float)(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (used - 1)));
    fft.performFrequencyOnlyForwardTransform(data.data());
    int best = 1;
    for (int i = 2; i < n / 2 - 1; ++i)
        if (data[(size_t)i] > data[(size_t)best])
            best = i;
    const double a = std::log(data[(size_t)best - 1] + 1e-20);
    const double b = std::log(data[(size_t)best] + 1e-20);
    const double c = std::log(data[(size_t)best + 1] + 1e-20);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + offset) * sampleRate / n;
}

inline double Semitones(double frequency, double reference)
{
    return 12.0 * std::log2(frequency / reference);
}
} // namespace tonvik::test
