/*
 * Plays short MIDI sequences into DX10 and then reads the engine's own fields, so most checks look
 * at voice state rather than only at the sound. Render feeds a buffer of events and advances the
 * engine by a number of samples; what a test leaves behind (levels, pedal, program) is the
 * starting point of its next Render call. Voices fill from index 0 on a fresh engine, and the
 * tests rely on this when they name a voice directly. Exact equality is used where the engine must
 * hold or copy a value, and tolerances where a level or frequency is computed.
 */
#include "instruments/synths/DX10.h"
#include "support/AllocationCounter.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using tonvik::test::ExpectValueTexts;
using tonvik::test::FirstNonZero;
using tonvik::test::Midi;
using tonvik::test::PeakFrequency;
using tonvik::test::Render;
using tonvik::test::Semitones;
using tonvik::test::SetParameter;
using tonvik::test::ValueText;

namespace
{
using Msg = juce::MidiMessage;

// Every field of the engine, derived values and the current program included.
std::vector<double> StateOf(const DX10& e)
{
    // Floats widen to double without loss, so comparing two of these vectors with == is an exact
    // comparison of the fields listed. Of the programs, only the parameters of the current one are
    // added.
    std::vector<double> s;
    for (const auto& v : e.voices)
        for (double x : {v.env, v.dmod, v.mod0, v.mod1, v.menv, v.mlev, v.mdec, v.car, v.dcar, v.cenv, v.catt, v.cdec,
                         (float)v.note, v.velocityTarget, v.velocityGain})
            s.push_back(x);
    for (double x : {(double)e.sampleRate,     (double)e.sustain,
                     (double)e.activeVoices,   (double)e.lfoCountdown,
                     (double)e.tune,           (double)e.ratioInt,
                     (double)e.ratioFrac,      (double)e.ratio,
                     (double)e.carrierAttack,  (double)e.carrierDecay,
                     (double)e.carrierRelease, (double)e.modDepth,
                     (double)e.modSustain,     (double)e.modDecay,
                     (double)e.modRelease,     (double)e.lfoSin,
                     (double)e.lfoCos,         (double)e.lfoStep,
                     (double)e.modWheel,       (double)e.lfoModulation,
                     (double)e.pitchBend,      (double)e.velocitySensitivity,
                     (double)e.volume,         (double)e.vibrato,
                     (double)e.richness,       (double)e.modMix,
                     (double)e.currentProgram})
        s.push_back(x);
    for (float p : e.programs[e.currentProgram].params)
        s.push_back(p);
    return s;
}

// Gives the lowest voice index that holds the note with a level above zero, or -1. A voice held by
// the pedal carries kSustainedNote instead of its number, so it is not found under the original
// note.
int VoicePlaying(const DX10& e, int note)
{
    for (int i = 0; i < DX10::kNumVoices; ++i)
        if (e.voices[i].note == note && e.voices[i].env > 0.0f)
            return i;
    return -1;
}
} // namespace

TEST(DX10, EmptyBufferWithNoVoiceSoundingGivesExactZerosAndChangesNothing)
{
    // The second pass matters because a used engine has fields away from their defaults, which an
    // idle block could disturb without a fresh engine showing it.
    for (bool afterANote : {false, true})
    {
        SCOPED_TRACE(afterANote ? "after a note has died away" : "fresh engine");
        DX10 synth;
        synth.SetSampleRate(48000.0f);
        if (afterANote)
        {
            // Controller 1 is the MIDI modulation wheel, so the state compared later includes a
            // wheel that has been moved.
            Render(synth, 1000, Midi({Msg::noteOn(1, 60, (juce::uint8)100), Msg::controllerEvent(1, 1, 100)}));
            Render(synth, 3000, Midi({Msg::allNotesOff(1)}));
            ASSERT_EQ(synth.activeVoices, 0);
            // The count has to be non-zero here, otherwise an idle block that cleared it would go
            // unnoticed in the comparison below.
            ASSERT_NE(synth.lfoCountdown, 0);
        }
        const auto before = StateOf(synth);
        EXPECT_EQ(FirstNonZero(Render(synth, 1000)), -1);
        EXPECT_EQ(StateOf(synth), before);
    }
}

