// The vibrato: the defaults measured in real time at 44.1 and 48 kHz, no
// onset starting at phase 0, amount 0, per-voice values through a strike
// modulator, an envelope on the voice's real time, the ninth note and the
// re-struck semitone, nothing added before the sample rate is known, the
// display voice and the swinging amount knob, and no allocation per frame.
#include "MidiModuleTestSupport.h"
#include "SwingMeasure.h"

#include "core/ByteBuffer.h"
#include "core/Texture.h"
#include "framework/PortType.h"
#include "modules/midi/VibratoModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using miditest::Ids;
using miditest::InputStream;
using miditest::Pitches;

namespace
{
// Feeds the vibrato module one frame at a time and compares the output pitch with the struck one.
// The expected values rest on one timing rule: the frame of the strike carries no vibrato and the
// next one is at time zero, so with onset 0 frame f is offset by amount x sin(2 pi x 3.5 x (f - 1)
// x frame length). The fixture pairs a prepared module with a stream of matching frame length. For
// drawing, ObserveFrame has to come between ProcessNoteFrame and PaintBody, because the knob is
// checked against the voice it stored.
constexpr double kTwoPi = 6.283185307179586;

class Vibrato : public miditest::ModuleTest<VibratoModule>
{
protected:
    // A module prepared for the rate, and an input stream of 128-frame blocks.
    std::unique_ptr<VibratoModule> Prepared(int rate, InputStream& s)
    {
        auto m = std::make_unique<VibratoModule>(api, LoadData{});
        m->Prepare(false, rate, 128);
        // The caller's stream is changed as well: 128 samples last 2.902 ms at 44.1 kHz and 2.667
        // ms at 48 kHz, and the expected times are computed from that length.
        s.frame.durationInMs = float(128.0 * 1000.0 / rate);
        apis.parent.Publish();
        return m;
    }
};

TEST_F(Vibrato, DefaultsSwingHalfASemitoneAt3Point5HzFromHalfASecondAfterTheOnset)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        InputStream s;
        auto m = Prepared(rate, s);
        // All three settings default to 0.5, but the swing measured below shows what each stands
        // for: half a second of rest, 3.5 Hz and half a semitone.
        EXPECT_FLOAT_EQ(float(m->modulations[VibratoModule::kOnset].Value()), 0.5f);
        EXPECT_FLOAT_EQ(float(m->modulations[VibratoModule::kSpeed].Value()), 0.5f);
        EXPECT_FLOAT_EQ(float(m->modulations[VibratoModule::kAmount].Value()), 0.5f);
        s.Strike(1, 57.0f);
        std::vector<double> seconds, offsets;
        const int frames = int(2.5 * rate / 128);
        for (int f = 0; f < frames; ++f)
        {
            if (f > 0)
                s.Next();
            const OndrelFrame& out = *m->ProcessNoteFrame(&s.frame);
            // Stops the test before voices[0] is read from a list that holds anything but voice 1.
            ASSERT_EQ(Ids(out), std::vector<int32_t>{1});
            seconds.push_back(f * 128.0 / rate);
            offsets.push_back(double(out.notes.voices[0].pitch.Newest()) - 57.0);
        }
        const double frame = 128.0 / rate;
        const miditest::Swing swing = miditest::MeasureSwing(seconds, offsets, 0.0, 1.0e-5);
        EXPECT_GE(swing.start, 0.5);
        // The start is only seen at frame steps, so up to three frames of delay are accepted,
        // about 8.7 ms at 44.1 kHz.
        EXPECT_LE(swing.start, 0.5 + 3.0 * frame);
        // Roughly 2 s remain after the onset, which is seven cycles at 3.5 Hz.
        EXPECT_GE(swing.crossings, 6);
        EXPECT_NEAR(swing.hz, 3.5, 0.01);
        // A frame advances the phase by about 0.064 rad at most, so the sample nearest a peak
        // falls short by no more than 0.0003, well inside the tolerance.
        EXPECT_NEAR(swing.highest, 0.5, 0.002);
        EXPECT_NEAR(swing.lowest, -0.5, 0.002);
    }
}

TEST_F(Vibrato, WithoutOnsetTheFirstFollowedFrameIsAtPhaseZero)
{
    InputStream s;
    auto m = Prepared(48000, s);
    Set(*m, VibratoModule::kOnset, 0.0);
    s.Strike(4, 62.25f);
    // The reference is taken once and read again after later calls, so the test relies on
    // ProcessNoteFrame returning the same output frame each time.
    const OndrelFrame& out = *m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(out.notes.voices[0].pitch.Newest(), 62.25f); // the start frame carries no vibrato
    s.Next();
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(out.notes.voices[0].pitch.Newest(), 62.25f);
    s.Next();
    m->ProcessNoteFrame(&s.frame);
    const double frameMs = 128.0 / 48.0;
    // One frame after phase zero the angle is 2 pi x 3.5 x 0.002667 = 0.0586 rad, which gives an
    // offset of about 0.0293 semitones.
    EXPECT_NEAR(out.notes.voices[0].pitch.Newest() - 62.25, 0.5 * std::sin(kTwoPi * 3.5 * frameMs / 1000.0), 1.0e-5);
}

