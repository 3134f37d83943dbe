// The "Code" module's chord hold (switch off, the decaying "HOLD CHORD" and
// the steady "PIANO-TYPE", the notes never held, the ninth note), its saved
// state, parameter faces and panel, and a note pass that allocates nothing.
#include "tests/modules/midi/MidiModuleTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/PortType.h"
#include "modules/audio/CodeModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using miditest::Ids;
using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
// Most tests drive a CodeModule one note frame at a time: an InputStream holds the incoming
// voices, Strike, Bend, Level and End change them, and ProcessNoteFrame turns the frame into the
// module's held notes, whose ids, pitches and levels are checked. Switch and release values go
// through the fixture's Set before the pass that should see them. The remaining tests load and
// save state text, compare the drawn bytes of a texture's first layer, and paint the panel. The
// last two count allocations during the pass and run it beside a painting thread.
std::string CodeColourLayer(const Texture& t)
{
    const ByteBuffer& b = t.GetLayer(0)->buffer;
    return std::string(reinterpret_cast<const char*>(b.data), static_cast<size_t>(b.size));
}

class ChordHoldModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apis.parent.Record(5, CodeModule::kSwitch) = ParameterRecord();
        apis.parent.Record(5, CodeModule::kRelease) = ParameterRecord();
    }
    std::unique_ptr<CodeModule> Make(int kind, bool on)
    {
        auto m = std::make_unique<CodeModule>(api, LoadData{});
        m->kind.store(kind);
        Set(*m, CodeModule::kSwitch, on ? 1.0 : 0.0);
        return m;
    }
    void Set(CodeModule& m, int i, double v)
    {
        m.modulations[i].SetValue(v);
        // The value is set first and published second; a test calls this before the note pass that
        // is meant to work with it.
        apis.parent.Publish();
    }

    miditest::Apis apis;
    // Refers into apis and so must be declared after it, as members are initialised in declaration
    // order.
    ModuleAPI& api = apis.proxy;
};

