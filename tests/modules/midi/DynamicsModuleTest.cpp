// The dynamics module: defaults passing velocity, level and brightness
// unchanged, compression, the tone tilt by pitch, the hold after the attack,
// a re-struck semitone replacing its voice, the partial tilt, saved states,
// and no allocation per frame.
#include "MidiModuleTestSupport.h"

#include "modules/midi/DynamicsModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using miditest::Ids;
using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
using Dynamics = miditest::ModuleTest<DynamicsModule>;

// The defaults act as an identity: no compression, no hold and a tone of 0.5, which weighs low and
// high notes alike.
TEST_F(Dynamics, DefaultsPassVelocityLevelBrightnessAndPartialsUnchanged)
{
    auto m = Make();
    apis.parent.Publish();
    InputStream s;
    FrameVoice& v = s.Strike(7, 52.3f, 83.0f);
    v.SetCurrentAmplitude(61.0f);
    v.partials[2].amplitude = 0.25f;
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    // The module returns its own output frame, so the pointer taken here also shows the results of
    // the later calls.
    ASSERT_EQ(out, &m->output);
    ASSERT_EQ(Ids(*out), std::vector<int32_t>{7});
    const FrameVoice& o = out->notes.voices[0];
    EXPECT_NEAR(o.velocity, 83.0f, 1e-4f);
    EXPECT_NEAR(o.amplitude.Newest(), 61.0f, 1e-4f);
    EXPECT_FLOAT_EQ(o.brightness.Newest(), 0.5f);
    EXPECT_FLOAT_EQ(o.pitch.Newest(), 52.3f);
    EXPECT_FLOAT_EQ(o.partials[2].amplitude, 0.25f);
    EXPECT_EQ(o.flag, 0);
    s.Next();
    // With no hold time the level may drop from 61 to 40 within one frame.
    s.Level(7, 40.0f);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_NEAR(out->notes.voices[0].amplitude.Newest(), 40.0f, 1e-4f);
    s.Next();
    s.End(7);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(out->notes.count, 0);
}

TEST_F(Dynamics, CompressionAndToneShapeLevels)
{
    struct Case
    {
        double x;
        int32_t note;
        double tone, compression, shaped;
    };
    // Full compression maps x to 100 * sqrt(x / 100), so 25 gives 50 and 100 stays. At tone 1 the
    // weight rises from 0 at note 40 to 1 at note 76, with 0.5 at note 58, and tone 0 mirrors
    // this. The last case fixes the order: 64 is first halved to 32 and then compressed to about
    // 56.6, where compressing first would give 40.
    const Case cases[] = {
        {25.0, 60, 0.5, 1.0, 50.0}, {100.0, 60, 0.5, 1.0, 100.0},
        {25.0, 60, 0.5, 0.0, 25.0}, {80.0, 40, 1.0, 0.0, 0.0},
        {80.0, 76, 1.0, 0.0, 80.0}, {80.0, 90, 1.0, 0.0, 80.0},
        {80.0, 58, 1.0, 0.0, 40.0}, {80.0, 76, 0.0, 0.0, 0.0},
        {80.0, 40, 0.0, 0.0, 80.0}, {64.0, 58, 1.0, 1.0, 100.0 * std::sqrt(0.32)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note);
        EXPECT_NEAR(DynamicsModule::Shaped(c.x, c.note, c.tone, c.compression), c.shaped, 1e-9);
    }
}

TEST_F(Dynamics, CompressionOneTurnsLevelTwentyFiveIntoFifty)
{
    auto m = Make();
    Set(*m, DynamicsModule::kCompress, 1.0);
    InputStream s;
    // Velocity and amplitude are both set to 25 because the two are shaped separately and both
    // must come out as 50.
    s.Strike(1, 60.0f, 25.0f).SetCurrentAmplitude(25.0f);
    m->ProcessNoteFrame(&s.frame);
    ASSERT_EQ(m->output.notes.count, 1);
    EXPECT_NEAR(m->output.notes.voices[0].velocity, 50.0f, 1e-4f);
    EXPECT_NEAR(m->output.notes.voices[0].amplitude.Newest(), 50.0f, 1e-4f);
}

