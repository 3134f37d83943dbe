/*
 * Plays MIDI into JX10 engines and checks the voices, controllers and samples that result, mostly
 * through the engine's own fields. Parameters are set before the notes they should affect; notes
 * then go in as MIDI through Render, or through NoteOn where the state must be seen before a
 * sample is rendered. Tests that compare two engines rely on both starting equal and getting the
 * same blocks. The last two count heap allocations inside Process.
 */
#include "instruments/synths/JX10.h"
#include "support/AllocationCounter.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
std::vector<double> StateOf(const JX10& e)
{
    // A float converts to double without loss, so comparing two of these vectors is an exact
    // comparison. A field added to JX10 must be added here as well, or the tests will miss changes
    // to it.
    std::vector<double> s;
    for (const auto& v : e.voices)
        for (double x :
             {v.period, v.p,     v.pmax, v.dp,     v.sin0,        v.sin1,         v.sinx,          v.dc,   v.detune,
              v.p2,     v.pmax2, v.dp2,  v.sin02,  v.sin12,       v.sinx2,        v.dc2,           v.fc,   v.ff,
              v.f0,     v.f1,    v.f2,   v.saw,    v.env,         v.envd,         v.envl,          v.fenv, v.fenvd,
              v.fenvl,  v.lev,   v.lev2, v.target, (float)v.note, v.velocityGain, (float)v.channel})
            s.push_back(x);
    for (float b : e.channelBend)
        s.push_back(b);
    // Of pending only the length is recorded, not the events in it.
    for (double x : {(double)e.currentProgram,
                     (double)e.sampleRate,
                     (double)e.pending.size(),
                     (double)e.activeVoices,
                     (double)e.semi,
                     (double)e.cent,
                     (double)e.tune,
                     (double)e.detune,
                     (double)e.filtf,
                     (double)e.fz,
                     (double)e.filtq,
                     (double)e.filtlfo,
                     (double)e.filtenv,
                     (double)e.filtvel,
                     (double)e.filtWheel,
                     (double)e.oscmix,
                     (double)e.noisemix,
                     (double)e.att,
                     (double)e.dec,
                     (double)e.sus,
                     (double)e.rel,
                     (double)e.fatt,
                     (double)e.fdec,
                     (double)e.fsus,
                     (double)e.frel,
                     (double)e.lfoPhase,
                     (double)e.lfoStep,
                     (double)e.modWheel,
                     (double)e.pressure,
                     (double)e.resonanceWheel,
                     (double)e.volume,
                     (double)e.voltrim,
                     (double)e.vibrato,
                     (double)e.pwmdep,
                     (double)e.lfoHz,
                     (double)e.glide,
                     (double)e.glidedisp,
                     (double)e.lfoCountdown,
                     (double)e.lastNote,
                     (double)e.noVelocityTracking,
                     (double)e.mode,
                     (double)e.noiseSeed})
        s.push_back(x);
    for (float p : e.programs[e.currentProgram].params)
        s.push_back(p);
    return s;
}

// Parameter 3 spreads the modes 0 to 7 over 0 to 1, so mode 4 is set as 4/7. The ASSERT leaves
// only this helper; the calling test goes on after a failure.
void SetMode(JX10& e, int mode)
{
    SetParameter(e, 3, (float)mode / 7.0f);
    ASSERT_EQ(e.mode, mode);
}

// Finds the first voice holding note. A released voice has note 0 and is no longer found. Callers
// index voices with the result, so the note must still be held there.
int VoiceOf(const JX10& e, int note)
{
    for (int i = 0; i < JX10::kNumVoices; ++i)
        if (e.voices[i].note == note)
            return i;
    return -1;
}
} // namespace

