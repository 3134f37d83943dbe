/*
 * Renders single notes and short MIDI sequences through mdaEPiano and checks the sound against the
 * wave table, against a second instrument that differs in one setting, or against a measured
 * pitch. The helpers first build a predictable instrument, compute what a lone voice must output,
 * and reduce long renders to 10 ms level ratios. Render appends its blocks of 128 samples to a
 * Take, so successive calls continue the same sound, and paired instruments must render equal
 * block counts to stay aligned. The later tests cover parameter texts, programs and the adding
 * form of processing.
 */
#include "instruments/synths/EPianoWaves.h"
#include "instruments/synths/mdaEPiano.h"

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
// At 32 kHz with no tuning offsets a voice at its root steps one table sample
// per output sample; at note 60 both pan gains equal the volume (0.2), and with
// treble 0, no LFO and no overdrive the output is the voice itself.
mdaEPiano PlainAt32k()
{
    mdaEPiano piano;
    piano.SetSampleRate(32000.0f);
    piano.SetParameter(10, 0.0f); // no random detuning
    return piano;
}

// Output sample i of a lone note 60 at VELOCITY played from ENTRY (program 0,
// velocity sense 1.5, decay 0.5), as the voice computes it.
float Expected(int entry, int velocity, int i)
{
    // Starting envelope: velocity 127 gives 0.0078 x 127 = 0.991, to the power 1.5 about 0.986,
    // times 6 about 5.92.
    const float env0 = 6.0f * std::pow(0.0078f * (float)velocity, 1.5f);
    // The exponent is 1.8 - 2 = -0.2, so the level falls by about 0.819 / 32000 per sample, or
    // some 2.6 % over the 1024 samples the tests compare.
    const float dec = std::exp(-(1.0f / 32000.0f) * std::exp(0.03f * 60.0f - 1.0f - 1.0f));
    const int16_t* w = EPianoWaves::Samples();
    // Output sample 0 is table sample first + 1, hence the extra 1. The index runs straight on
    // without looping, so i must stay short of the entry's loop.
    return 0.2f * env0 * std::pow(dec, (float)i) * (float)w[EPianoWaves::Entry(entry).first + 1 + i] / 32768.0f;
}

// The caller must keep from + count within x and count above zero; neither is checked, and a zero
// count would divide 0 by 0.
float Rms(const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double)x[i] * x[i];
    return (float)std::sqrt(sum / (double)count);
}

// Windowed levels of each channel of a note under MODULATION, divided by the
// levels of the same note without LFO: the LFO's gain curve per channel.
void GainCurves(float modulation, std::vector<float>& left, std::vector<float>& right)
{
    // Apart from parameter 4 the two instruments get the same settings and the same note, so
    // whatever differs in their levels comes from the modulation.
    mdaEPiano plain;
    mdaEPiano moved;
    plain.SetParameter(7, 0.0f); // both channels equal
    moved.SetParameter(7, 0.0f);
    moved.SetParameter(4, modulation);
    Take plainTake;
    Take movedTake;
    // 400 blocks are 51200 samples, about 1.16 s at 44.1 kHz.
    Render(plain, plainTake, 400, synthtest::NoteOn(60, 100));
    Render(moved, movedTake, 400, synthtest::NoteOn(60, 100));
    constexpr size_t window = 441;
    // Only whole windows count: 51200 samples give 116 ratios, and the last 44 samples are
    // dropped. A partial window would read past the end.
    for (size_t from = 0; from + window <= plainTake.left.size(); from += window)
    {
        // Dividing by the unmodulated level cancels the note's own waveform and decay. The ratios
        // are appended, so callers pass in empty vectors.
        left.push_back(Rms(movedTake.left, from, window) / Rms(plainTake.left, from, window));
        right.push_back(Rms(movedTake.right, from, window) / Rms(plainTake.right, from, window));
    }
}

} // namespace

TEST(mdaEPiano, Velocities49And81StartTheMiddleAndTheHighLayer)
{
    struct Case
    {
        int velocity;
        int entry; // of note 60: entries 12, 13, 14
    };
    // The velocities lie on both sides of each switch, 48/49 and 80/81, plus the two ends of the
    // range, so a boundary off by one picks the wrong entry.
    for (const Case c : {Case{1, 12}, Case{48, 12}, Case{49, 13}, Case{80, 13}, Case{81, 14}, Case{127, 14}})
    {
        mdaEPiano piano = PlainAt32k();
        Take take;
        Render(piano, take, 8, synthtest::NoteOn(60, c.velocity));
        // 8 blocks are exactly these 1024 samples. The tolerance is a small absolute floor for
        // samples near zero plus a relative part: at 0.5 it allows about 5.2e-5.
        for (int i = 0; i < 1024; ++i)
            ASSERT_NEAR(take.left[(size_t)i], Expected(c.entry, c.velocity, i),
                        2e-6f + 1e-4f * std::fabs(take.left[(size_t)i]))
                << "velocity " << c.velocity << " sample " << i;
        EXPECT_EQ(take.left, take.right);
    }
}

