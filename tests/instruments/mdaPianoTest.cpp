#include "instruments/synths/PianoWaves.h"
#include "instruments/synths/mdaPiano.h"

#include "SynthTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using synthtest::Render;
using synthtest::Take;

namespace
{
Take Play(mdaPiano& piano, int note, int velocity, int blocks)
{
    Take take;
    Render(piano, take, blocks, synthtest::NoteOn(note, velocity));
    return take;
}

float Peak(const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// The pitch of KEY at VELOCITY (program 0, whose hardness shift is SHIFT at
// that velocity) over its steady part: from 50 ms on until the voice first
// reaches its loop (left + right, where the comb cancels).
double SteadyPitchHz(int key, int velocity, int shift)
{
    mdaPiano piano;
    const Take take = Play(piano, key, velocity, 600);
    std::vector<float> sum(take.left.size());
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = take.Sum(i);
    int g = 0;
    while (key > PianoWaves::Group(g).highest + shift)
        ++g;
    const PianoKeyGroup& group = PianoWaves::Group(g);
    const double ratio = std::pow(2.0, (key - group.root) / 12.0);
    const size_t loopStart = (size_t)((group.last - group.first) * (44100.0 / 22050.0) / ratio);
    return synthtest::LowestPartialHz(sum, 2205, loopStart - 2205, 44100.0);
}
} // namespace

TEST(mdaPiano, VelocitiesFrom100To127SoundIdentical)
{
    mdaPiano reference;
    const Take at100 = Play(reference, 60, 100, 20);
    for (int velocity : {101, 110, 127})
    {
        mdaPiano piano;
        const Take take = Play(piano, 60, velocity, 20);
        EXPECT_EQ(take.left, at100.left) << velocity;
        EXPECT_EQ(take.right, at100.right) << velocity;
    }
    mdaPiano softer;
    EXPECT_NE(Play(softer, 60, 99, 20).left, at100.left);
}

TEST(mdaPiano, ANoteOffFromNote94OnDoesNotShortenTheNote)
{
    struct Case
    {
        int note;
        bool shortened;
    };
    for (const Case c : {Case{60, true}, Case{93, true}, Case{94, false}, Case{100, false}, Case{108, false}})
    {
        mdaPiano held;
        mdaPiano released;
        Take heldTake;
        Take releasedTake;
        Render(held, heldTake, 4, synthtest::NoteOn(c.note, 90));
        Render(released, releasedTake, 4, synthtest::NoteOn(c.note, 90));
        Render(held, heldTake, 100);
        Render(released, releasedTake, 100, synthtest::NoteOff(c.note));
        if (c.shortened)
        {
            const size_t late = heldTake.left.size() - 1024;
            EXPECT_LT(Peak(releasedTake.left, late, heldTake.left.size()),
                      0.5f * Peak(heldTake.left, late, heldTake.left.size()))
                << c.note;
        }
        else
        {
            EXPECT_EQ(releasedTake.left, heldTake.left) << c.note;
        }
    }
}

TEST(mdaPiano, The33rdNoteTakesOverTheQuietestVoice)
{
    // 32 notes, the one at velocity 5 the quietest; then note 90.
    auto start = [](mdaPiano& piano, bool withQuietest) {
        juce::MidiBuffer midi;
        // A low volume keeps the 32-voice sum clear of the engine's +-2 guard.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 30), 0);
        for (int i = 0; i < 32; ++i)
        {
            const bool quietest = i == 11;
            if (quietest && !withQuietest)
                continue;
            midi.addEvent(juce::MidiMessage::noteOn(1, 40 + i, (juce::uint8)(quietest ? 5 : 40 + 2 * i)), 0);
        }
        Take take;
        Render(piano, take, 1, midi);
    };
    mdaPiano piano;
    start(piano, true);
    ASSERT_EQ(piano.GetActiveVoices(), 32);
    Take take;
    Render(piano, take, 8, synthtest::NoteOn(90, 70));
    EXPECT_EQ(piano.GetActiveVoices(), 32);

    // The same without the quiet note: the 33rd note must have replaced it.
    mdaPiano expected;
    start(expected, false);
    Take expectedTake;
    Render(expected, expectedTake, 8, synthtest::NoteOn(90, 70));
    ASSERT_EQ(take.left.size(), expectedTake.left.size());
    // left + right: the comb's echo of the quiet note's first block cancels.
    float worst = 0.0f;
    for (size_t i = 0; i < take.left.size(); ++i)
        worst = std::max(worst, std::fabs(take.Sum(i) - expectedTake.Sum(i)));
    EXPECT_LT(worst, 1e-5f);

    // Had any other voice been taken over, its loss would show far above that.
    mdaPiano other;
    start(other, true);
    Take otherTake;
    Render(other, otherTake, 8);
    float difference = 0.0f;
    for (size_t i = 0; i < take.left.size(); ++i)
        difference = std::max(difference, std::fabs(take.left[i] - otherTake.left[i]));
    EXPECT_GT(difference, 1e-3f);
}

TEST(mdaPiano, Controller123FadesEveryVoiceBy099PerSample)
{
    mdaPiano piano;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 100, (juce::uint8)100), 0);
    Take take;
    Render(piano, take, 1, midi);
    ASSERT_EQ(piano.GetActiveVoices(), 2);

    // Both voices start near 1.43 (velocity 100, program 0): 0.99 per sample
    // takes them below 0.0001 after about 950 samples, that is in block 8.
    Render(piano, take, 1, synthtest::Controller(123, 0));
    for (int block = 2; block <= 7; ++block)
        Render(piano, take, 1);
    EXPECT_EQ(piano.GetActiveVoices(), 2);
    Render(piano, take, 1);
    EXPECT_EQ(piano.GetActiveVoices(), 0);
}