TEST(JX10, EmptyBlockWithNoVoiceSoundingGivesExactZerosAndChangesNothing)
{
    for (bool afterANote : {false, true})
    {
        SCOPED_TRACE(afterANote ? "after a note was silenced" : "fresh engine");
        JX10 synth;
        synth.SetSampleRate(48000.0f);
        if (afterANote)
        {
            Render(synth, 1000, Midi({Msg::noteOn(1, 60, (juce::uint8)100)}));
            Render(synth, 100, Midi({Msg::allNotesOff(1)}));
            ASSERT_EQ(synth.activeVoices, 0);
            // The LFO has moved away from zero, so an empty block that reset or advanced it would
            // show in the comparison below.
            ASSERT_NE(synth.lfoPhase, 0.0f);
        }
        const auto before = StateOf(synth);
        // Render fills its buffers with 1.0 beforehand, so zeros prove that Process wrote each
        // sample. The 1000 frames run as seven blocks of 128 and one of 104.
        EXPECT_EQ(FirstNonZero(Render(synth, 1000)), -1);
        EXPECT_EQ(StateOf(synth), before);
    }
}

TEST(JX10, NoteOffAndVelocityZeroReleaseTheVoice)
{
    // MIDI allows a note-on with velocity 0 as a note-off, so both messages must leave the voice
    // in the same state.
    for (const auto& off : {Msg::noteOff(2, 64), Msg::noteOn(2, 64, (juce::uint8)0)})
    {
        SCOPED_TRACE(off.getDescription().toStdString());
        JX10 synth;
        Render(synth, 256, Midi({Msg::noteOn(2, 64, (juce::uint8)90)}));
        ASSERT_EQ(synth.voices[0].note, 64);
        ASSERT_EQ(synth.voices[0].channel, 2);
        // One frame is enough to handle the event at position 0 and leaves little time for the
        // envelopes to move on.
        Render(synth, 1, Midi({off}));
        // A released voice gives up its note at once but goes on fading: both envelopes now head
        // for 0 at their release rates.
        EXPECT_EQ(synth.voices[0].note, 0);
        EXPECT_EQ(synth.voices[0].envl, 0.0f);
        EXPECT_EQ(synth.voices[0].envd, synth.rel);
        EXPECT_EQ(synth.voices[0].fenvl, 0.0f);
        EXPECT_EQ(synth.voices[0].fenvd, synth.frel);
    }
}

TEST(JX10, AllNotesOffSilencesAtOnce)
{
    JX10 synth;
    Render(synth, 512, Midi({Msg::noteOn(1, 60, (juce::uint8)100), Msg::noteOn(5, 67, (juce::uint8)100)}));
    ASSERT_EQ(synth.activeVoices, 2);
    // The message names channel 1, yet the note on channel 5 must stop too. Silence is required
    // from the first sample, so there is no release tail.
    const auto out = Render(synth, 128, Midi({Msg::allNotesOff(1)}));
    for (float x : out.left)
        ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(synth.activeVoices, 0);
    for (const auto& v : synth.voices)
        EXPECT_EQ(v.note, 0);
}

TEST(JX10, SustainPedalDoesNothing)
{
    JX10 pedal, plain;
    const auto a = Render(pedal, 2048, Midi({Msg::controllerEvent(1, 64, 127), Msg::noteOn(1, 60, (juce::uint8)100)}));
    const auto b = Render(plain, 2048, Midi({Msg::noteOn(1, 60, (juce::uint8)100)}));
    // Were the pedal obeyed, the note would be held here and differ from the released one in the
    // plain engine. Samples and state are compared exactly, which works because both engines run
    // the same number of blocks.
    const auto c = Render(pedal, 2048, Midi({Msg::noteOff(1, 60)}));
    const auto d = Render(plain, 2048, Midi({Msg::noteOff(1, 60)}));
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(c.left, d.left);
    EXPECT_EQ(StateOf(pedal), StateOf(plain));
}