TEST(mdaEPiano, RootsOfEveryGroupAndLayerSoundAtTheirPitch)
{
    // The steady part: from 50 ms on until the voice first reaches its loop.
    const int roots[] = {36, 43, 48, 55, 60, 67, 72, 79, 84, 91, 96};
    std::string table = "note velocity  Hz        semitones off\n";
    for (int n = 0; n < 11; ++n)
        for (int layer = 0; layer < 3; ++layer)
        {
            const int root = roots[n];
            // One velocity from inside each layer: 30 from 1 to 48, 64 from 49 to 80, 110 from 81
            // to 127.
            const int velocity = layer == 0 ? 30 : layer == 1 ? 64 : 110;
            // Entries lie three to a group, soft to loud: root 60 is n = 4, so its middle layer is
            // 3 x 4 + 1 = 13.
            const EPianoKeyGroup& entry = EPianoWaves::Entry(3 * n + layer);
            // Converts a length in table samples to output samples: at its root a voice covers
            // 32000 table samples in 44100 output samples, so 16000 become 22050. The result must
            // exceed 2205, or the unsigned subtraction below wraps.
            const size_t loopStart = (size_t)((entry.last - 1 - entry.first) * (44100.0 / 32000.0));
            mdaEPiano piano;
            Take take;
            Render(piano, take, 500, synthtest::NoteOn(root, velocity));
            const double hz = synthtest::LowestPartialHz(take.left, 2205, loopStart - 2205, 44100.0);
            const double off = synthtest::SemitonesFrom(hz, root);
            char line[80];
            std::snprintf(line, sizeof(line), "%4d %8d  %8.2f  %+.3f\n", root, velocity, hz, off);
            table += line;
            EXPECT_LT(std::fabs(off), 0.1) << "note " << root << " velocity " << velocity << ": " << hz << " Hz";
        }
    // EXPECT_LT lets the loops go on after a failure, so the table holds all 33 rows even when
    // some are off pitch.
    std::printf("%s", table.c_str());
}

TEST(mdaEPiano, ModulationAtTheMiddleHasNoLfo)
{
    std::vector<float> left;
    std::vector<float> right;
    GainCurves(0.5f, left, right);
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_FLOAT_EQ(left[i], 1.0f) << i;
        EXPECT_FLOAT_EQ(right[i], 1.0f) << i;
    }
}

TEST(mdaEPiano, Pan50MovesTheChannelsInOppositePhaseAndTrem50SwellsThemTogether)
{
    struct Case
    {
        float modulation;
        const char* text;
        double correlation; // of the two channels' gain curves
    };
    // Both values lie halfway between the middle and an end of the range, which gives the same
    // depth on the pan side and on the tremolo side.
    for (const Case c : {Case{0.25f, "Pan 50", -1.0}, Case{0.75f, "Trem 50", 1.0}})
    {
        mdaEPiano piano;
        piano.SetParameter(4, c.modulation);
        MdaText text;
        piano.GetParameterDisplay(4, text);
        EXPECT_STREQ(text, c.text);

        std::vector<float> left;
        std::vector<float> right;
        GainCurves(c.modulation, left, right);
        EXPECT_NEAR(synthtest::Correlation(left, right), c.correlation, 0.02) << c.text;
        // Depth 0.5: each channel's gain swings between about 0.5 and 1.5.
        const auto [low, high] = std::minmax_element(left.begin(), left.end());
        // The limits leave slack around 0.5 and 1.5 because each level is averaged over 10 ms,
        // which rounds off the extremes.
        EXPECT_LT(*low, 0.6f) << c.text;
        EXPECT_GT(*high, 1.4f) << c.text;
    }
}

TEST(mdaEPiano, TheSustainPedalChangesNothing)
{
    mdaEPiano plain;
    Take plainTake;
    Render(plain, plainTake, 10, synthtest::NoteOn(64, 80));
    Render(plain, plainTake, 200, synthtest::NoteOff(64));

    mdaEPiano pedalled;
    Take pedalledTake;
    juce::MidiBuffer first = synthtest::NoteOn(64, 80);
    first.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    // The wheel at its upper end is ignored as well: the comparison below is exact, so the
    // slightest bend would fail it.
    first.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 0);
    Render(pedalled, pedalledTake, 10, first);
    Render(pedalled, pedalledTake, 200, synthtest::NoteOff(64));

    EXPECT_EQ(pedalledTake.left, plainTake.left);
    EXPECT_EQ(pedalledTake.right, plainTake.right);
    // The note-off did shorten the note.
    EXPECT_EQ(plain.GetActiveVoices(), 0);
}

