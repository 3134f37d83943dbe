// The sustain and freeze module: the piano kind's release time, per-frame
// factor and fade, the freeze kind's frozen chord, the infinite kind's
// ringing notes, the pedal released by a new kind, a ninth note replacing the
// quietest, saved states, the panel, and no allocation per frame.
#include "MidiModuleTestSupport.h"

#include "framework/PortType.h"
#include "modules/midi/SustainModule.h"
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
// Drives SustainModule frame by frame with made-up note input and checks the voices that come out,
// the display level and the saved text. The tests edit an InputStream's frame with strikes, bends,
// levels and ends, and ProcessNoteFrame returns a frame the module owns. Make sets the kind and
// then the pedal, and SetPedal publishes the value so that the next frame runs with it. The
// parent's parameter records outlive a single module, so some loops reset them before making the
// next one.
class Sustain : public ::testing::Test
{
protected:
    // The kind is stored directly instead of through the selector, because choosing a kind there
    // puts an uncabled pedal back to 0.
    std::unique_ptr<SustainModule> Make(int kind, bool pedal)
    {
        auto m = std::make_unique<SustainModule>(api, LoadData{});
        m->kind.store(kind);
        SetPedal(*m, pedal);
        return m;
    }
    void SetPedal(SustainModule& m, bool down)
    {
        m.modulations[SustainModule::kPedal].SetValue(down ? 1.0 : 0.0);
        apis.parent.Publish();
    }

    // Has to be declared before api, which binds to its proxy: members are initialized in the
    // order of their declaration.
    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
};

// The expected texts follow ten times the square of the knob value. 0.33 gives 1.089 and reads
// 1.0s, because further digits are cut off and not rounded up to 1.1. Squaring also loses the
// sign, so -0.5 reads the same as 0.5.
TEST_F(Sustain, ReleaseKnobReadsWholeSecondsAndTruncatedTenths)
{
    struct Case
    {
        float release;
        const char* text;
    };
    // The release is stored as a float, as the parameter table holds it.
    const Case cases[] = {{0.7f, "4.9s"},  {0.0f, "0.0s"}, {1.0f, "10.0s"}, {0.5f, "2.5s"},
                          {0.33f, "1.0s"}, {0.1f, "0.1s"}, {0.99f, "9.8s"}, {-0.5f, "2.5s"}};
    for (const Case& c : cases)
        EXPECT_EQ(SustainModule::ReleaseTimeText(double(c.release)), c.text) << c.release;

    SustainModule m(api, LoadData{});
    EXPECT_FLOAT_EQ(float(m.modulations[SustainModule::kRelease].Value()), 0.7f);
    Texture* knob = m.parameterTextures[SustainModule::kRelease];
    m.DrawParameter(SustainModule::kRelease, knob, true); // the value shows while selected
    EXPECT_TRUE(knob->HasLabel("4.9s"));
    Texture* other = m.parameterTextures[5];
    m.DrawParameter(5, other, false);
    EXPECT_TRUE(other->IsEmpty());
}

// The two sample rates give frames of different length, yet the fade has to last the same 4.9 s,
// so the factor must depend on the frame's duration.
TEST_F(Sustain, PianoKindFadesAReleasedNoteByAThousandOverTheReleaseTime)
{
    for (const double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        const float duration = float(128.0 * 1000.0 / rate); // 2.667 and 2.902 ms
        // The factor is 0.001 to the power of duration / 4900. At 48 kHz this is about 0.99625,
        // and 1837.5 frames make the level fall a thousandfold; at 44.1 kHz about 1688 frames do.
        const double d = SustainModule::DecayPerFrame(double(0.7f), duration);
        const double frames = 4900.0 / duration;
        EXPECT_NEAR(std::pow(d, frames), 0.001, 1e-5);
        EXPECT_NEAR(std::log(d), std::log(0.001) * duration / 4900.0, 1e-7);

        // Clears parameter 0 of module 5, so that the second rate does not start with the pedal
        // value left by the first.
        apis.parent.Record(5, 0) = ParameterRecord();
        auto m = Make(SustainModule::kPiano, true);
        InputStream s;
        s.frame.durationInMs = duration;
        // A start at 1000 puts the ending level of 1 exactly a thousandfold below it, so the
        // voice's life can be compared with the computed frame count.
        s.Strike(1, 57.0f, 1000.0f);
        m->ProcessNoteFrame(&s.frame);
        s.Next();
        m->ProcessNoteFrame(&s.frame);
        // The stream is not advanced after this. The loop passes the same frame with the ended
        // note again and again, so the fall in level comes from the module alone.
        s.End(1);
        // The level falls by d per frame and the voice ends once it reaches 1.
        float previous = 1000.0f;
        int frame = 0;
        // The limit only stops the loop if the voice fails to end; about 1838 frames are expected
        // at the most.
        for (; frame < 5000; ++frame)
        {
            OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
            ASSERT_EQ(out, &m->held);
            if (out->notes.count == 0)
                break;
            const float level = out->notes.voices[0].amplitude.Newest();
            if (frame < 1000)
            {
                EXPECT_NEAR(level / previous, d, 1e-5) << frame;
            }
            previous = level;
        }
        // 1000 falls to 1 after 4.9 s; the frame that would pass it ends the voice.
        EXPECT_NEAR(double(frame), frames, 2.0);
        // This is the level of the last frame that still had the voice. One step is about 0.4
        // percent, so it lies just above 1.
        EXPECT_NEAR(double(previous), 1.0, 0.01);
        EXPECT_EQ(m->displayLevel.load(), 0.0f);
    }
}