TEST(JX10, WithoutVelocityTrackingOnlyTheOutputGainFollowsVelocity)
{
    JX10 soft, loud;
    for (JX10* e : {&soft, &loud})
    {
        SetParameter(*e, 10, 0.04f); // "vcf vel" below 0.05
        ASSERT_EQ(e->noVelocityTracking, 1);
    }
    const auto a = Render(soft, 4096, Midi({Msg::noteOn(1, 57, (juce::uint8)10)}));
    const auto b = Render(loud, 4096, Midi({Msg::noteOn(1, 57, (juce::uint8)120)}));
    EXPECT_EQ(soft.voices[0].fc, loud.voices[0].fc);
    EXPECT_EQ(soft.voices[0].lev, loud.voices[0].lev);
    EXPECT_EQ(soft.voices[0].velocityGain, 10.0f / 127.0f);
    EXPECT_EQ(loud.voices[0].velocityGain, 120.0f / 127.0f);
    // A silent output would satisfy the scaled comparison below, so the loud note must have a peak
    // above zero. The peak also scales the tolerance for rounding.
    float peak = 0.0f;
    for (float x : b.left)
        peak = std::max(peak, std::abs(x));
    ASSERT_GT(peak, 0.0f);
    // With the tracking off, the two outputs differ only by velocityGain: (120/127) / (10/127) =
    // 12.
    for (size_t i = 0; i < a.left.size(); ++i)
        ASSERT_NEAR(b.left[i], a.left[i] * 12.0f, 1e-5f * peak) << i;

    // With tracking the cutoff and the level follow the velocity too.
    JX10 tracked;
    SetParameter(tracked, 10, 0.9f);
    // Both notes go to one engine, and the order in the list decides the voices: the soft one
    // takes voice 0, the loud one voice 1.
    Render(tracked, 1, Midi({Msg::noteOn(1, 57, (juce::uint8)10), Msg::noteOn(1, 57 + 12, (juce::uint8)120)}));
    EXPECT_NE(tracked.voices[0].lev, tracked.voices[1].lev);
}

TEST(JX10, PitchWheelValuesSpanEightSemitones)
{
    struct Case
    {
        int wheel;
        double semitones;
    };
    // The wheel has 14 bits with its centre at 8192, so the bend is (wheel - 8192) / 8192 * 8
    // semitones. 12288 gives 4; the top value 16383 falls just short of 8.
    for (const Case c : {Case{0, -8.0}, Case{8192, 0.0}, Case{16383, 8.0 * 8191.0 / 8192.0}, Case{12288, 4.0}})
    {
        JX10 synth;
        Render(synth, 1, Midi({Msg::pitchWheel(3, c.wheel)}));
        // channelBend is a period factor: below 1 raises the pitch.
        EXPECT_NEAR(-12.0 * std::log2(synth.channelBend[3]), c.semitones, 1e-4) << c.wheel;
        // channelBend is indexed by the MIDI channel itself, 1 to 16, and a factor of exactly 1
        // means no bend.
        for (int channel = 1; channel <= 16; ++channel)
        {
            if (channel != 3)
            {
                EXPECT_EQ(synth.channelBend[channel], 1.0f);
            }
        }
    }
}