TEST(mdaPiano, AfterController123TheLevelFallsBy099PerSample)
{
    // Note 100 has no damper: without the controller it keeps ringing.
    mdaPiano reference;
    mdaPiano faded;
    Take referenceTake;
    Take fadedTake;
    Render(reference, referenceTake, 1, synthtest::NoteOn(100, 100));
    Render(faded, fadedTake, 1, synthtest::NoteOn(100, 100));
    Render(reference, referenceTake, 3);
    Render(faded, fadedTake, 3, synthtest::Controller(123, 0));
    // left + right: the comb's echo of the louder past cancels in the sum.
    // Window by window, the faded level is the reference level with every
    // sample scaled by 0.99 per sample since the controller.
    constexpr size_t window = 32;
    for (size_t from = 128; from < 128 + 320; from += window)
    {
        double reference2 = 0.0, expected2 = 0.0, faded2 = 0.0;
        for (size_t i = from; i < from + window; ++i)
        {
            const double ref = referenceTake.Sum(i);
            const double scaled = ref * std::pow(0.99, (double)(i - 128));
            reference2 += ref * ref;
            expected2 += scaled * scaled;
            faded2 += (double)fadedTake.Sum(i) * fadedTake.Sum(i);
        }
        ASSERT_GT(reference2, 0.0);
        EXPECT_NEAR(std::sqrt(faded2 / expected2), 1.0, 0.05) << from;
    }
}

TEST(mdaPiano, TheCombRingIs128SamplesAt44100And256At96000)
{
    struct Case
    {
        float rate;
        int ring;
    };
    for (const Case c : {Case{44100.0f, 128}, Case{48000.0f, 128}, Case{96000.0f, 256}})
    {
        mdaPiano piano;
        piano.SetSampleRate(c.rate);
        piano.SetParameter(7, 1.0f); // comb depth 1
        EXPECT_EQ(piano.GetCombLength(), c.ring);
        // Note 60 sits in the middle: both channels get the same voice sum s,
        // so left - right = 2 x the comb's output = 2 (2 s) one ring back. The
        // sample is written before the ring steps on and read after: the
        // echo comes ring - 1 samples later.
        Take take;
        Render(piano, take, 8, synthtest::NoteOn(60, 100));
        const size_t delay = (size_t)c.ring - 1;
        for (size_t i = 0; i < delay; ++i)
            ASSERT_EQ(take.left[i] - take.right[i], 0.0f) << c.rate << " " << i;
        float worst = 0.0f;
        for (size_t i = delay; i < take.left.size(); ++i)
            worst = std::max(worst, std::fabs((take.left[i] - take.right[i]) - 2.0f * take.Sum(i - delay)));
        EXPECT_LT(worst, 1e-5f) << c.rate;
        EXPECT_GT(Peak(take.left, delay, take.left.size()), 0.01f);
    }
}