TEST(DX10, NoteOffAndVelocityZeroReleaseTheVoice)
{
    // MIDI lets a note-on with velocity 0 stand for a note-off, so both messages must lead to the
    // same voice state.
    for (const auto& off : {Msg::noteOff(1, 64), Msg::noteOn(1, 64, (juce::uint8)0)})
    {
        SCOPED_TRACE(off.getDescription().toStdString());
        DX10 synth;
        Render(synth, 256, Midi({Msg::noteOn(1, 64, (juce::uint8)90)}));
        const int k = VoicePlaying(synth, 64);
        ASSERT_EQ(k, 0);
        // Taken before the release: cenv is the level reached so far, which may still be under env
        // while the attack runs.
        const float heard = synth.voices[k].cenv;
        Render(synth, 1, Midi({off}));
        EXPECT_EQ(synth.voices[k].cdec, synth.carrierRelease);
        EXPECT_EQ(synth.voices[k].catt, 1.0f);
        EXPECT_EQ(synth.voices[k].mlev, 0.0f);
        EXPECT_EQ(synth.voices[k].mdec, synth.modRelease);
        // A single sample has passed, so env must be the earlier cenv multiplied by the release
        // factor once. The release therefore starts from the level heard, not from the old env,
        // and makes no jump.
        EXPECT_NEAR(synth.voices[k].env, heard * synth.carrierRelease, 1e-6f);
    }
}

TEST(DX10, SustainPedalKeepsReleasedNotesSounding)
{
    DX10 synth;
    SetParameter(synth, 1, 0.99f); // no decay while held
    // Controller 64 is the sustain pedal. It goes into the buffer before the note, so it is
    // already down when the later note-off arrives.
    Render(synth, 128, Midi({Msg::controllerEvent(1, 64, 127), Msg::noteOn(1, 60, (juce::uint8)90)}));
    Render(synth, 128, Midi({Msg::noteOff(1, 60)}));
    // The note number is replaced by a marker and the decay factor stays 1.0, so the key is up but
    // the level does not fall.
    EXPECT_EQ(synth.voices[0].note, DX10::kSustainedNote);
    EXPECT_EQ(synth.voices[0].cdec, 1.0f);
    Render(synth, 128, Midi({Msg::controllerEvent(1, 64, 0)}));
    EXPECT_EQ(synth.sustain, 0);
    EXPECT_EQ(synth.voices[0].note, DX10::kSustainedNote);
    // Lifting the pedal must not cut the note: 128 samples later its level is still above 0.1.
    EXPECT_GT(synth.voices[0].env, 0.1f);
}

TEST(DX10, AllNotesOffSilencesWithAFastFade)
{
    DX10 synth;
    SetParameter(synth, 1, 0.99f);
    // The pedal is held down on purpose: all-notes-off has to clear it too, or the notes could go
    // on sounding.
    Render(synth, 512,
           Midi({Msg::controllerEvent(1, 64, 127), Msg::noteOn(1, 60, (juce::uint8)127),
                 Msg::noteOn(1, 64, (juce::uint8)127), Msg::noteOn(1, 67, (juce::uint8)127)}));
    ASSERT_EQ(synth.activeVoices, 3);
    const auto out = Render(synth, 1024, Midi({Msg::allNotesOff(1)}), 1024);
    EXPECT_EQ(synth.sustain, 0);
    // The fast factor is set on all the voices, including the five that play nothing.
    for (const auto& v : synth.voices)
        EXPECT_EQ(v.cdec, 0.99f);
    // 0.99 per sample takes a level of about 0.5 below 0.0003 in some 740 samples.
    EXPECT_EQ(synth.activeVoices, 0);
    // The first sample still sounds, so the voices are faded and not cut. From sample 800, a
    // little after the 740 worked out above, the output must be exactly zero and not merely small.
    EXPECT_NE(out.left[0], 0.0f);
    for (size_t i = 800; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], 0.0f) << i;
}

TEST(DX10, NinthNoteStealsTheQuietestVoice)
{
    DX10 synth;
    juce::MidiBuffer chord;
    // Index 5 is struck far more softly than the rest, which makes its voice the quietest when the
    // ninth note looks for one.
    const int velocities[8] = {100, 100, 100, 100, 100, 20, 100, 100};
    for (int i = 0; i < 8; ++i)
        chord.addEvent(Msg::noteOn(1, 50 + i, (juce::uint8)velocities[i]), 0);
    Render(synth, 64, chord);
    ASSERT_EQ(synth.activeVoices, 8);
    Render(synth, 64, Midi({Msg::noteOn(1, 80, (juce::uint8)100)}));
    // Note 80 must land on voice 5, while the other seven voices keep 50 + i. This shows that the
    // choice goes by level and not by age or index.
    EXPECT_EQ(synth.voices[5].note, 80);
    for (int i = 0; i < 8; ++i)
    {
        if (i != 5)
        {
            EXPECT_EQ(synth.voices[i].note, 50 + i);
        }
    }
}