TEST(JX10, WheelOnChannelThreeBendsOnlyItsVoicesAndTheirCutoff)
{
    // Returns ff of the channel-3 voice, ff of the channel-4 voice and the bend of channel 3. The
    // wheel follows the notes at the same position, so it has to reach voices that have already
    // started.
    auto play = [](int wheelChannel) {
        JX10 synth;
        SetParameter(synth, 21, 0.0f); // no noise
        juce::MidiBuffer midi;
        midi.addEvent(Msg::noteOn(3, 60, (juce::uint8)100), 0);
        midi.addEvent(Msg::noteOn(4, 72, (juce::uint8)100), 0);
        if (wheelChannel > 0)
            midi.addEvent(Msg::pitchWheel(wheelChannel, 0), 0);
        Render(synth, 1000, midi);
        return std::vector<float>{synth.voices[0].ff, synth.voices[1].ff, synth.channelBend[3]};
    };
    const auto plain = play(0);
    const auto three = play(3);
    const auto four = play(4);
    // A wheel at 0 gives a period factor of 2^(8/12), about 1.587. Dividing by it lowers ff to
    // about 0.63 of its plain value, in step with the pitch.
    EXPECT_NEAR(three[0], plain[0] / three[2], 1e-6f * plain[0]);
    EXPECT_EQ(three[1], plain[1]);
    EXPECT_EQ(four[0], plain[0]);
    EXPECT_NE(four[1], plain[1]);

    // The pitch of a channel-3 note falls by 8 semitones, a channel-4 wheel leaves it alone.
    auto note = [](int wheelChannel) {
        JX10 synth;
        SetParameter(synth, 21, 0.0f);
        SetParameter(synth, 0, 0.0f); // oscillator 1 alone
        juce::MidiBuffer midi;
        if (wheelChannel > 0)
            midi.addEvent(Msg::pitchWheel(wheelChannel, 0), 0);
        midi.addEvent(Msg::noteOn(3, 69, (juce::uint8)100), 0);
        // 65536 frames fill the whole window of PeakFrequency at its default order of 16.
        return Render(synth, 1 << 16, midi).left;
    };
    const auto base = note(0);
    EXPECT_EQ(note(4), base);
    // The sample rate cancels in the ratio of the two peaks, so only the interval between them is
    // tested.
    EXPECT_NEAR(Semitones(PeakFrequency(note(3), 44100.0), PeakFrequency(base, 44100.0)), -8.0, 0.1);
}

TEST(JX10, MonoModeReturnsToTheHeldNoteWithoutANewAttack)
{
    JX10 synth;
    SetMode(synth, 4);
    Render(synth, 512, Midi({Msg::noteOn(1, 60, (juce::uint8)100)}));
    // The period of note 60 is kept to show later that the voice returns to exactly this pitch.
    const float period60 = synth.voices[0].target;
    ASSERT_LT(synth.voices[0].envl, 2.0f); // the attack is over
    const float level = synth.voices[0].envl;

    const float decay = synth.voices[0].envd;
    // NoteOn is called directly so that the fields can be compared before any rendering moves
    // them.
    synth.NoteOn(1, 64, 100);
    EXPECT_EQ(synth.voices[0].note, 64);
    // In this mode voice 0 does the sounding, while voice 1 only remembers the note still held
    // beneath it.
    EXPECT_EQ(synth.voices[1].note, 60);
    EXPECT_EQ(synth.voices[0].envl, level);
    EXPECT_EQ(synth.voices[0].envd, decay);
    Render(synth, 256);
    // The remembered note must stay silent. The sounding voice is now 4 semitones higher, so the
    // period has shrunk by 2^(4/12), about 1.26.
    EXPECT_EQ(synth.voices[1].env, 0.0f);
    EXPECT_NEAR(period60 / synth.voices[0].period, std::pow(2.0, 4.0 / 12.0), 1e-4);

    const float envBefore = synth.voices[0].env;
    // Velocity 0 releases note 64. Since 60 is still held, voice 0 takes it back from voice 1 and
    // jumps to its period, with the envelope left where it was.
    synth.NoteOn(1, 64, 0);
    EXPECT_EQ(synth.voices[0].note, 60);
    EXPECT_EQ(synth.voices[1].note, 0);
    EXPECT_EQ(synth.voices[0].target, period60);
    EXPECT_EQ(synth.voices[0].period, period60);
    EXPECT_EQ(synth.voices[0].envl, level);
    EXPECT_EQ(synth.voices[0].envd, decay);
    EXPECT_EQ(synth.voices[0].env, envBefore);

    // No held note is left now, so this note-off starts a real release.
    Render(synth, 1, Midi({Msg::noteOff(1, 60)}));
    EXPECT_EQ(synth.voices[0].note, 0);
    EXPECT_EQ(synth.voices[0].envl, 0.0f);
    EXPECT_EQ(synth.voices[0].envd, synth.rel);
}