TEST(mdaEPiano, Controller123FadesEveryVoiceQuickly)
{
    mdaEPiano piano;
    juce::MidiBuffer midi;
    for (int note : {48, 60, 72})
        midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)127), 0);
    Take take;
    Render(piano, take, 1, midi);
    // Stops the test if the voices never started, since a count of zero at the end would then
    // prove nothing.
    ASSERT_EQ(piano.GetActiveVoices(), 3);
    // 10 blocks are 1280 samples, about 29 ms.
    Render(piano, take, 10, synthtest::Controller(123, 0));
    EXPECT_EQ(piano.GetActiveVoices(), 0);
}

TEST(mdaEPiano, OverdriveZeroKeepsPositiveSamplesAndOneFlattensAFullLevelPositiveHalf)
{
    mdaEPiano clean = PlainAt32k();
    mdaEPiano driven = PlainAt32k();
    driven.SetParameter(11, 1.0f);
    Take cleanTake;
    Take drivenTake;
    Render(clean, cleanTake, 8, synthtest::NoteOn(60, 127));
    Render(driven, drivenTake, 8, synthtest::NoteOn(60, 127));

    int positive = 0;
    // Starts below zero because the overdrive can turn a positive sample negative: x = 1 gives 1 -
    // 1.8 = -0.8.
    float drivenPeak = -1.0f;
    float cleanPeak = 0.0f;
    for (int i = 0; i < 1024; ++i)
    {
        const float c = cleanTake.left[(size_t)i];
        const float d = drivenTake.left[(size_t)i];
        // Overdrive 0: every sample, positive ones included, is the voice itself.
        ASSERT_NEAR(c, Expected(14, 127, i), 2e-6f + 1e-4f * std::fabs(c)) << i;
        if (c <= 0.0f)
        {
            // Samples at or below zero must pass the overdrive bit for bit.
            EXPECT_EQ(d, c) << i;
            continue;
        }
        ++positive;
        cleanPeak = std::max(cleanPeak, c);
        drivenPeak = std::max(drivenPeak, d);
    }
    // Makes sure the peaks below rest on a fair share of the 1024 samples.
    ASSERT_GT(positive, 200);
    // A full-level voice (envelope near 6): x - 1.8 x^2 tops out at 0.139
    // (x 5/18), times the volume 0.2, and falls to -env for large x.
    EXPECT_GT(cleanPeak, 0.5f);
    // The limit is about 0.0279, while the same samples without overdrive peak above 0.5.
    EXPECT_LT(drivenPeak, 0.2f * 0.139f + 1e-4f);
}

TEST(mdaEPiano, ParameterTextsAndUnits)
{
    struct Case
    {
        int index;
        float value;
        const char* name;
        const char* display;
        const char* label;
    };
    // Hardness and treble read as 100 v - 50, so 1.0 shows 50 and 0.8 shows 30. The modulation's
    // middle counts as the pan side, hence "Pan 0".
    const Case cases[] = {
        {0, 0.5f, "Envelope Decay", "50", "%"},
        {1, 0.5f, "Envelope Release", "50", "%"},
        {2, 1.0f, "Hardness", "50", "%"},
        {3, 0.8f, "Treble Boost", "30", "%"},
        {4, 0.25f, "Modulation", "Pan 50", "%"},
        {4, 0.5f, "Modulation", "Pan 0", "%"},
        {4, 0.75f, "Modulation", "Trem 50", "%"},
        {4, 1.0f, "Modulation", "Trem 100", "%"},
        {5, 0.65f, "LFO Rate", "4.19", "Hz"},
        {6, 0.25f, "Velocity Sense", "25", "%"},
        {7, 0.5f, "Stereo Width", "100", "%"},
        {8, 0.5f, "Polyphony", "32", "voices"},
        {9, 0.5f, "Fine Tuning", "0", "cent"},
        {10, 0.146f, "Random Detuning", "1.1", "cent"},
        {11, 0.5f, "Overdrive", "50.0", "%"},
        // Formatted into 16 characters, shown as 8.
        {5, 3.0f, "LFO Rate", "9341704.", "Hz"},
    };
    for (const Case& c : cases)
    {
        mdaEPiano piano;
        piano.SetParameter(c.index, c.value);
        const synthtest::ParameterTexts texts = synthtest::TextsOf(piano, c.index);
        EXPECT_EQ(texts.name, c.name) << c.index;
        EXPECT_EQ(texts.display, c.display) << c.index;
        EXPECT_EQ(texts.label, c.label) << c.index;
    }
}