TEST_F(Vibrato, AmountZeroLeavesPitchesEqual)
{
    InputStream s;
    auto m = Prepared(44100, s);
    Set(*m, VibratoModule::kAmount, 0.0);
    Set(*m, VibratoModule::kOnset, 0.0);
    s.Strike(1, 50.0f);
    s.Strike(2, 55.1f);
    for (int f = 0; f < 400; ++f)
    {
        if (f > 0)
            s.Next();
        // Bending voice 1 makes the comparison cover a moving pitch as well as the steady one of
        // voice 2. The match must be exact, not just close.
        s.Bend(1, 50.0f + 0.3f * std::sin(0.1f * float(f)));
        const OndrelFrame& out = *m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(Pitches(out), Pitches(s.frame)) << f;
    }
}

// Each voice has its own amount: a strike modulator gives the loud note the
// full semitone and the half-strength note half of it.
TEST_F(Vibrato, ParametersAreEvaluatedPerVoice)
{
    InputStream s;
    auto m = Prepared(48000, s);
    // Strike 127 gives an amount of 1 and strike 63.5 an amount of 0.5, so both voices share a
    // phase but differ in depth.
    m->modulations[VibratoModule::kAmount] = ParameterRecord(1);
    Set(*m, VibratoModule::kOnset, 0.0);
    s.Strike(1, 48.0f, 127.0f);
    s.Strike(2, 60.0f, 63.5f);
    const OndrelFrame* out = nullptr;
    for (int f = 0; f < 20; ++f)
    {
        if (f > 0)
            s.Next();
        out = m->ProcessNoteFrame(&s.frame);
    }
    // The last frame is f = 19, 18 frames or 48 ms past phase zero: sin(1.056) is about 0.870, so
    // the voices are off by 0.870 and 0.435.
    const double expected = std::sin(kTwoPi * 3.5 * 18.0 * (128.0 / 48.0) / 1000.0);
    EXPECT_NEAR(out->notes.FindVoice(1)->pitch.Newest() - 48.0, expected, 1.0e-4);
    EXPECT_NEAR(out->notes.FindVoice(2)->pitch.Newest() - 60.0, 0.5 * expected, 1.0e-4);
}

// The voice's modulators run on its real time: an envelope rising from 0 to
// 1 over the first second gives the amount (f - 1) x 128 / 44100 in frame f.
TEST_F(Vibrato, ModulatorsFollowTheVoicesRealTime)
{
    InputStream s;
    auto m = Prepared(44100, s);
    // The points after the first all stay at 1, so the amount is a straight ramp for the first
    // second.
    ParameterRecord rise(20);
    rise.x1 = 0.0f;
    rise.t1 = 1.0f;
    rise.x2 = 1.0f;
    rise.t2 = 2.0f;
    rise.x3 = 1.0f;
    rise.t3 = 3.0f;
    rise.x4 = 1.0f;
    m->modulations[VibratoModule::kAmount] = rise;
    Set(*m, VibratoModule::kOnset, 0.0);
    s.Strike(1, 69.0f);
    const double frameMs = 128.0 * 1000.0 / 44100.0;
    // The last frame, f = 299, lies 298 x 128 / 44100 = 0.865 s along, so the loop ends while the
    // envelope is still rising.
    for (int f = 0; f < 300; ++f)
    {
        if (f > 0)
            s.Next();
        const double offset = m->ProcessNoteFrame(&s.frame)->notes.voices[0].pitch.Newest() - 69.0;
        // The formula does not hold for the strike frame: at f = 0 it gives about 0.000185, more
        // than the tolerance, while that frame carries no vibrato.
        if (f == 0)
            continue;
        const double amount = (f - 1) * 128.0 / 44100.0;
        ASSERT_NEAR(offset, amount * std::sin(kTwoPi * 3.5 * (f - 1) * frameMs / 1000.0), 1.0e-4) << f;
    }
}

TEST_F(Vibrato, ANinthNoteIsDroppedAndAReStruckSemitoneReplacesItsVoice)
{
    InputStream s;
    auto m = Prepared(48000, s);
    // Pitches run from 40 to 64 in steps of three semitones, so no two strikes share a semitone
    // and only the limit of eight can drop one.
    for (int k = 0; k < 9; ++k)
        s.Strike(k + 1, 40.0f + 3.0f * float(k), 80.0f);
    const OndrelFrame& out = *m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(out), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int i = 0; i < out.notes.count; ++i)
        EXPECT_EQ(out.notes.voices[i].flag, 0);

    s.Next();
    s.Strike(20, 80.0f); // a new pitch finds 8 sounding: dropped
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(out), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Note 40 struck again while the tracker still holds its old voice.
    s.Next();
    // 40.2 falls on the semitone of voice 1, so the strike takes that voice's place instead of
    // being dropped like the one at 80.
    s.Strike(21, 40.2f);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(out), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 21}));
    // The replacement already has age 1 in the frame that brings it in. Its pitch is still the
    // struck one because the default onset of half a second has not passed.
    EXPECT_EQ(out.notes.FindVoice(21)->age, 1);
    EXPECT_FLOAT_EQ(out.notes.FindVoice(21)->pitch.Newest(), 40.2f);
}