TEST(mdaPiano, PitchBendAndThePedalsChangeNothing)
{
    mdaPiano plain;
    Take plainTake;
    Render(plain, plainTake, 10, synthtest::NoteOn(64, 80));
    Render(plain, plainTake, 10, synthtest::NoteOff(64));

    mdaPiano bent;
    Take bentTake;
    juce::MidiBuffer first = synthtest::NoteOn(64, 80);
    first.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 0);
    first.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    first.addEvent(juce::MidiMessage::controllerEvent(1, 66, 127), 0);
    Render(bent, bentTake, 10, first);
    juce::MidiBuffer second = synthtest::NoteOff(64);
    second.addEvent(juce::MidiMessage::pitchWheel(1, 0), 0);
    Render(bent, bentTake, 10, second);

    EXPECT_EQ(bentTake.left, plainTake.left);
    EXPECT_EQ(bentTake.right, plainTake.right);
}

TEST(mdaPiano, EveryKeySoundsAtItsOwnPitch)
{
    // Keys 21 to 108 at velocity 100 (program 0: the hardness shift moves each
    // group's range up by 3): every key group's root and range, the group
    // chosen per key and the last group's transposition above 93.
    std::string table = "key  Hz        semitones off\n";
    for (int key = 21; key <= 108; ++key)
    {
        const double hz = SteadyPitchHz(key, 100, 3);
        const double off = synthtest::SemitonesFrom(hz, key);
        char line[64];
        std::snprintf(line, sizeof(line), "%3d  %8.2f  %+.3f\n", key, hz, off);
        table += line;
        EXPECT_LT(std::fabs(off), 0.1) << "key " << key << " sounds at " << hz << " Hz";
        if (key == 60)
        {
            EXPECT_NEAR(hz, 261.63, 261.63 * 0.006);
        }
    }
    std::printf("%s", table.c_str());
}

TEST(mdaPiano, SoftNotesUseTheUnshiftedGroupsUpToTheTopNote)
{
    // Velocity 40 adds no hardness shift: note 90 and above play the last
    // group (root 93), note 127 at 2^(34/12) times its rate.
    for (int key : {89, 90, 92, 110, 127})
    {
        const double hz = SteadyPitchHz(key, 40, 0);
        EXPECT_LT(std::fabs(synthtest::SemitonesFrom(hz, key)), 0.1) << "key " << key << " sounds at " << hz << " Hz";
    }
}