TEST_F(Sustain, WithThePedalUpAReleasedNoteEndsInItsReleaseFrame)
{
    for (int kind : {SustainModule::kPiano, SustainModule::kFreeze, SustainModule::kInfinite})
    {
        SCOPED_TRACE(kind);
        apis.parent.Record(5, 0) = ParameterRecord();
        auto m = Make(kind, false);
        InputStream s;
        s.Strike(1, 50.0f, 80.0f);
        s.Strike(2, 55.0f, 80.0f);
        EXPECT_EQ(m->ProcessNoteFrame(&s.frame)->notes.count, 2);
        s.Next();
        s.End(1);
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        EXPECT_EQ(Notes(*out), std::vector<int32_t>{55});
        // The display level comes from the note that is left: 80 of 127 is about 0.63.
        EXPECT_NEAR(m->displayLevel.load(), 80.0f / 127.0f, 1e-6);
    }
}

TEST_F(Sustain, FreezeHoldsTheChordIgnoresNewNotesAndLetsSilentStringsGoWhenReleased)
{
    auto m = Make(SustainModule::kFreeze, false);
    InputStream s;
    s.Strike(1, 52.0f, 90.0f);
    s.Strike(2, 56.0f, 70.0f);
    s.Strike(3, 59.0f, 60.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    // The chord must already sound when the pedal goes down: the first call starts the three
    // voices and the next one freezes them.
    SetPedal(*m, true);
    m->ProcessNoteFrame(&s.frame);
    const std::vector<float> pitches = miditest::Pitches(m->held);

    // The strings bend, fade, end and new ones start: nothing changes.
    for (int k = 0; k < 10; ++k)
    {
        s.Next();
        // The last pass bends to 56.9, which is the pitch the voice must jump to once the pedal is
        // up.
        s.Bend(2, 56.0f + 0.1f * float(k));
        s.Level(3, 10.0f);
        // The end of note 1 and the strike of note 4 both happen while frozen. The first must not
        // remove a voice and the second must not add one.
        if (k == 3)
            s.End(1);
        if (k == 5)
            s.Strike(4, 64.0f, 120.0f);
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(Ids(*out), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(miditest::Pitches(*out), pitches);
        // The input has stood at 10 since the first pass, so 60 can only be the level kept from
        // the freeze.
        EXPECT_EQ(out->notes.voices[2].amplitude.Newest(), 60.0f);
    }

    // Pedal up: the silent string ends at once, the others follow again and
    // the note struck meanwhile stays out.
    s.Next();
    SetPedal(*m, false);
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(*out), (std::vector<int32_t>{2, 3}));
    EXPECT_FLOAT_EQ(out->notes.voices[0].pitch.Newest(), 56.9f);
    EXPECT_EQ(out->notes.voices[1].amplitude.Newest(), 10.0f);
}

TEST_F(Sustain, InfiniteReleasedNotesRingOnUntilANewStrikeWhileHeldNotesSoundOn)
{
    auto m = Make(SustainModule::kInfinite, true);
    InputStream s;
    s.Strike(1, 60.2f, 90.0f);
    s.Strike(2, 64.0f, 80.0f);
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    ASSERT_EQ(out, &m->infinite);
    ASSERT_EQ(Notes(*out), (std::vector<int32_t>{60, 64}));
    // The module numbers its output voices itself, so the ids are taken from the first output and
    // must then stay the same for fifty frames.
    const int32_t ringing = out->notes.voices[0].id;
    const int32_t heldOn = out->notes.voices[1].id;
    EXPECT_NE(ringing, 1); // new ids
    EXPECT_EQ(out->notes.voices[0].pitch.Newest(), 60.2f);

    s.Next();
    s.Bend(1, 60.4f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.End(1);
    for (int k = 0; k < 50; ++k)
    {
        s.Bend(2, 64.0f + 0.01f * float(k));
        out = m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(Ids(*out), (std::vector<int32_t>{ringing, heldOn}));
        EXPECT_NEAR(out->notes.voices[0].pitch.Newest(), 60.3f, 1e-4); // the mean of its two frames
        EXPECT_EQ(out->notes.voices[0].amplitude.Newest(), 90.0f);
        EXPECT_FLOAT_EQ(out->notes.voices[1].pitch.Newest(), 64.0f + 0.01f * float(k));
        // Advancing at the end of the pass leaves a fresh frame ready for the strike after the
        // loop.
        s.Next();
    }
    s.Strike(3, 67.0f, 70.0f);
    out = m->ProcessNoteFrame(&s.frame);
    ASSERT_EQ(Notes(*out), (std::vector<int32_t>{64, 67}));
    EXPECT_EQ(out->notes.voices[0].id, heldOn);
    EXPECT_EQ(out->notes.voices[1].age, 1);
}

TEST_F(Sustain, InfiniteStageFullOfRingingNotesStillTakesTheNextStrike)
{
    auto m = Make(SustainModule::kInfinite, true);
    InputStream s;
    for (int k = 0; k < 8; ++k)
        s.Strike(k + 1, 48.0f + float(k), 80.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    for (int k = 0; k < 8; ++k)
        s.End(k + 1);
    EXPECT_EQ(m->ProcessNoteFrame(&s.frame)->notes.count, 8);
    // All eight places are taken by ringing notes here. They have to be dropped before the new
    // note looks for a place, or it would find none.
    s.Strike(20, 70.0f, 80.0f);
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(*out), std::vector<int32_t>{70});
}

TEST_F(Sustain, ChoosingAnotherKindReleasesThePedalUnlessItIsCabled)
{
    SustainModule m(api, LoadData{});
    EXPECT_EQ(apis.parent.ports[5][0], kPortEnable);
    const char* names[] = {"INFINITE SUSTAIN", "FREEZE CHORD", "PIANO-LIKE SUSTAIN", ""};
    EXPECT_EQ(m.selector.GetNumItems(), 3);
    // Index 3 is one past the last item and must give an empty name.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.selector.GetItemName(i), names[i]);

    // The pedal is put down first, so the 0 read after the choice shows that the choice released
    // it.
    m.modulations[0].SetValue(1.0);
    m.selector.DoAction(SustainModule::kPiano);
    EXPECT_EQ(m.kind.load(), SustainModule::kPiano);
    EXPECT_EQ(m.selector.SelectedIndex(), SustainModule::kPiano);
    EXPECT_EQ(m.modulations[0].Value(), 0.0);

    // Parameter 3 of module 12 now drives the pedal. Choosing a kind must leave this cable in
    // place, where writing a plain 0 would have replaced it.
    ASSERT_TRUE(api.ConnectParameters(12, 3, 5, 0));
    m.selector.DoAction(SustainModule::kFreeze);
    EXPECT_EQ(m.kind.load(), SustainModule::kFreeze);
    EXPECT_EQ(m.modulations[0].kind, kCableKind);
    EXPECT_EQ(api.FindParameter(m.modulations[0]), std::make_pair(12, 3));
}

TEST_F(Sustain, ANinthNoteReplacesTheQuietest)
{
    auto m = Make(SustainModule::kPiano, false);
    InputStream s;
    // Two voices share the lowest level, 10: notes 43 and 45. The earlier one, 43, gives up its
    // place and the new note 60 comes last.
    const float levels[] = {50.0f, 40.0f, 10.0f, 60.0f, 10.0f, 70.0f, 80.0f, 90.0f};
    for (int k = 0; k < 8; ++k)
        s.Strike(k + 1, 41.0f + float(k)).SetCurrentAmplitude(levels[k]);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.Strike(9, 60.0f);
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(*out), (std::vector<int32_t>{41, 42, 44, 45, 46, 47, 48, 60}));
    // A strike that could not start takes no room.
    s.Next();
    s.Strike(10, 5.0f);
    // Had a voice been removed before the start was refused, seven would be left.
    EXPECT_EQ(m->ProcessNoteFrame(&s.frame)->notes.count, 8);
}

TEST_F(Sustain, StatesRoundTripAndUnknownKindsLoadInfinite)
{
    struct Case
    {
        std::string state;
        std::string saved;
        int kind;
    };
    // The release is written for the piano kind only, so the freeze case loses its 0.2. Kind names
    // are compared with their case, so "Piano" counts as unknown.
    const Case cases[] = {
        {"", "kind : infinite\nenabled : 0.00\n", 0},
        {"kind : piano\nenabled : 1\nrelease : 0.5\n", "kind : piano\nenabled : 1.00\nrelease : 0.50\n", 2},
        {"kind : piano\n", "kind : piano\nenabled : 0.00\nrelease : 0.70\n", 2},
        {"kind : freeze\nrelease : 0.2\n", "kind : freeze\nenabled : 0.00\n", 1},
        {"kind : x\nenabled : 1\n", "kind : infinite\nenabled : 1.00\n", 0},
        {"kind : Piano\n", "kind : infinite\nenabled : 0.00\n", 0},
    };
    for (const Case& c : cases)
    {
        apis.parent.Record(5, 0) = ParameterRecord();
        apis.parent.Record(5, 3) = ParameterRecord();
        // The port type is cleared as well, so that finding it set again shows that loading a
        // module registers it.
        apis.parent.ports[5][0] = 0;
        ParsedState state(c.state);
        SustainModule m(api, state.data);
        EXPECT_EQ(m.kind.load(), c.kind) << c.state;
        EXPECT_EQ(SavedText(m), c.saved) << c.state;
        EXPECT_TRUE(m.LoadState(state.data));
        EXPECT_EQ(apis.parent.ports[5][0], kPortEnable);
    }
    // Empty text still parses to data that loads with the defaults, while a default LoadData is
    // refused.
    SustainModule plain(api, LoadData{});
    EXPECT_FALSE(plain.LoadState(LoadData{}));
}

TEST_F(Sustain, PanelShowsTheReleaseKnobOnlyForThePianoKind)
{
    SustainModule m(api, LoadData{});
    const Sprite panel(200, 400);
    for (int kind : {SustainModule::kInfinite, SustainModule::kFreeze, SustainModule::kPiano})
    {
        m.kind.store(kind);
        // The api gathers sprites over calls, so a knob drawn for an earlier kind would otherwise
        // be found again. The connections must be back to one in each pass too.
        api.ClearSprites();
        MouseState mouse;
        m.PaintBody(panel, mouse, nullptr);
        bool knob = false, reel = false;
        for (const Sprite& s : api.GetSprites())
        {
            knob = knob || s.texture == m.parameterTextures[SustainModule::kRelease];
            reel = reel || s.texture == m.selectorTexture;
        }
        EXPECT_EQ(knob, kind == SustainModule::kPiano) << kind;
        EXPECT_TRUE(reel);
        // The pedal's cable end.
        ASSERT_EQ(api.GetConnections().size(), 1u);
        EXPECT_EQ(api.GetConnections()[0].parameter, 0);
        EXPECT_EQ(api.GetConnections()[0].portType, kPortEnable);
    }
}

TEST_F(Sustain, EveryKindWithSixteenVoicesAllocatesNothing)
{
    for (int kind : {SustainModule::kInfinite, SustainModule::kFreeze, SustainModule::kPiano})
    {
        auto m = Make(kind, true);
        InputStream s;
        for (int k = 0; k < 16; ++k)
            s.Strike(k + 1, 36.0f + 2.0f * float(k), 40.0f + 5.0f * float(k));
        // Counting starts after the module and the input are built, since only the work per frame
        // has to do without allocation.
        tonvik::test::ScopedAllocationCount count;
        int32_t next = 100;
        for (int n = 0; n < 200; ++n)
        {
            m->ProcessNoteFrame(&s.frame);
            s.Next();
            if (n % 5 == 0)
            {
                // Every fifth frame one input voice starts again under a new id. The slots go 0,
                // 5, 10, 15, 4 and so on, and as 5 and 16 share no factor all sixteen get their
                // turn. With more inputs than the eight output places, this also exercises
                // replacement.
                FrameVoice& v = s.frame.notes.voices[n % 16];
                v.Start(next++, v.note, float(v.note), 70.0f, 0.5f, 0, 0);
            }
            // Lifting the pedal halfway runs both the held and the released path under the same
            // count.
            if (n == 100)
                SetPedal(*m, false);
        }
        EXPECT_EQ(count.Allocations(), 0) << kind;
    }
}
} // namespace