// Without a sample rate or a frame length the vibrato adds nothing.
TEST_F(Vibrato, NothingIsAddedBeforePrepareOrForFramesWithoutLength)
{
    struct Case
    {
        int rate;
        float frameMs;
    };
    // Each case lacks one of the two: the first skips Prepare but has a frame length, the second
    // is prepared but its frames last 0 ms.
    for (const Case c : {Case{0, 128.0f / 48.0f}, Case{48000, 0.0f}})
    {
        SCOPED_TRACE(c.rate);
        VibratoModule m(api, LoadData{});
        if (c.rate > 0)
            m.Prepare(false, c.rate, 128);
        // With the onset at 0 an offset would show from the third frame on, so 100 unchanged
        // frames are not just the wait before the vibrato.
        Set(m, VibratoModule::kOnset, 0.0);
        InputStream s;
        s.frame.durationInMs = c.frameMs;
        s.Strike(1, 45.5f);
        for (int f = 0; f < 100; ++f)
        {
            if (f > 0)
                s.Next();
            ASSERT_EQ(m.ProcessNoteFrame(&s.frame)->notes.voices[0].pitch.Newest(), 45.5f) << f;
        }
    }
}

TEST_F(Vibrato, TheAmountKnobSwingsWithTheLoudestVoice)
{
    InputStream s;
    auto m = Prepared(48000, s);
    Set(*m, VibratoModule::kOnset, 0.0);
    s.Strike(1, 52.0f, 40.0f);
    s.Strike(2, 64.0f, 90.0f);
    const Sprite panel(200, 400);
    // The extremes start at the opposite ends of the knob's range, so the first frame replaces
    // both. 200 frames last 533 ms, nearly two cycles, enough to reach both peaks.
    float lowest = 1.0f, highest = 0.0f;
    for (int f = 0; f < 200; ++f)
    {
        if (f > 0)
            s.Next();
        s.Level(1, 30.0f);
        s.Level(2, 70.0f);
        m->ObserveFrame(m->ProcessNoteFrame(&s.frame));
        EXPECT_EQ(m->displayVoice.id, 2);
        // Sprites of the previous frame would otherwise be searched too and could supply an old
        // meter.
        api.ClearSprites();
        MouseState mouse;
        m->PaintBody(panel, mouse, nullptr);
        // A parameter whose sprite is not found keeps -1, which none of the expected values can
        // equal.
        float meters[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        for (const Sprite& sprite : api.GetSprites())
            for (int i = VibratoModule::kOnset; i <= VibratoModule::kAmount; ++i)
                if (sprite.texture == m->parameterTextures[i])
                    meters[i] = sprite.meter;
        EXPECT_FLOAT_EQ(meters[VibratoModule::kOnset], 0.0f);
        EXPECT_FLOAT_EQ(meters[VibratoModule::kSpeed], 0.5f);
        // Recomputed from the voice and frame length the module stored, so the meter has to follow
        // the same voice at the same moment.
        const float offset = VibratoOffset(m->modulations, m->displayVoice, 4.0f, m->displayFrameMs, 48000.0);
        EXPECT_FLOAT_EQ(meters[VibratoModule::kAmount], 0.5f + 0.5f * offset);
        lowest = std::min(lowest, meters[VibratoModule::kAmount]);
        highest = std::max(highest, meters[VibratoModule::kAmount]);
    }
    // The offset runs from -0.5 to 0.5, so 0.5 + 0.5 x offset runs from 0.25 to 0.75.
    EXPECT_NEAR(lowest, 0.25f, 0.01f);
    EXPECT_NEAR(highest, 0.75f, 0.01f);

    // The set folds repeats, so it does not matter how often a parameter was reported over the 200
    // paints.
    std::set<int> ends;
    for (const auto& c : api.GetConnections())
        ends.insert(c.parameter);
    EXPECT_EQ(ends, (std::set<int>{1, 2, 3}));
}

TEST_F(Vibrato, OtherParametersDrawNothingAndNothingIsSaved)
{
    InputStream s;
    auto m = Prepared(48000, s);
    Texture* other = m->parameterTextures[4];
    // Emptied first, so that whatever the texture held before cannot be taken for something
    // DrawParameter drew.
    other->Clear();
    m->DrawParameter(4, other, false);
    EXPECT_TRUE(other->IsEmpty());
    EXPECT_EQ(m->GetPanelStyle().width, 1.5f);
    ByteBuffer saved;
    EXPECT_FALSE(m->SaveState(saved, nullptr));
}

TEST_F(Vibrato, SixteenVoicesWithReStrikesAllocateNothing)
{
    miditest::BusyStream s;
    auto m = Prepared(48000, s);
    Set(*m, VibratoModule::kOnset, 0.1);
    // Counting starts after the module is built and set, so only the frame loop is measured. That
    // includes s.Advance, so the stream must not allocate either.
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 300; ++n)
    {
        m->ObserveFrame(m->ProcessNoteFrame(&s.frame));
        s.Advance();
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