TEST(DX10, NinthNoteTakesVoiceZeroWhenEveryLevelIsAtLeastOne)
{
    DX10 synth;
    SetParameter(synth, 13, 0.0f); // waveform 0: the loudest note level
    juce::MidiBuffer notes;
    // Controller 7 is channel volume, set to its maximum before the notes start so that their
    // levels are as high as they can be.
    notes.addEvent(Msg::controllerEvent(1, 7, 127), 0);
    for (int i = 0; i < 9; ++i)
        notes.addEvent(Msg::noteOn(1, 50 + i, (juce::uint8)127), 0);
    Render(synth, 1, notes);
    // The ninth note is 50 + 8 = 58. With no level under 1 there is no quieter voice to pick, and
    // the choice falls back to voice 0; voices 1 to 7 keep their notes.
    EXPECT_EQ(synth.voices[0].note, 58);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(synth.voices[i].note, 50 + i);
}

TEST(DX10, DecayAboveNinetyEightPercentHoldsUntilNoteOff)
{
    DX10 synth;
    SetParameter(synth, 1, 0.99f);
    EXPECT_EQ(synth.carrierDecay, 1.0f);
    Render(synth, 1, Midi({Msg::noteOn(1, 60, (juce::uint8)100)}));
    const float held = synth.voices[0].env;
    Render(synth, 5 * 44100);
    // Exact equality is right even after five seconds at 44100 samples each, because multiplying
    // by 1.0 changes nothing.
    EXPECT_EQ(synth.voices[0].env, held);
    EXPECT_EQ(synth.activeVoices, 1);
    Render(synth, 44100, Midi({Msg::noteOff(1, 60)}));
    EXPECT_EQ(synth.activeVoices, 0);

    // The hold begins above 0.98, not at it: this value must still give a factor below one.
    SetParameter(synth, 1, 0.98f);
    EXPECT_LT(synth.carrierDecay, 1.0f);
}

TEST(DX10, PitchWheelReachesOnlyNotesStartedAfterIt)
{
    struct Case
    {
        int wheel;
        double factor;
    };
    // The wheel is a 14-bit value with its centre at 8192. Full travel is two semitones: 2^(2/12)
    // = 1.12246 upwards, and its inverse 0.89090 downwards.
    for (const Case c : {Case{16383, 1.12246}, Case{0, 0.89090}, Case{8192, 1.0}})
    {
        SCOPED_TRACE(c.wheel);
        DX10 synth;
        Render(synth, 128, Midi({Msg::noteOn(1, 60, (juce::uint8)100)}));
        const float before = synth.voices[0].dcar;
        // The wheel moves before the second note in the same block. That note has the same pitch
        // as the first, so the ratio of the two dcar values is the bend alone.
        Render(synth, 128, Midi({Msg::pitchWheel(1, c.wheel), Msg::noteOn(1, 60, (juce::uint8)100)}));
        EXPECT_NEAR(synth.pitchBend, c.factor, 2e-5);
        // The voice already sounding keeps its exact step, since the bend is taken up when a note
        // starts.
        EXPECT_EQ(synth.voices[0].dcar, before);
        EXPECT_NEAR(synth.voices[1].dcar / before, c.factor, 2e-5);
    }
}

TEST(DX10, ProgramChangeBeyondTheTableChangesNothing)
{
    // The table holds programs 0 to 21, so 22 is the first number past its end and 127 the highest
    // MIDI can send.
    for (int program : {22, 23, 127})
    {
        SCOPED_TRACE(program);
        DX10 changed, reference;
        Render(changed, 128, Midi({Msg::programChange(1, program)}));
        // The reference runs the same number of samples and also receives one event, which leaves
        // the program message as the only difference between the two engines.
        Render(reference, 128, Midi({Msg::controllerEvent(1, 10, 5)})); // an ignored message
        EXPECT_EQ(StateOf(changed), StateOf(reference));
    }
    DX10 synth;
    Render(synth, 128, Midi({Msg::programChange(1, 21)}));
    EXPECT_EQ(synth.currentProgram, 21);
    // Program 21 has "mod init" at 0.58, and the depth goes with its square. The derived value
    // must be worked out again on a program change, not just the index stored.
    EXPECT_EQ(synth.modDepth, 0.0002f * 0.58f * 0.58f);
}