TEST_F(Dynamics, ToneOneSilencesNoteFortyAndLeavesHighNotesAlone)
{
    auto m = Make();
    Set(*m, DynamicsModule::kTone, 1.0);
    InputStream s;
    s.Strike(1, 40.0f, 90.0f).SetCurrentAmplitude(70.0f);
    s.Strike(2, 76.0f, 90.0f).SetCurrentAmplitude(70.0f);
    s.Strike(3, 88.0f, 90.0f).SetCurrentAmplitude(70.0f);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{2, 3})); // velocity 0 does not start
    // Note 40 is missing from the output, so indexes 0 and 1 are voices 2 and 3. Both lie at or
    // above note 76, where the weight is already full.
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_NEAR(m->output.notes.voices[k].velocity, 90.0f, 1e-4f);
        EXPECT_NEAR(m->output.notes.voices[k].amplitude.Newest(), 70.0f, 1e-4f);
    }
}

TEST_F(Dynamics, HoldLetsTheLevelFallByAtMostATenthPerHoldTimeAfterTwentyMs)
{
    // A hold time of 0 gives factor 0, so nothing of the old level is kept. Otherwise the factor
    // is 0.1 raised to frame time over hold time: 5 ms of 100 ms gives 0.1^0.05, about 0.891 per
    // frame.
    EXPECT_EQ(DynamicsModule::HoldFactor(0.0, 5.0f), 0.0);
    EXPECT_NEAR(DynamicsModule::HoldFactor(100.0, 5.0f), std::pow(0.1, 0.05), 1e-12);

    for (const int dropFrame : {2, 8}) // 10 ms and 40 ms after the strike
    {
        SCOPED_TRACE(dropFrame);
        auto m = Make();
        Set(*m, DynamicsModule::kHold, 0.1); // 100 ms
        InputStream s;
        s.frame.durationInMs = 5.0f;
        s.Strike(1, 60.0f, 100.0f).SetCurrentAmplitude(100.0f);
        m->ProcessNoteFrame(&s.frame);
        std::vector<float> levels; // from the drop on
        // Frame 0 was the strike, so f counts 5 ms steps since then. The 40 levels collected from
        // the drop on are enough for the fall from 100 to 2, which takes about 34 frames.
        for (int f = 1; f < dropFrame + 40; ++f)
        {
            s.Next();
            if (f >= dropFrame)
                s.Level(1, 2.0f);
            m->ProcessNoteFrame(&s.frame);
            if (f >= dropFrame)
                levels.push_back(m->output.notes.voices[0].amplitude.Newest());
        }
        if (dropFrame == 2)
        {
            EXPECT_NEAR(levels[0], 2.0f, 1e-4f); // within the first 20 ms the level follows
            continue;
        }
        // Afterwards it falls by exactly 0.1 per 100 ms (20 frames) while above the played level.
        EXPECT_NEAR(levels[0], 100.0f * std::pow(0.1f, 0.05f), 1e-3f);
        // The loop stops once the level has reached the played 2.0, because from there it no
        // longer falls and the ratio of 0.1 would not hold.
        for (size_t k = 0; k + 20 < levels.size() && levels[k + 20] > 2.0f; ++k)
            EXPECT_NEAR(levels[k + 20] / levels[k], 0.1f, 1e-4f) << k;
        EXPECT_NEAR(levels.back(), 2.0f, 1e-4f);
    }
}

TEST_F(Dynamics, ARestruckSemitoneReplacesItsVoice)
{
    auto m = Make();
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 60.0f);
    s.Strike(2, 64.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    // 60.3 rounds to 60, so it counts as the semitone of voice 1 although the pitches differ.
    // Voice 1 gives way even though its input has not ended, and the new voice goes to the end of
    // the list.
    s.Strike(3, 60.3f, 70.0f);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Notes(m->output), (std::vector<int32_t>{64, 60}));
}