TEST(mdaEPiano, ProgramsThroughTheEngineTable)
{
    const char* names[] = {"Plain", "Bright", "Mellow", "Autopan", "Tremolo"};
    mdaEPiano engine;
    mdaEPiano& piano = engine;
    MdaText text;
    for (int i = 0; i < 5; ++i)
    {
        // The marker text shows whether the call wrote to the buffer: it must be replaced for a
        // valid index and survive an invalid one.
        std::snprintf(text, sizeof(text), "untouched");
        EXPECT_TRUE(piano.GetProgramNameIndexed(0, i, text));
        EXPECT_STREQ(text, names[i]);
    }
    for (int i : {-1, 5, 6})
    {
        std::snprintf(text, sizeof(text), "untouched");
        EXPECT_FALSE(piano.GetProgramNameIndexed(0, i, text)) << i;
        EXPECT_STREQ(text, "untouched");
    }

    piano.SetProgram(3);
    EXPECT_FLOAT_EQ(piano.GetParameter(4), 0.25f);
    // Programs run from 0 to 4; selecting 5 is ignored and leaves program 3 current.
    piano.SetProgram(5);
    EXPECT_EQ(piano.GetProgram(), 3);
    piano.SetProgramName("My very long electric piano name");
    piano.GetProgramName(text);
    // A name keeps its first 23 characters.
    EXPECT_STREQ(text, "My very long electric p");
    // Copies the current program, 3 with its new name, over program 0; the name and parameter 4
    // read back below show both parts arrived.
    EXPECT_TRUE(piano.CopyProgram(0));
    EXPECT_FALSE(piano.CopyProgram(5));
    EXPECT_STREQ(piano.GetProgramRecord(0).name, "My very long electric p");
    EXPECT_FLOAT_EQ(piano.GetProgramRecord(0).param[4], 0.25f);

    EXPECT_EQ(piano.CanDo("receiveVstEvents"), 1);
    EXPECT_EQ(piano.CanDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(piano.CanDo("sendVstEvents"), -1);
    EXPECT_EQ(piano.GetVendorVersion(), 1);
}

TEST(mdaEPiano, ProcessAddingAddsIntoTheOutputs)
{
    mdaEPiano overwriting;
    mdaEPiano adding;
    float left[128];
    float right[128];
    overwriting.Process(left, right, 128, synthtest::NoteOn(60, 100));
    adding.NoteOn(60, 100);
    float addedLeft[128];
    float addedRight[128];
    // Different non-zero starting values per channel reveal an output that is overwritten or
    // swapped instead of added to.
    std::fill(std::begin(addedLeft), std::end(addedLeft), 0.25f);
    std::fill(std::begin(addedRight), std::end(addedRight), -0.5f);
    adding.ProcessAdding(addedLeft, addedRight, 128);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_FLOAT_EQ(addedLeft[i], 0.25f + left[i]) << i;
        EXPECT_FLOAT_EQ(addedRight[i], -0.5f + right[i]) << i;
    }
}

TEST(mdaEPiano, TheModWheelOverridesTheModulationUntilTheNextRecompute)
{
    // Modulation at the middle has no LFO; the wheel at 100 (0.78) brings a
    // tremolo, and a parameter change takes it away again.
    mdaEPiano piano;
    // With equal channels it is enough to measure the left one.
    piano.SetParameter(7, 0.0f);
    mdaEPiano plain;
    plain.SetParameter(7, 0.0f);
    juce::MidiBuffer midi = synthtest::NoteOn(60, 100);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 100), 0);
    Take take;
    Take plainTake;
    Render(piano, take, 100, midi);
    Render(plain, plainTake, 100, synthtest::NoteOn(60, 100));
    float lowest = 10.0f;
    for (size_t from = 0; from + 441 <= take.left.size(); from += 441)
        lowest = std::min(lowest, Rms(take.left, from, 441) / Rms(plainTake.left, from, 441));
    // The gain swings around 1 by the depth, so a level under 0.4 needs a depth above 0.6.
    EXPECT_LT(lowest, 0.4f);

    // The decay of program 0 is already 0.5, so this call changes no value and only triggers the
    // recompute; plain needs no matching call to stay comparable.
    piano.SetParameter(0, 0.5f); // recompute: modulation 0.5 again
    Take after;
    Take plainAfter;
    // Both instruments have rendered 100 blocks by now, so their voices stand at the same point of
    // the note and can be compared sample by sample.
    Render(piano, after, 20);
    Render(plain, plainAfter, 20);
    for (size_t i = 0; i < after.left.size(); ++i)
        ASSERT_FLOAT_EQ(after.left[i], plainAfter.left[i]) << i;
}
