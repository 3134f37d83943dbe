// Whole recogniser on synthetic guitar chords: each note a sum of 11 harmonics
// falling off as 1/h, the upper harmonics decaying faster, struck together
// after silence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/OndrelFrame.h"
#include "core/StringTuning.h"
#include "recognition/GuitarRecognitionProcessor7.h"

namespace
{
constexpr int kSilentHops = 10;
constexpr int kChordHops = 80;
// The analysis window is 8 hops long, a note needs a rise over 3 hops to show
// an onset and may then be held back one or two hops: by this hop after the
// strike every note is out.
constexpr int kSettledHop = 13;

struct ChordGrip
{
    const char* name;
    std::vector<int> notes;
};

std::vector<float> Strum(const std::vector<int>& notes, int rate)
{
    const int hop = 256;
    std::vector<float> out((size_t)(hop * (kSilentHops + kChordHops)), 0.0f);
    const int start = hop * kSilentHops;
    for (int n : notes)
    {
        const double f = 440.0 * std::pow(2.0, (n - 69) / 12.0);
        for (int h = 1; h <= 11; ++h)
        {
            const double w = 6.283185307179586 * f * h / rate;
            const double decay = (1.5 + 0.3 * (h - 1)) / rate;
            for (int i = 0; start + i < (int)out.size(); ++i)
                out[(size_t)(start + i)] += (float)(0.1 / h * std::sin(w * i) * std::exp(-decay * i));
        }
    }
    return out;
}

std::string Notes(NoteMask mask)
{
    std::string s;
    for (; mask != 0; mask = NoteMaskWithoutLowest(mask))
        s += std::to_string(NoteMaskLowestNote(mask)) + " ";
    return s;
}

void ExpectRecognised(const ChordGrip& grip, int rate)
{
    StringTuning tuning;
    tuning.SetStandard();
    GuitarRecognitionProcessor7 recogniser(tuning, rate);
    NoteMask chord = 0;
    for (int n : grip.notes)
        chord |= NoteMaskBit(n);

    const std::vector<float> signal = Strum(grip.notes, rate);
    OndrelFrame out;
    int firstOutput = -1;
    for (int i = 0; i + 256 <= (int)signal.size(); i += 256)
    {
        HopReport report;
        ASSERT_TRUE(recogniser.Process(signal.data() + i, 256, 0, &out, &report));
        const int hop = i / 256 - kSilentHops; // hop 0 holds the strike
        const std::string where = std::string(grip.name) + " at " + std::to_string(rate) + " hop " +
                                  std::to_string(hop) + ": " + Notes(report.mask);
        EXPECT_EQ(report.mask & ~chord, 0u) << where;
        if (report.mask != 0 && firstOutput < 0)
            firstOutput = hop;
        if (hop >= kSettledHop)
        {
            EXPECT_EQ(report.mask, chord) << where;
            EXPECT_GT(report.clarity, 0.55f) << where;
        }
        if (hop < 0)
        {
            EXPECT_EQ(report.mask, 0u) << where;
        }
    }
    // Nothing before the rise over three hops shows.
    EXPECT_GE(firstOutput, 2) << grip.name;
}
} // namespace

TEST(SyntheticChords, GripsComeOutAsTheirNoteSets)
{
    const std::vector<ChordGrip> grips = {
        {"E major", {40, 47, 52, 56, 59, 64}},
        {"A minor", {45, 52, 57, 60, 64}},
        {"C major", {48, 52, 55, 60, 64}},
        {"G major", {43, 47, 50, 55, 59, 67}},
        {"D major", {50, 57, 62, 66}},
        {"E5", {40, 47}},
        {"A5", {45, 52, 57}},
        {"F barre", {41, 48, 53, 57, 60, 65}},
        {"B major", {47, 54, 59, 63, 66}},
        {"E minor 7th fret", {52, 59, 64, 67, 71, 76}},
        {"A octave", {45, 57}},
        {"E minor shell", {40, 52, 55, 59}},
    };
    for (const ChordGrip& grip : grips)
        ExpectRecognised(grip, 44100);
}

TEST(SyntheticChords, GripsAt48kHz)
{
    const std::vector<ChordGrip> grips = {
        {"E major", {40, 47, 52, 56, 59, 64}},
        {"A minor", {45, 52, 57, 60, 64}},
        {"C major", {48, 52, 55, 60, 64}},
        {"D major", {50, 57, 62, 66}},
        {"E5", {40, 47}},
        {"F barre", {41, 48, 53, 57, 60, 65}},
        {"B major", {47, 54, 59, 63, 66}},
        {"A octave", {45, 57}},
    };
    for (const ChordGrip& grip : grips)
        ExpectRecognised(grip, 48000);
}