TEST_F(Dynamics, ANinthNoteReplacesTheQuietest)
{
    auto m = Make();
    apis.parent.Publish();
    InputStream s;
    // Voice 4 gets amplitude 10 against 50 for the others, so it is the one to give way.
    // Velocities are equal and cannot decide the choice.
    for (int k = 0; k < 8; ++k)
        s.Strike(k + 1, 40.0f + 2.0f * float(k), 90.0f).SetCurrentAmplitude(k == 3 ? 10.0f : 50.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.Strike(9, 70.0f, 90.0f);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8, 9}));
}

TEST_F(Dynamics, BrightnessScalesBrightnessAndTiltsThePartials)
{
    auto m = Make();
    Set(*m, DynamicsModule::kBrightness, 1.0); // gain 2, exponent -0.5
    InputStream s;
    FrameVoice& v = s.Strike(1, 57.0f); // 220 Hz
    for (FramePartial& p : v.partials)
        p.amplitude = p.rawAmplitude = 1.0f;
    m->ProcessNoteFrame(&s.frame);
    const FrameVoice& o = m->output.notes.voices[0];
    EXPECT_FLOAT_EQ(o.brightness.Newest(), 1.0f);
    // Partial i counts as harmonic i + 1 of 220 Hz, and its amplitude is multiplied by the square
    // root of that frequency: about 14.8 for the first and 29.7 for the fourth. The raw amplitude
    // must be tilted in the same way.
    for (int i = 0; i < kFramePartialCount; ++i)
    {
        EXPECT_NEAR(o.partials[i].amplitude, std::sqrt(220.0 * (i + 1)), 1e-2) << i;
        EXPECT_NEAR(o.partials[i].rawAmplitude, std::sqrt(220.0 * (i + 1)), 1e-2) << i;
    }
}

TEST_F(Dynamics, StatesClampAndNonNumbersLoadZero)
{
    struct Case
    {
        std::string state;
        std::string saved;
    };
    // Values are clamped to 0 to 1, so 2 becomes 1.00 and -1 becomes 0.00. Text that is not a
    // number loads as 0.00, whereas a key left out keeps its default, as tone does with 0.50.
    const Case cases[] = {
        {"", "compression : 0.00\nhold : 0.00\ntone : 0.50\n"},
        {"compression : 2\nhold : x\ntone : 0.25\n", "compression : 1.00\nhold : 0.00\ntone : 0.25\n"},
        {"compression : -1\nhold : 0.3\n", "compression : 0.00\nhold : 0.30\ntone : 0.50\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        // The records belong to the fixture and outlast the module of each case, so they are reset
        // to keep one case's values out of the next.
        for (int i : {3, 4, 5})
            apis.parent.Record(5, i) = ParameterRecord();
        ParsedState state(c.state);
        DynamicsModule m(api, state.data);
        EXPECT_EQ(SavedText(m), c.saved);
        EXPECT_TRUE(m.LoadState(state.data));
    }
    // Without saved data the constructor still yields a usable module, while LoadState reports
    // that it loaded nothing.
    DynamicsModule plain(api, LoadData{});
    EXPECT_FALSE(plain.LoadState(LoadData{}));
    EXPECT_EQ(plain.GetPanelStyle().width, 1.5f);
}

TEST_F(Dynamics, SixteenVoicesWithEveryStageOnAllocateNothing)
{
    auto m = Make();
    Set(*m, DynamicsModule::kCompress, 0.5);
    Set(*m, DynamicsModule::kHold, 0.2);
    Set(*m, DynamicsModule::kTone, 0.8);
    Set(*m, DynamicsModule::kBrightness, 0.7);
    miditest::BusyStream s;
    // Counting starts once the module, its settings and the stream exist, but before the first
    // frame, so that frame has to do without allocating as well.
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 200; ++n)
    {
        m->ProcessNoteFrame(&s.frame);
        s.Advance();
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