TEST(JX10, LegatoAndGlideModesChooseWhenANoteGlides)
{
    struct Case
    {
        int mode;
        bool glidesAlone;  // from a released note
        bool glidesOnHeld; // while another note is held
    };
    // Modes 0, 2 and 3 are those shown as POLY, P-LEGATO and P-GLIDE.
    const Case cases[] = {{0, false, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        JX10 synth;
        SetMode(synth, c.mode);
        SetParameter(synth, 4, 0.5f); // glide rate
        SetParameter(synth, 5, 0.5f); // no glide bend
        ASSERT_EQ(synth.glidedisp, 0.0f);
        Render(synth, 256, Midi({Msg::noteOn(1, 60, (juce::uint8)100)}));
        // Note 60 is released before 64 starts, so that only the mode that glides from released
        // notes may glide here.
        Render(synth, 256, Midi({Msg::noteOff(1, 60)}));

        Render(synth, 1, Midi({Msg::noteOn(1, 64, (juce::uint8)100)}));
        const JX10::Voice& alone = synth.voices[VoiceOf(synth, 64)];
        // One sample of rendering: the first is a control step (glide moves once or twice).
        if (c.glidesAlone)
        {
            // A glide from 60 to 64 starts at about 1.26 times the target period, and one or two
            // steps must leave it above 1.1 times.
            EXPECT_GT(alone.period, alone.target * 1.1f);
        }
        else
        {
            EXPECT_EQ(alone.period, alone.target);
        }

        // A second engine is driven through NoteOn alone, which shows the exact starting period
        // before a glide step changes it.
        JX10 fresh;
        SetMode(fresh, c.mode);
        SetParameter(fresh, 4, 0.5f);
        SetParameter(fresh, 5, 0.5f);
        fresh.NoteOn(1, 60, 100);
        fresh.NoteOn(1, 60, 0);
        fresh.NoteOn(1, 64, 100);
        const JX10::Voice& started = fresh.voices[VoiceOf(fresh, 64)];
        // The start lies 64 - 60 = 4 semitones below the target, a factor of 1.0595^4, about 1.26,
        // and a period is never expected under 3 samples.
        const float aloneStart = std::max(3.0f, (float)(started.target * std::pow(1.059463094359, 4.0)));
        EXPECT_EQ(started.period, c.glidesAlone ? aloneStart : started.target);
        fresh.NoteOn(1, 67, 100);
        const JX10::Voice& onHeld = fresh.voices[VoiceOf(fresh, 67)];
        // The glide starts from the latest note, 64, and not from 60: 67 - 64 = 3 semitones, a
        // factor of about 1.189.
        const float glideStart = std::max(3.0f, (float)(onHeld.target * std::pow(1.059463094359, 3.0)));
        EXPECT_EQ(onHeld.period, c.glidesOnHeld ? glideStart : onHeld.target);
    }
}

TEST(JX10, ReleaseBelowOnePercentIsExactlyATenth)
{
    JX10 synth;
    SetParameter(synth, 18, 0.009f);
    EXPECT_EQ(synth.rel, 0.1f);
    SetParameter(synth, 18, 0.0f);
    EXPECT_EQ(synth.rel, 0.1f);
    // At exactly 0.01 the computed rate applies again, so the fixed value belongs only to settings
    // below it.
    SetParameter(synth, 18, 0.01f);
    EXPECT_NE(synth.rel, 0.1f);
    EXPECT_GT(synth.rel, 0.0f);
}

TEST(JX10, VeryHighNotesDropByOctavesUntilBothPeriodsAreThreeSamples)
{
    for (float oscTune : {0.26f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(oscTune);
        JX10 synth;
        SetParameter(synth, 1, oscTune);
        synth.NoteOn(1, 127, 100);
        const JX10::Voice& v = synth.voices[0];
        // The period of note 127 before any octave drop; the exponent is ln(2) / 12 per semitone.
        const double raw = synth.tune * std::exp(-0.05776226505 * 127.0);
        // Makes sure that the case needs a drop at all: the shorter of the two oscillator periods
        // is under 3 samples.
        ASSERT_LT(std::min(raw, raw * synth.detune), 3.0);
        EXPECT_GE(v.target, 3.0f);
        EXPECT_GE(v.target * synth.detune, 3.0f);
        // One octave less must leave one of the periods too short, so the note drops no further
        // than needed. With detune 1, a raw period of 1.2 would go to 2.4 and stop at 4.8.
        const float half = v.target / 2.0f;
        EXPECT_TRUE(half < 3.0f || half * synth.detune < 3.0f);
        // The ratio to the raw period must be a power of two, so that the note keeps its name and
        // only changes octave.
        const double octaves = std::log2(v.target / raw);
        EXPECT_NEAR(octaves, std::round(octaves), 1e-4);
        EXPECT_GE(std::round(octaves), 1.0);
    }
}

TEST(JX10, ParameterValueTexts)
{
    // Padding spaces are part of the expected text. Parameter 6 is shown times 100 with one
    // decimal, so 1e6 would read 100000000.0, and its first eight characters remain.
    const ValueText cases[] = {
        {0, 1.0f, "  50:50"},
        {0, 0.0f, " 100: 0"},
        {20, 0.25f, "PWM  50"},
        {20, 0.75f, "     50"},
        {20, 0.0f, "PWM 100"},
        {10, 0.04f, "   OFF  "},
        {10, 1.0f, "100"},
        {22, 0.0f, "-2"},
        {22, 0.5f, "0"},
        {22, 1.0f, "2"},
        {3, 0.0f, "POLY    "},
        {3, 2.0f / 7, "P-LEGATO"},
        {3, 3.0f / 7, "P-GLIDE "},
        {3, 4.0f / 7, "MONO    "},
        {3, 6.0f / 7, "M-LEGATO"},
        {3, 1.0f, "M-GLIDE "},
        {1, 0.5f, "0"},
        {1, 0.0f, "-24"},
        {2, 0.5f, "0.0"},
        {6, 0.3f, "30.0"},
        {8, 1.0f, "100.0"},
        {23, 0.5f, "0.0"},
        {5, 0.5f, "0.00"},
        {19, 4.0f / 7, "1.000"},
        {7, 0.25f, "25"},
        {17, 1.0f, "100"},
        {6, 1e6f, "10000000"}, // cut to 8
    };
    ExpectValueTexts<JX10>(cases);
}

TEST(JX10, ParameterNames)
{
    const std::vector<std::string> names = {"osc mix",  "osc tune", "osc fine", "glide",   "glide rate", "glide bend",
                                            "vcf freq", "vcf reso", "vcf env",  "vcf lfo", "vcf vel",    "vcf att",
                                            "vcf dec",  "vcf sus",  "vcf rel",  "env att", "env dec",    "env sus",
                                            "env rel",  "lfo rate", "vibrato",  "noise",   "octave",     "tuning"};
    for (int i = 0; i < JX10::kNumParameters; ++i)
        EXPECT_EQ(JX10::GetParameterName(i), names[(size_t)i]);
    // Indices past the end, however large, give the last name instead of a null pointer.
    EXPECT_STREQ(JX10::GetParameterName(24), "tuning");
    EXPECT_STREQ(JX10::GetParameterName(1000), "tuning");
}

TEST(JX10, FactoryProgramsAreTheTable)
{
    struct Case
    {
        int program;
        const char* name;
        int parameter;
        float value;
    };
    const Case cases[] = {
        {0, "Solid Backing", 19, 0.81f},  {1, "Velocity Backing", 10, 0.93f}, {5, "808 State Lead", 22, 0.68f},
        {10, "Vadodido Lite", 1, 1.0f},   {13, "303 Saw Bass", 3, 0.83f},     {22, "Soft Pick Bass", 21, 0.33f},
        {26, "Synth Strings", 15, 0.82f}, {30, "Hard Organ", 14, 1.0f},       {37, "Water Velocity", 11, 0.95f},
        {39, "Soft E.Piano", 16, 0.8f},   {42, "Helicopter", 9, 1.0f},        {43, "Arctic Wind", 21, 1.0f},
        {44, "Squelchy Frog", 20, 1.0f},  {44, "Squelchy Frog", 4, 0.77f},    {44, "Squelchy Frog", 23, 0.5f},
    };
    // One engine serves all cases because they only read the program table.
    JX10 synth;
    for (const Case& c : cases)
    {
        // Ends the test before a null name is compared as a string.
        ASSERT_NE(synth.GetProgramName(c.program), nullptr);
        EXPECT_STREQ(synth.GetProgramName(c.program), c.name);
        EXPECT_EQ(synth.programs[c.program].params[c.parameter], c.value) << c.program << "/" << c.parameter;
    }
    // Program 44 is the last valid one; the indices just outside either end give a null name.
    EXPECT_EQ(synth.GetProgramName(45), nullptr);
    EXPECT_EQ(synth.GetProgramName(-1), nullptr);
}

TEST(JX10, ProcessAllocatesNothing)
{
    JX10 synth;
    // The MIDI buffers and outputs allocate memory themselves, so they are all built before the
    // counting starts.
    juce::MidiBuffer notes;
    for (int i = 0; i < 8; ++i)
        notes.addEvent(Msg::noteOn(1 + i, 48 + 3 * i, (juce::uint8)100), i);
    notes.addEvent(Msg::pitchWheel(2, 9000), 3);
    notes.addEvent(Msg::controllerEvent(1, 1, 64), 4);
    notes.addEvent(Msg::channelPressureChange(1, 30), 5);
    juce::MidiBuffer offs;
    for (int i = 0; i < 4; ++i)
        offs.addEvent(Msg::noteOff(1 + i, 48 + 3 * i), i);
    const juce::MidiBuffer none;
    std::vector<float> left(128), right(128);
    float* outputs[2] = {left.data(), right.data()};

    // Counting covers the note starts, 50 blocks with eight sounding voices, and the release of
    // four of them.
    tonvik::test::ScopedAllocationCount count;
    synth.Process(nullptr, outputs, 128, notes);
    for (int i = 0; i < 50; ++i)
        synth.Process(nullptr, outputs, 128, none);
    EXPECT_EQ(synth.activeVoices, 8);
    synth.Process(nullptr, outputs, 128, offs);
    EXPECT_EQ(count.Allocations(), 0);
}

TEST(JX10, EventListGrowsOnlyPastItsLargestBlock)
{
    JX10 synth;
    juce::MidiBuffer many;
    // Even events start notes and odd ones carry velocity 0. The 300 events share the 128
    // positions, so many positions hold several.
    for (int i = 0; i < 300; ++i)
        many.addEvent(Msg::noteOn(1 + i % 16, 30 + i % 60, (juce::uint8)(i % 2 == 0 ? 100 : 0)), i % 128);
    std::vector<float> left(128), right(128);
    float* outputs[2] = {left.data(), right.data()};
    synth.Process(nullptr, outputs, 128, many);
    // The first block may allocate to make room for its events. Afterwards the list is empty but
    // keeps its capacity for later blocks.
    const size_t room = synth.pending.capacity();
    EXPECT_GE(room, 300u);
    EXPECT_TRUE(synth.pending.empty());

    // Counting starts only after that growth: the same 300 events must now fit without another
    // allocation, and the capacity must stay as it was.
    tonvik::test::ScopedAllocationCount count;
    for (int i = 0; i < 3; ++i)
        synth.Process(nullptr, outputs, 128, many);
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(synth.pending.capacity(), room);
}