TEST(DX10, VelocityGainOfANewVoiceRisesWithATimeConstantOf33Samples)
{
    DX10 synth;
    SetParameter(synth, 1, 0.99f);
    // Decay is held and the velocity is full, so the target is 127 / 127 = 1 and the gain depends
    // only on the number of samples.
    Render(synth, 33, Midi({Msg::noteOn(1, 60, (juce::uint8)127)}), 33);
    const float target = synth.voices[0].velocityTarget;
    ASSERT_EQ(target, 1.0f);
    // Solves gain = target * (1 - e^(-n / tau)) for tau with n = 33. A step of 0.03 per sample
    // leaves 0.97^33 = 0.366 of the distance, which gives a tau of about 32.8, inside the
    // tolerance.
    const double tau = -33.0 / std::log(1.0 - synth.voices[0].velocityGain / target);
    EXPECT_NEAR(tau, 33.0, 0.5);
}

TEST(DX10, AReusedVoiceStartsItsVelocityGainFromTheOldValue)
{
    DX10 synth;
    Render(synth, 4096, Midi({Msg::noteOn(1, 60, (juce::uint8)127)}));
    const float old = synth.voices[0].velocityGain;
    ASSERT_GT(old, 0.99f);
    // The fade ends the voice, but its velocity gain must stay where it was, since the next note
    // picks it up from there.
    Render(synth, 44100, Midi({Msg::allNotesOff(1)}));
    ASSERT_EQ(synth.activeVoices, 0);
    ASSERT_EQ(synth.voices[0].velocityGain, old);

    Render(synth, 1, Midi({Msg::noteOn(1, 62, (juce::uint8)64)}));
    ASSERT_EQ(synth.voices[0].note, 62);
    // One smoothing step from the old gain: with old near 1 and velocity 64 this is about 0.97 +
    // 0.0151 = 0.985. A gain restarted from zero would be only 0.015 after the same sample.
    const float expected = (float)(0.97 * old + 0.03 * (64.0f / 127.0f));
    EXPECT_EQ(synth.voices[0].velocityGain, expected);
}

TEST(DX10, EveryNoteOfABlockStartsBeforeItsFirstSample)
{
    DX10 synth;
    juce::MidiBuffer midi;
    midi.addEvent(Msg::noteOn(1, 60, (juce::uint8)100), 0);
    // The offset of 100 lies beyond the single sample rendered, yet this note must have begun as
    // well: offsets within a block do not delay a note.
    midi.addEvent(Msg::noteOn(1, 67, (juce::uint8)100), 100);
    Render(synth, 1, midi);
    EXPECT_GT(synth.voices[0].cenv, 0.0f);
    EXPECT_GT(synth.voices[1].cenv, 0.0f);
    EXPECT_EQ(synth.voices[1].note, 67);
}

TEST(DX10, Note69SoundsAt440HzAtBothRates)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        DX10 synth;
        SetParameter(synth, 1, 0.99f); // hold
        SetParameter(synth, 5, 0.0f);  // mod init
        SetParameter(synth, 7, 0.0f);  // mod sus
        SetParameter(synth, 10, 0.0f); // vibrato
        SetParameter(synth, 11, 0.5f); // octave
        SetParameter(synth, 12, 0.5f); // finetune
        SetParameter(synth, 14, 0.0f); // mod thru: no modulator tone in the output
        // The rate is set after the parameters, so the values derived from them must still be
        // right once it changes.
        synth.SetSampleRate(rate);
        const auto out = Render(synth, 1 << 16, Midi({Msg::noteOn(1, 69, (juce::uint8)100)}));
        const double f = PeakFrequency(out.left, rate);
        // 0.1 semitone at 440 Hz is about 2.5 Hz, while 65536 samples give bins of 0.67 Hz at
        // 44100 and 0.73 Hz at 48000, fine enough to judge it.
        EXPECT_NEAR(Semitones(f, 440.0), 0.0, 0.1) << f << " Hz";
        EXPECT_EQ(out.left, out.right);
    }
}

TEST(DX10, ParameterValueTexts)
{
    // Each entry is a parameter index, a value and the text expected. The "fine" ratio jumps at
    // 0.5: 0.49 reads 0.048 and 0.5 reads 0.250. "coarse" and "lfo rate" go with the square, so
    // half the range gives 40 / 4 = 10 and 25 / 4 = 6.25. The last entry would be 1000000000 as a
    // percentage.
    const ValueText cases[] = {
        {4, 0.5f, "0.250"}, {4, 0.99f, "0.750"}, {4, 0.49f, "0.048"}, {4, 0.6f, "0.333"},    {4, 0.7f, "0.500"},
        {4, 0.8f, "0.667"}, {11, 0.0f, "-3"},    {11, 0.5f, "0"},     {11, 1.0f, "3"},       {12, 0.5f, "0"},
        {12, 1.0f, "100"},  {12, 0.0f, "-100"},  {3, 1.0f, "40"},     {3, 0.5f, "10"},       {15, 1.0f, "25.00"},
        {15, 0.5f, "6.25"}, {0, 0.5f, "50"},     {9, 1.0f, "100"},    {0, 1e7f, "10000000"}, // cut to 8
    };
    ExpectValueTexts<DX10>(cases);
}