TEST(mdaPiano, EachGroupPlaysTheHighestKeyOfItsShiftedRange)
{
    // With a hardness shift s the key highest + s is the last one a group
    // plays. Taking s = 12 - (highest - root) makes that key the group's root
    // plus an octave: at 44.1 kHz the voice then steps through the group's
    // samples one by one, so the output follows them (the muffle filter open:
    // y = x + previous x) and not those of the neighbouring groups.
    for (int g = 0; g < PianoWaves::kGroupCount; ++g)
    {
        const PianoKeyGroup& group = PianoWaves::Group(g);
        const int key = group.root + 12;
        mdaPiano piano;
        piano.SetParameter(4, 1.0f); // muffle cutoff 210
        piano.SetParameter(5, 0.0f);
        piano.SetParameter(10, 0.0f); // no random detuning
        if (g < PianoWaves::kGroupCount - 1)
        {
            const int s = 12 - (group.highest - group.root);
            piano.SetParameter(2, 1.0f);                           // size +6
            piano.SetParameter(3, ((float)(s - 6) + 0.5f) / 7.2f); // + (int)(0.12 v 60)
        }
        const Take take = Play(piano, key, 100, 16);
        std::vector<float> sum(take.left.size());
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = take.Sum(i);
        auto follows = [&](int other) {
            const PianoKeyGroup& o = PianoWaves::Group(other);
            std::vector<float> expected(2000);
            const int16_t* w = PianoWaves::Samples() + o.first + 1;
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] = (float)w[i] + (i > 0 ? (float)w[i - 1] : 0.0f);
            return synthtest::Correlation(sum.data(), expected.data(), expected.size());
        };
        EXPECT_GT(follows(g), 0.99) << "group " << g << " key " << key;
        if (g > 0)
        {
            EXPECT_LT(follows(g - 1), 0.5) << "group " << g;
        }
        if (g + 1 < PianoWaves::kGroupCount)
        {
            EXPECT_LT(follows(g + 1), 0.5) << "group " << g;
        }
    }
}

TEST(mdaPiano, ParameterTextsAndUnits)
{
    struct Case
    {
        int index;
        float value;
        const char* name;
        const char* display;
        const char* label;
    };
    const Case cases[] = {
        {0, 0.5f, "Envelope Decay", "50", "%"},
        {2, 0.5f, "Hardness Offset", "+0.0", "%"},
        {2, 0.25f, "Hardness Offset", "-25.0", "%"},
        {3, 0.5f, "Velocity to Hardness", "50", "%"},
        {4, 0.803f, "Muffling Filter", "20", "%"},
        {5, 0.251f, "Velocity to Muffling", "25", "%"},
        {6, 0.333f, "Velocity Sensitivity", "33", "%"},
        {7, 0.5f, "Stereo Width", "100", "%"},
        {8, 0.33f, "Polyphony", "32", "voices"},
        {9, 0.6f, "Fine Tuning", "+10.0", "cent"},
        {10, 0.246f, "Random Detuning", "3.0", "cent"},
        {11, 0.667f, "Stretch Tuning", "+16.7", "cent"},
        // Formatted into 16 characters, shown as 8.
        {7, 1000000.0f, "Stereo Width", "20000000", "%"},
    };
    for (const Case& c : cases)
    {
        mdaPiano piano;
        piano.SetParameter(c.index, c.value);
        const synthtest::ParameterTexts texts = synthtest::TextsOf(piano, c.index);
        EXPECT_EQ(texts.name, c.name) << c.index;
        EXPECT_EQ(texts.display, c.display) << c.index;
        EXPECT_EQ(texts.label, c.label) << c.index;
        EXPECT_FLOAT_EQ(piano.GetParameter(c.index), c.value);
    }
    mdaPiano piano;
    MdaText text;
    piano.GetParameterName(12, text);
    EXPECT_STREQ(text, "");
}

TEST(mdaPiano, EightFactoryPrograms)
{
    const char* names[] = {"Bright", "Plain", "Compressed", "Dance", "Concert", "Dark", "School", "Broken"};
    mdaPiano piano;
    for (int i = 0; i < mdaPiano::kProgramCount; ++i)
        EXPECT_STREQ(piano.GetProgramRecord(i).name, names[i]);
    piano.SetProgram(4);
    EXPECT_EQ(piano.GetProgram(), 4);
    EXPECT_FLOAT_EQ(piano.GetParameter(7), 0.85f);
    piano.SetProgram(8);
    EXPECT_EQ(piano.GetProgram(), 4);
}

TEST(mdaPiano, Controller7SetsTheVolumeOfTheNextNotes)
{
    mdaPiano piano;
    juce::MidiBuffer midi = synthtest::Controller(7, 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 10);
    Take take;
    Render(piano, take, 4, midi);
    EXPECT_EQ(Peak(take.left, 0, take.left.size()), 0.0f);
    EXPECT_EQ(piano.GetActiveVoices(), 1);
}