TEST_F(ChordHoldModule, SwitchOffReleasedNotesLeaveAtOnceAndHeldOnesFollow)
{
    for (int kind : {CodeModule::kHoldChord, CodeModule::kPianoType})
    {
        SCOPED_TRACE(kind);
        auto m = Make(kind, false);
        InputStream s;
        s.Strike(1, 50.0f, 80.0f);
        s.Strike(2, 55.0f, 90.0f);
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        // The pass returns the module's own held frame, not a copy, so what an earlier result
        // points to changes with the next pass.
        ASSERT_EQ(out, &m->held);
        EXPECT_EQ(Ids(*out), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(out->notes.voices[0].age, 1);
        s.Next();
        s.Bend(2, 55.3f);
        s.Level(2, 60.0f);
        s.End(1);
        out = m->ProcessNoteFrame(&s.frame);
        EXPECT_EQ(Ids(*out), std::vector<int32_t>{2});
        EXPECT_FLOAT_EQ(out->notes.voices[0].pitch.Newest(), 55.3f);
        EXPECT_FLOAT_EQ(out->notes.voices[0].amplitude.Newest(), 60.0f);
        // The age counts the passes a note has been held: 1 after the first, 2 now.
        EXPECT_EQ(out->notes.voices[0].age, 2);
        // The hold level is an amplitude divided by 127, here 60 / 127, about 0.47, for the one
        // note left.
        EXPECT_NEAR(m->holdLevel.load(), 60.0f / 127.0f, 1e-6);
        s.End(2);
        EXPECT_EQ(m->ProcessNoteFrame(&s.frame)->notes.count, 0);
        EXPECT_EQ(m->holdLevel.load(), 0.0f);
    }
}

TEST_F(ChordHoldModule, ANinthNoteDropsTheQuietestHeldOneTheFirstAmongEquals)
{
    auto m = Make(CodeModule::kHoldChord, false);
    InputStream s;
    const float levels[] = {50.0f, 40.0f, 10.0f, 60.0f, 10.0f, 70.0f, 80.0f, 90.0f};
    // Pitches 41 to 48 get the levels in order, so the two quietest, both at 10, are notes 43 and
    // 45.
    for (int k = 0; k < 8; ++k)
        s.Strike(k + 1, 41.0f + float(k)).SetCurrentAmplitude(levels[k]);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.Strike(9, 60.0f);
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    // Note 43 goes, being the first of the two at 10, and the new note joins at the end. It was
    // never ended in the stream, yet it does not come back in the next pass, where note 45 makes
    // room for 61.
    EXPECT_EQ(Notes(*out), (std::vector<int32_t>{41, 42, 44, 45, 46, 47, 48, 60}));
    s.Next();
    s.Strike(10, 61.0f);
    EXPECT_EQ(Notes(*m->ProcessNoteFrame(&s.frame)), (std::vector<int32_t>{41, 42, 44, 46, 47, 48, 60, 61}));
}

TEST_F(ChordHoldModule, HoldChordFadesAReleasedNoteBySixtyDecibelsOverTheReleaseTime)
{
    auto m = Make(CodeModule::kHoldChord, true);
    EXPECT_FLOAT_EQ(float(m->modulations[CodeModule::kRelease].Value()), 0.7f);
    Texture* knob = m->parameterTextures[CodeModule::kRelease];
    m->DrawParameter(CodeModule::kRelease, knob, false); // the value text shows whatever the selection
    // The default release of 0.7 reads as 4.9 s, the 4900 ms that the decay below is worked out
    // from.
    EXPECT_TRUE(knob->HasLabel("4.9s"));
    EXPECT_TRUE(knob->HasLabel("RELEASE TIME"));

    InputStream s;
    const float duration = s.frame.durationInMs;
    s.Strike(1, 57.0f, 1000.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    // The bend moves the note off its semitone before the release, so the loop can tell a pitch
    // put back to 57.0 from one left at 57.4.
    s.Bend(1, 57.4f);
    m->ProcessNoteFrame(&s.frame);
    s.End(1);
    // 60 dB is a factor of 1000 in amplitude, and 6.9077... is ln(1000). Each frame takes its
    // share of that: a 10 ms frame would give exp(-0.0141), about 0.986, and the factors of 4900
    // ms of frames multiply to 1/1000.
    const double perFrame = std::exp(-6.907755278982137 * double(duration) / 4900.0);
    // Starts at the struck amplitude, so the first pass after the release must already be one step
    // down.
    float previous = 1000.0f;
    int frame = 0;
    for (; frame < 5000; ++frame)
    {
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        if (out->notes.count == 0)
            break;
        const FrameVoice& v = out->notes.voices[0];
        EXPECT_EQ(v.pitch.Newest(), 57.0f); // the last pitch on its semitone
        const float level = v.amplitude.Newest();
        if (frame < 1000)
        {
            // Checks the ratio of neighbouring passes rather than the level itself, so a small
            // rounding error does not add up over the frames.
            EXPECT_NEAR(level / previous, perFrame, 1e-5) << frame;
        }
        previous = level;
    }
    // 1000 falls to 1 (60 dB) after 4.9 s of frames; then the note leaves.
    EXPECT_NEAR(double(frame), 4900.0 / duration, 2.0);
    // previous is the last level seen while the note was still held, so the note stays until it
    // has faded to about 1 and is not cut off earlier.
    EXPECT_NEAR(double(previous), 1.0, 0.01);
    EXPECT_EQ(m->holdLevel.load(), 0.0f);
}

TEST_F(ChordHoldModule, ReleaseZeroRemovesAReleasedNoteInOneFrame)
{
    auto m = Make(CodeModule::kHoldChord, true);
    Set(*m, CodeModule::kRelease, 0.0);
    InputStream s;
    s.Strike(1, 50.0f, 100.0f);
    s.Strike(2, 54.0f, 100.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.End(1);
    // Even with the switch on, the ended note is gone in the very next pass, while note 2, still
    // sounding, stays.
    EXPECT_EQ(Ids(*m->ProcessNoteFrame(&s.frame)), std::vector<int32_t>{2});
}

TEST_F(ChordHoldModule, PianoTypeHoldsReleasedNotesAndIgnoresNewOnesUntilTheSwitchGoesOff)
{
    auto m = Make(CodeModule::kPianoType, false);
    InputStream s;
    s.Strike(1, 52.3f, 90.0f);
    s.Strike(2, 56.0f, 70.0f);
    // The chord has to be taken in while the switch is off, since this kind accepts no new notes
    // once it is on.
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    Set(*m, CodeModule::kSwitch, 1.0);
    s.End(1);
    for (int k = 0; k < 3000; ++k)
    {
        if (k == 10)
            s.Strike(3, 64.0f, 120.0f);
        s.Bend(2, 56.0f + 0.0001f * float(k));
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        // Note 3, struck at k = 10, must stay out although there is room for it. Note 1 keeps
        // exactly 90 and its pitch goes from 52.3 to 52, while note 2, not released, goes on
        // following its bends.
        ASSERT_EQ(Ids(*out), (std::vector<int32_t>{1, 2})) << k;
        EXPECT_EQ(out->notes.voices[0].pitch.Newest(), 52.0f);
        EXPECT_EQ(out->notes.voices[0].amplitude.Newest(), 90.0f);
        EXPECT_FLOAT_EQ(out->notes.voices[1].pitch.Newest(), 56.0f + 0.0001f * float(k));
        s.Next();
    }
    // With notes held at 90 and 70 the level is 70 / 127, about 0.55: neither the loudest note nor
    // the sum.
    EXPECT_NEAR(m->holdLevel.load(), 70.0f / 127.0f, 1e-6);

    // Switch off: the held note leaves, new notes come in again.
    Set(*m, CodeModule::kSwitch, 0.0);
    s.Strike(4, 67.0f, 80.0f);
    // Note 3 still sounds in the stream but was struck while the switch was on, so it does not
    // come in late; only note 4, newly struck, joins.
    EXPECT_EQ(Ids(*m->ProcessNoteFrame(&s.frame)), (std::vector<int32_t>{2, 4}));
}

TEST_F(ChordHoldModule, NotesOutsideTheRangeOrWithoutAVelocityAreNeverHeldAndTakeNoRoom)
{
    struct Case
    {
        float pitch;
        float velocity;
        bool held;
    };
    // The cases sit on both sides of each limit: pitch 10 is refused and 11 held, 127 held and 128
    // refused; velocity 0 is refused and 0.01 held, 10000 held and 10000.5 refused.
    const Case cases[] = {{60.0f, 0.0f, false},    {60.0f, 10000.5f, false}, {10.0f, 80.0f, false},
                          {128.0f, 80.0f, false},  {11.0f, 80.0f, true},     {127.0f, 80.0f, true},
                          {60.0f, 10000.0f, true}, {60.0f, 0.01f, true}};
    for (const Case& c : cases)
    {
        auto m = Make(CodeModule::kHoldChord, true);
        InputStream s;
        // Eight notes of equal velocity fill all the room, so a ninth that is accepted pushes out
        // id 1, the first among equals.
        for (int k = 0; k < 8; ++k)
            s.Strike(k + 1, 40.0f + float(k), 50.0f);
        m->ProcessNoteFrame(&s.frame);
        s.Next();
        s.Strike(20, c.pitch, c.velocity);
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        EXPECT_EQ(out->notes.FindVoice(20) != nullptr, c.held) << c.pitch << " " << c.velocity;
        // A refused note leaves the eight held ones alone.
        EXPECT_EQ(out->notes.FindVoice(1) == nullptr, c.held) << c.pitch << " " << c.velocity;
    }
}

TEST_F(ChordHoldModule, StatesRoundTripAndAnyKindAboveZeroLoadsAsPianoType)
{
    struct Case
    {
        std::string state;
        std::string saved;
        int kind;
    };
    // The saved text has the three entries in one order with two decimals, whatever was loaded. A
    // missing entry takes its default, a kind of 7 is saved as 1, and both -2 and the unreadable x
    // as 0.
    const Case cases[] = {
        {"", "kind : 0\nrelease : 0.70\nswitch : 0.00\n", 0},
        {"kind : 1\nrelease : 0.5\nswitch : 1\n", "kind : 1\nrelease : 0.50\nswitch : 1.00\n", 1},
        {"kind : 7\n", "kind : 1\nrelease : 0.70\nswitch : 0.00\n", 1},
        {"kind : 0\nswitch : 1\n", "kind : 0\nrelease : 0.70\nswitch : 1.00\n", 0},
        {"kind : -2\nrelease : 0.25\n", "kind : 0\nrelease : 0.25\nswitch : 0.00\n", 0},
        {"kind : x\n", "kind : 0\nrelease : 0.70\nswitch : 0.00\n", 0},
    };
    for (const Case& c : cases)
    {
        // The cases share one apis, so its records go back to their defaults first; otherwise the
        // third case, which names no switch, could start from the 1 of the second.
        SetUp();
        // Cleared so that the check below proves that building the module sets the port type.
        apis.parent.ports[5][CodeModule::kSwitch] = 0;
        ParsedState state(c.state);
        CodeModule m(api, state.data);
        EXPECT_EQ(m.kind.load(), c.kind) << c.state;
        EXPECT_EQ(SavedText(m), c.saved) << c.state;
        EXPECT_EQ(apis.parent.ports[5][CodeModule::kSwitch], kPortEnable);
        EXPECT_TRUE(m.LoadState(state.data));
    }
    CodeModule plain(api, LoadData{});
    // Load data that holds nothing is refused, whereas an empty text that has been parsed still
    // loads, as the first case shows.
    EXPECT_FALSE(plain.LoadState(LoadData{}));
}

TEST_F(ChordHoldModule, ACabledSwitchIsDrawnAsAPlainButton)
{
    CodeModule m(api, LoadData{});
    Texture* face = m.parameterTextures[CodeModule::kSwitch];
    m.DrawParameter(CodeModule::kSwitch, face, false);
    const std::string pushButton = CodeColourLayer(*face);
    ASSERT_TRUE(api.ConnectParameters(12, 3, 5, CodeModule::kSwitch));
    // Both drawings would show the same push button if the connection had not changed the kind, so
    // the test stops here in that case.
    ASSERT_EQ(m.modulations[CodeModule::kSwitch].kind, kCableKind);
    // Emptied so that the bytes compared come from the second drawing alone.
    face->Clear();
    m.DrawParameter(CodeModule::kSwitch, face, false);
    const std::string cabled = CodeColourLayer(*face);

    // The plain button face, as a texture of its own draws it.
    Texture* other = m.parameterTextures[9];
    other->DrawButton(false, m.GetStyle(), nullptr);
    EXPECT_EQ(cabled, CodeColourLayer(*other));
    EXPECT_NE(cabled, pushButton);

    // Parameters without a face draw nothing.
    for (int i : {6, 8, 9, 23})
    {
        Texture* t = m.parameterTextures[i];
        // Texture 9 still holds the button drawn above, and only an emptied texture can show that
        // DrawParameter adds nothing.
        t->Clear();
        m.DrawParameter(i, t, false);
        EXPECT_TRUE(t->IsEmpty()) << i;
    }
}

TEST_F(ChordHoldModule, PanelShowsTheReleaseKnobOnlyInTheHoldChordKindAndTheReel)
{
    CodeModule m(api, LoadData{});
    EXPECT_EQ(m.GetPanelStyle().width, 5.0f);
    EXPECT_EQ(m.GetPanelStyle().switchMode, 3);
    EXPECT_EQ(m.selector.GetNumItems(), 2);
    EXPECT_EQ(m.selector.GetItemName(0), "HOLD CHORD");
    EXPECT_EQ(m.selector.GetItemName(1), "PIANO-TYPE");
    // An index past the last item gives an empty name.
    EXPECT_EQ(m.selector.GetItemName(2), "");
    m.selector.DoAction(CodeModule::kPianoType);
    EXPECT_EQ(m.kind.load(), CodeModule::kPianoType);
    EXPECT_EQ(m.selector.SelectedIndex(), CodeModule::kPianoType);

    const Sprite panel(500, 400);
    for (int kind : {CodeModule::kHoldChord, CodeModule::kPianoType})
    {
        m.kind.store(kind);
        // Stored directly, with no note pass in between, so that the knob's meter must show this
        // very value.
        m.holdLevel.store(0.25f);
        // Without this, the release knob painted for the first kind would still be found when the
        // second is checked.
        api.ClearSprites();
        MouseState mouse;
        KeyState keys;
        m.PaintWithEvents(panel, mouse, keys, nullptr);
        bool knob = false, reel = false;
        for (const Sprite& s : api.GetSprites())
        {
            if (s.kind == kSpriteTexture && s.texture == m.parameterTextures[CodeModule::kRelease])
            {
                knob = true;
                EXPECT_EQ(s.meter, 0.25f);
            }
            reel = reel || (s.kind == kSpriteTexture && s.texture == m.selectorTexture);
        }
        EXPECT_EQ(knob, kind == CodeModule::kHoldChord) << kind;
        EXPECT_TRUE(reel);
        bool switchEnd = false;
        // The switch must offer its enable port in both kinds, unlike the release knob.
        for (const auto& connection : api.GetConnections())
            switchEnd =
                switchEnd || (connection.parameter == CodeModule::kSwitch && connection.portType == kPortEnable);
        EXPECT_TRUE(switchEnd);
    }
}

TEST_F(ChordHoldModule, TheNotePassWithEightHeldAndSixteenIncomingVoicesAllocatesNothing)
{
    for (int kind : {CodeModule::kHoldChord, CodeModule::kPianoType})
    {
        auto m = Make(kind, true);
        miditest::BusyStream s;
        // Counting starts after the module and the stream are built, as only the passes, and the
        // one switch change among them, have to do without allocation.
        tonvik::test::ScopedAllocationCount count;
        for (int n = 0; n < 300; ++n)
        {
            m->ProcessNoteFrame(&s.frame);
            s.Advance();
            // Passes 0 to 150 run with the switch on and the remaining 149 with it off, so one
            // count covers both ways through the pass.
            if (n == 150)
                Set(*m, CodeModule::kSwitch, 0.0);
        }
        EXPECT_EQ(count.Allocations(), 0) << kind;
        // Guards against a pass that allocates nothing merely because it holds nothing.
        EXPECT_GT(m->held.notes.count, 0);
        EXPECT_LE(m->held.notes.count, 8);
    }
}
// The reel changes the kind and the panel shows the hold level on the render
// thread while the note pass runs on the audio thread: the two meet only in
// atomics (and the parameter tables), so the pass always sees one kind or the
// other and the level is always one the pass stored.
TEST_F(ChordHoldModule, TheKindAndTheHoldLevelCrossBetweenThreads)
{
    auto m = Make(CodeModule::kHoldChord, true);
    std::atomic<bool> done{false};
    // The audio thread only counts, and the totals are checked after the join.
    std::atomic<int> frames{0}, overfull{0};
    std::thread audio([&] {
        miditest::BusyStream s;
        while (!done.load())
        {
            OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
            overfull += out->notes.count > 8 ? 1 : 0;
            s.Advance();
            ++frames;
        }
    });
    const Sprite panel(500, 400);
    float highest = 0.0f;
    // Goes on until there have been at least 400 paints and 400 note passes, so a slow start of
    // the audio thread cannot end the test before the two have overlapped.
    for (int k = 0; k < 400 || frames.load() < 400; ++k)
    {
        m->selector.DoAction(k % 2);
        api.ClearSprites();
        MouseState mouse;
        KeyState keys;
        m->PaintWithEvents(panel, mouse, keys, nullptr);
        highest = std::max(highest, m->holdLevel.load());
    }
    // Has to come before the join, which would otherwise wait for a loop that never ends.
    done.store(true);
    audio.join();
    EXPECT_EQ(overfull.load(), 0);
    // The highest velocity a note may have is 10000, so a stored level cannot exceed 10000 / 127,
    // about 78.7; a larger one would be no value the pass had stored.
    EXPECT_LE(highest, 10000.0f / 127.0f);
}
} // namespace