TEST(DX10, ParameterNames)
{
    const std::vector<std::string> names = {"attack",   "decay",    "release",  "coarse",  "fine",    "mod init",
                                            "mod dec",  "mod sus",  "mod rel",  "mod vel", "vibrato", "octave",
                                            "finetune", "waveform", "mod thru", "lfo rate"};
    for (int i = 0; i < DX10::kNumParameters; ++i)
        EXPECT_EQ(DX10::GetParameterName(i), names[(size_t)i]);
    // An index past the last parameter gets the last name, so a caller always has a string to
    // show.
    EXPECT_STREQ(DX10::GetParameterName(16), "lfo rate");
    EXPECT_STREQ(DX10::GetParameterName(200), "lfo rate");
}

TEST(DX10, FactoryProgramsAreTheTable)
{
    struct Case
    {
        int program;
        const char* name;
        int parameter;
        float value;
    };
    const Case cases[] = {
        {0, "E.Piano Pad", 9, 0.974f}, {1, "Bright E.Piano", 3, 0.842f}, {4, "Chiff Organ", 1, 0.99f},
        {7, "Harp", 11, 0.618f},       {9, "FM Trumpet", 13, 0.711f},    {13, "Violin", 0, 0.697f},
        {15, "E.Bass", 14, 0.822f},    {18, "Upright Bass 1", 6, 0.54f}, {21, "Scratch", 13, 0.816f},
        {21, "Scratch", 5, 0.58f},     {3, "Soft Chimes", 15, 0.493f},   {5, "Tinkle", 11, 0.8f},
    };
    DX10 synth;
    for (const Case& c : cases)
    {
        char name[DX10::kNameLength];
        ASSERT_TRUE(synth.GetProgramNameIndexed(0, c.program, name));
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(synth.programs[c.program].params[c.parameter], c.value) << c.program << "/" << c.parameter;
    }
    // A refused index, above or below the table, must leave the caller's buffer as it was.
    char name[DX10::kNameLength] = "unchanged";
    EXPECT_FALSE(synth.GetProgramNameIndexed(0, 22, name));
    EXPECT_FALSE(synth.GetProgramNameIndexed(0, -1, name));
    EXPECT_STREQ(name, "unchanged");
}

TEST(DX10, CopyProgramAndCapabilities)
{
    DX10 synth;
    // The source is whichever program is current; the argument names the destination. Name and
    // parameters both have to arrive.
    synth.currentProgram = 21;
    EXPECT_TRUE(synth.CopyProgram(2));
    EXPECT_STREQ(synth.programs[2].name, "Scratch");
    EXPECT_EQ(std::memcmp(synth.programs[2].params, synth.programs[21].params, sizeof(synth.programs[2].params)), 0);
    EXPECT_FALSE(synth.CopyProgram(22));
    // By the VST convention 1 means that the feature is supported and -1 that it is not.
    EXPECT_EQ(synth.CanDo("receiveVstEvents"), 1);
    EXPECT_EQ(synth.CanDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(synth.CanDo("sendVstEvents"), -1);
    EXPECT_EQ(synth.GetVendorVersion(), 1);
}

TEST(DX10, ProcessAllocatesNothing)
{
    DX10 synth;
    juce::MidiBuffer notes;
    for (int i = 0; i < 8; ++i)
        notes.addEvent(Msg::noteOn(1, 48 + 3 * i, (juce::uint8)100), i);
    // These events fall between the notes, so bend, wheel and program changes are handled with
    // voices already sounding.
    notes.addEvent(Msg::pitchWheel(1, 9000), 3);
    notes.addEvent(Msg::controllerEvent(1, 1, 64), 4);
    notes.addEvent(Msg::programChange(1, 3), 5);
    const juce::MidiBuffer none;
    std::vector<float> left(128), right(128);
    float* outputs[2] = {left.data(), right.data()};

    // Counting starts only after the buffers and events above are built, because their own
    // allocations are not the engine's.
    tonvik::test::ScopedAllocationCount count;
    synth.Process(nullptr, outputs, 128, notes);
    for (int i = 0; i < 50; ++i)
        synth.Process(nullptr, outputs, 128, none);
    EXPECT_EQ(count.Allocations(), 0);
    // Eight voices still sounding at the end show that the blocks measured did the full work and
    // were not idle.
    EXPECT_EQ(synth.activeVoices, 8);
}
