// The legato module: which sounding note a new note steals within the range,
// the stolen note's return when the thief is released, released notes held
// on for the extension at their mean pitch and last level, a new note ending
// every held-on note, the switch that passes the input while both stages
// follow, the activity flags and selectors, saved states, the panel, and no
// allocation per frame.
#include "MidiModuleTestSupport.h"

#include "modules/midi/HeldVoice.h"
#include "modules/midi/LegatoModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <numeric>

using miditest::Ids;
using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
// Each test builds a module with Make, feeds it an InputStream frame by frame and looks at the
// output voices by id. The order within a frame matters: Next ages the input, then strikes, bends
// or ends change it, then ProcessNoteFrame runs once. Parameters live in the parent API, so a
// changed value needs Publish before the next frame can see it.
class Legato : public ::testing::Test
{
protected:
    // A module with the range and extension given, switched on.
    std::unique_ptr<LegatoModule> Make(int range, int extensionMs)
    {
        auto m = std::make_unique<LegatoModule>(api, LoadData{});
        m->stealingRange.store(range);
        m->extensionMs.store(extensionMs);
        // Publishing comes last, so the first frame a test processes already sees the module's
        // parameters.
        apis.parent.Publish();
        return m;
    }

    miditest::Apis apis;
    // Bound to a member of apis, which therefore has to be declared first.
    ModuleAPI& api = apis.proxy;
};

TEST_F(Legato, RangeZeroStealsOnlyOnTheSameSemitone)
{
    struct Case
    {
        float second;                  // pitch of the note struck while 60 sounds
        std::vector<int32_t> sounding; // ids after the strike
    };
    // With range 0 the comparison is made on rounded pitches, so the border lies at half a
    // semitone: 60.4 rounds to 60 and is stolen from, 60.5 rounds to 61 and leaves both notes
    // sounding.
    const Case cases[] = {
        {60.0f, {2}},    // the same semitone: the old voice ends
        {60.4f, {2}},    // still rounds to 60
        {60.5f, {1, 2}}, // rounds to 61: both sound
        {61.0f, {1, 2}}, {59.0f, {1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.second);
        auto m = Make(0, 0);
        InputStream s;
        s.Strike(1, 60.0f, 90.0f);
        m->ProcessNoteFrame(&s.frame);
        s.Next();
        s.Strike(2, c.second, 90.0f);
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(out, &m->output);
        EXPECT_EQ(Ids(*out), c.sounding);
        // The flag has to agree with the voices: it is set exactly in the cases where just one of
        // the two notes is left.
        EXPECT_EQ(m->IsStealing(), c.sounding.size() == 1);
    }
}

TEST_F(Legato, RangeTwoStealsTheQuieterNeighbourWhichReturnsWhenTheThiefIsReleased)
{
    struct Case
    {
        float level60, level64;
        int32_t stolenId;
    };
    // 60 and 64 are both two semitones from the new 62, so distance cannot decide and level does:
    // 80 against 50 gives up id 2, 40 against 50 gives up id 1. At equal levels the first voice,
    // id 1, is taken.
    for (const Case& c : {Case{80.0f, 50.0f, 2}, Case{40.0f, 50.0f, 1}, Case{50.0f, 50.0f, 1}})
    {
        SCOPED_TRACE(c.stolenId);
        auto m = Make(2, 0);
        InputStream s;
        s.Strike(1, 60.0f, c.level60);
        s.Strike(2, 64.0f, c.level64);
        m->ProcessNoteFrame(&s.frame);
        s.Next();
        s.Strike(3, 62.0f, 70.0f);
        m->ProcessNoteFrame(&s.frame);
        const int32_t kept = c.stolenId == 1 ? 2 : 1;
        // Only one neighbour is taken although both are in range. The survivor keeps its place and
        // the new note follows it.
        EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{kept, 3}));
        EXPECT_TRUE(m->IsStealing());

        // The stolen string still sounds for a while.
        for (int k = 0; k < 3; ++k)
        {
            s.Next();
            m->ProcessNoteFrame(&s.frame);
            EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{kept, 3}));
        }
        // 62 released: the stolen note starts again under its own id.
        s.Next();
        s.End(3);
        // The stolen string's level changes in the frame of its return, which shows that the
        // restarted voice takes its velocity from the current level, 33, and not from its first
        // strike.
        s.Level(c.stolenId, 33.0f);
        m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(Ids(m->output), (std::vector<int32_t>{kept, c.stolenId}));
        const FrameVoice& back = m->output.notes.voices[1];
        EXPECT_EQ(back.age, 1);
        EXPECT_EQ(back.flag, 1);
        EXPECT_EQ(back.velocity, 33.0f);
        EXPECT_FALSE(m->IsStealing());
    }
}

TEST_F(Legato, AStolenNoteWhoseStringEndedDoesNotReturn)
{
    auto m = Make(2, 0);
    InputStream s;
    s.Strike(1, 60.0f, 30.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.Strike(2, 61.0f, 90.0f);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(m->output), std::vector<int32_t>{2});
    s.Next();
    // The stolen string stops while its thief still sounds. When the thief ends as well there is
    // nothing left to bring back, and the steal map must have dropped the pair.
    s.End(1);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.End(2);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_TRUE(m->output.notes.count == 0);
    EXPECT_TRUE(m->stealMap.empty());
}

TEST_F(Legato, ExtensionHoldsAReleasedNoteAtItsMeanPitchAndLastLevel)
{
    EXPECT_EQ(LegatoModule::HeldFrames(20, 5.0f), 4);
    // A frame of 128 samples at 44.1 kHz lasts 2.90 ms, and 20 / 2.90 = 6.89 becomes 7 frames.
    // Zero and negative extensions both give 0.
    EXPECT_EQ(LegatoModule::HeldFrames(20, 128.0f / 44.1f), 7);
    EXPECT_EQ(LegatoModule::HeldFrames(0, 5.0f), 0);
    EXPECT_EQ(LegatoModule::HeldFrames(100, 0.0f), 1000); // a frame is at least 0.1 ms
    EXPECT_EQ(LegatoModule::HeldFrames(-5, 5.0f), 0);

    auto m = Make(0, 20);
    InputStream s;
    s.frame.durationInMs = 5.0f;
    s.Strike(1, 60.0f, 80.0f);
    m->ProcessNoteFrame(&s.frame);
    const float vibrato[] = {60.2f, 59.9f, 60.3f, 60.1f};
    for (float p : vibrato)
    {
        s.Next();
        s.Bend(1, p);
        s.Level(1, 64.0f);
        m->ProcessNoteFrame(&s.frame);
    }
    const FrameVoice& before = m->output.notes.voices[0];
    ASSERT_EQ(before.age, 5);
    // The mean is taken now, while the note still sounds, because the next ProcessNoteFrame
    // rewrites the output that before refers to. The five entries are the strike at 60 and the
    // four bends, 300.5 / 5 = 60.1.
    double sum = 0.0;
    for (int k = 0; k < 5; ++k)
        sum += before.pitch.Back(k);
    const float mean = float(sum / 5.0);

    s.Next();
    s.End(1);
    for (int k = 0; k < 3; ++k)
    {
        m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(m->output.notes.count, 1) << "held frame " << k;
        const FrameVoice& v = m->output.notes.voices[0];
        EXPECT_EQ(v.id, 1);
        EXPECT_FLOAT_EQ(v.pitch.Newest(), mean);
        EXPECT_EQ(v.amplitude.Newest(), 64.0f);
        EXPECT_TRUE(m->IsHolding());
        s.Next();
    }
    // The extension of 20 ms counts as 4 frames of 5 ms. The released note sounds in three of them
    // and the fourth comes out empty.
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(m->output.notes.count, 0);
    EXPECT_FALSE(m->IsHolding());
}

TEST_F(Legato, ANewNoteEndsEveryHeldOnNoteInItsFrame)
{
    // 50 ms are 10 frames of 5 ms, so the released notes could not run out on their own within
    // this test. Range 0 also rules out stealing, which leaves the new note as the reason they
    // end.
    auto m = Make(0, 50);
    InputStream s;
    s.frame.durationInMs = 5.0f;
    s.Strike(1, 50.0f);
    s.Strike(2, 55.0f);
    s.Strike(3, 59.0f);
    m->ProcessNoteFrame(&s.frame);
    s.Next();
    s.End(1);
    s.End(2);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{1, 2, 3}));
    s.Next();
    s.Strike(4, 64.0f);
    m->ProcessNoteFrame(&s.frame);
    // Note 3 stays because its string still sounds; only the two that were merely held on make
    // way.
    EXPECT_EQ(Ids(m->output), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(m->output.notes.voices[1].age, 1);
}

TEST_F(Legato, BelowHalfTheSwitchPassesTheInputWhileBothStagesFollow)
{
    auto m = Make(2, 20);
    InputStream s;
    s.frame.durationInMs = 5.0f;
    m->modulations[0].SetValue(0.49);
    apis.parent.Publish();
    s.Strike(1, 60.0f);
    // When switched off, the module returns the caller's own frame, so the pointer itself tells
    // whether the input was passed through.
    EXPECT_EQ(m->ProcessNoteFrame(&s.frame), &s.frame);
    s.Next();
    m->modulations[0].SetValue(0.0);
    apis.parent.Publish();
    s.Strike(2, 61.0f);
    EXPECT_EQ(m->ProcessNoteFrame(&s.frame), &s.frame);
    EXPECT_EQ(s.frame.notes.count, 2);
    // The stages stole and followed all along: one note sounds in them.
    EXPECT_EQ(Ids(m->legato), std::vector<int32_t>{2});
    EXPECT_EQ(Ids(m->output), std::vector<int32_t>{2});
    s.Next();
    // 0.5 already counts as on. The voice comes out with age 2, because the stages had followed it
    // since its strike one frame earlier, and so switching on does not restart it.
    m->modulations[0].SetValue(0.5);
    apis.parent.Publish();
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    ASSERT_EQ(out, &m->output);
    EXPECT_EQ(Ids(*out), std::vector<int32_t>{2});
    EXPECT_EQ(out->notes.voices[0].age, 2);
}

TEST_F(Legato, EveryNoteLeavesWithTheLegatoFlag)
{
    auto m = Make(1, 10);
    InputStream s;
    s.Strike(1, 40.0f);
    s.Strike(2, 52.3f);
    s.Strike(3, 71.0f);
    // Several frames are checked because the flag must be there for the whole life of a note, not
    // just at its start. The notes are more than 12 semitones apart, so range 1 steals none of
    // them.
    for (int k = 0; k < 4; ++k)
    {
        m->ProcessNoteFrame(&s.frame);
        for (const OndrelFrame* f : {&m->legato, &m->output})
            for (int i = 0; i < f->notes.count; ++i)
                EXPECT_EQ(f->notes.voices[i].flag, 1);
        s.Next();
    }
    // The output sits on the input's semitone and keeps its velocity.
    EXPECT_EQ(Notes(m->output), (std::vector<int32_t>{40, 52, 71}));
    EXPECT_EQ(m->output.notes.voices[1].velocity, 100.0f);
}

TEST_F(Legato, SelectorsNameTheirOptionsAndLightWhileActive)
{
    auto m = Make(0, 0);
    struct Case
    {
        // A reference into the module made above, so that module has to live as long as the table.
        OndrelModule::SlotMachineSelector& selector;
        int options;
        std::vector<std::pair<int, std::string>> names;
    };
    const Case cases[] = {
        {m->rangeSelector, 13, {{0, "NO NOTE STEALING"}, {1, "STEAL NOTE RANGE 1"}, {12, "STEAL NOTE RANGE 12"}}},
        {m->extensionSelector,
         101,
         {{0, "NO NOTE EXTENSION"},
          {1, "1 MS NOTE EXTENSION"},
          {25, "25 MS NOTE EXTENSION"},
          {100, "100 MS NOTE EXTENSION"}}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.selector.GetNumItems(), c.options);
        for (const auto& [i, name] : c.names)
            EXPECT_EQ(c.selector.GetItemName(i), name);
    }
    m->rangeSelector.DoAction(3);
    m->extensionSelector.DoAction(40);
    EXPECT_EQ(m->stealingRange.load(), 3);
    EXPECT_EQ(m->extensionSelector.SelectedIndex(), 40);

    // Away from the pointer a reel is lit only while its stage is busy.
    const Sprite reel(Sprite(100, 100), 0.0f, 0.0f, 0.5f, 0.5f);
    MouseState away;
    away.mx = away.my = 90;
    EXPECT_EQ(m->rangeSelector.Meter(reel, away), 0.0f);
    m->stealing.store(1);
    EXPECT_EQ(m->rangeSelector.Meter(reel, away), 1.0f);
    EXPECT_EQ(m->extensionSelector.Meter(reel, away), 0.0f);
    m->holding.store(1);
    EXPECT_EQ(m->extensionSelector.Meter(reel, away), 1.0f);
    MouseState over;
    over.mx = over.my = 10;
    // Cleared again so that the light in the next check can only come from the pointer.
    m->stealing.store(0);
    EXPECT_EQ(m->rangeSelector.Meter(reel, over), 1.0f);
}

TEST_F(Legato, StatesRoundTripAndBadNumbersReadAsZero)
{
    struct Case
    {
        std::string state;
        std::string saved;
    };
    // The two numbers are kept as read, even beyond the reel or below zero. Text that is no
    // number, or one too large for a 32-bit integer such as 99999999999, becomes 0. Unknown keys
    // are skipped, and a missing enable line leaves the switch at 1.
    const Case cases[] = {
        {"", "enable : 1.00\nstealing : 0\nextending : 0\n"},
        {"enable : 0\nstealing : 3\nextending : 25\n", "enable : 0.00\nstealing : 3\nextending : 25\n"},
        {"stealing : abc\nextending : 7\n", "enable : 1.00\nstealing : 0\nextending : 7\n"},
        {"stealing : 50\n", "enable : 1.00\nstealing : 50\nextending : 0\n"}, // not limited to the reel
        {"stealing : 99999999999\nextending : -4\n", "enable : 1.00\nstealing : 0\nextending : -4\n"},
        {"enable : 0.3\nunknown : 9\n", "enable : 0.30\nstealing : 0\nextending : 0\n"},
    };
    for (const Case& c : cases)
    {
        // The switch's value is kept in the parent under host 5, parameter 0, and not in the
        // module. Without this reset, one case's enable value would carry over into the next.
        apis.parent.Record(5, 0) = ParameterRecord();
        ParsedState state(c.state);
        LegatoModule m(api, state.data);
        EXPECT_EQ(SavedText(m), c.saved) << c.state;
        EXPECT_TRUE(m.LoadState(state.data));
    }
    LegatoModule plain(api, LoadData{});
    EXPECT_FALSE(plain.LoadState(LoadData{}));
}

TEST_F(Legato, EnableCableIsSavedAndRestored)
{
    LegatoModule m(api, LoadData{});
    // The source comes first, host 12 parameter 3, then the target, this module's host 5 parameter
    // 0. The saved text names only the source.
    ASSERT_TRUE(api.ConnectParameters(12, 3, 5, 0));
    EXPECT_EQ(SavedText(m), "enable : Cable\n{\n   host : 12\n   parameter : 3\n}\nstealing : 0\nextending : 0\n");
    // Removes the live cable, so the one found after loading can only have come from the state
    // text.
    apis.parent.Record(5, 0) = ParameterRecord();
    ParsedState state("enable : Cable\n{\nhost : 12\nparameter : 3\n}\nstealing : 2\n");
    LegatoModule loaded(api, state.data);
    EXPECT_EQ(loaded.modulations[0].kind, kCableKind);
    EXPECT_EQ(loaded.stealingRange.load(), 2);
}

TEST_F(Legato, PanelDrawsBothReelsBothCaptionsAndTheHeaderSwitch)
{
    LegatoModule m(api, LoadData{});
    EXPECT_TRUE(m.captionTextures[0]->HasLabel("MORE LEGATO, LESS POLYPHONY"));
    EXPECT_TRUE(m.captionTextures[1]->HasLabel("MORE LEGATO, LONGER NOTES"));
    EXPECT_EQ(m.GetPanelStyle().width, 1.5f);
    m.BuildPanel("Legato");
    // Clears what building the panel may have left, so the sprites checked below come from this
    // one paint.
    api.ClearSprites();
    apis.parent.widgets.clear();
    MouseState mouse;
    const Sprite panel(150, 400);
    m.PaintBody(panel, mouse, nullptr);
    std::vector<const Texture*> drawn;
    for (const Sprite& s : api.GetSprites())
        drawn.push_back(s.texture);
    for (const Texture* t : {m.rangeTexture, m.extensionTexture, m.captionTextures[0], m.captionTextures[1]})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), t), drawn.end());
    EXPECT_TRUE(m.rangeTexture->HasLabel("NO NOTE STEALING"));
    EXPECT_TRUE(m.extensionTexture->HasLabel("NO NOTE EXTENSION"));
    // The header's switch is parameter 0 with its cable end.
    ASSERT_EQ(api.GetConnections().size(), 1u);
    EXPECT_EQ(api.GetConnections()[0].host, 5);
    EXPECT_EQ(api.GetConnections()[0].parameter, 0);
}

TEST_F(Legato, RingOnAtAveragePitchUsesTheNewestEntriesUpToTwenty)
{
    FrameVoice v;
    v.Start(1, 60, 60.0f, 50.0f, 0.4f, 1, 0);
    // Level 0.5 is below the minimum on purpose: the ring-on raises it to 1.0, while brightness
    // 0.3 carries on unchanged.
    v.PushFrame(61.0f, 0.5f, 0.3f, 5.0f); // age 2: entries 61 and 60
    RingOnAtAveragePitch(v, 5.0f);
    EXPECT_EQ(v.age, 3);
    EXPECT_FLOAT_EQ(v.pitch.Newest(), 60.5f);
    EXPECT_EQ(v.amplitude.Newest(), 1.0f); // at least 1.0
    EXPECT_EQ(v.brightness.Newest(), 0.3f);
    // The whole pitch history is overwritten with the mean, so a later average over it gives the
    // same pitch again and the held note cannot drift.
    for (float e : v.pitch.entries)
        EXPECT_FLOAT_EQ(e, 60.5f);
    // The pushes are 0 to 29. The newest twenty, 10 to 29, average 19.5, where all thirty would
    // give 14.5.
    for (int k = 0; k < 30; ++k)
        v.PushFrame(float(k), 9.0f, 0.5f, 5.0f); // the newest 20: 10..29
    RingOnAtAveragePitch(v, 5.0f);
    EXPECT_FLOAT_EQ(v.pitch.Newest(), 19.5f);
}

TEST_F(Legato, SixteenVoicesWithStealingAndHoldingAllocateNothing)
{
    auto m = Make(2, 30);
    InputStream s;
    for (int k = 0; k < 16; ++k)
        s.Strike(k + 1, 36.0f + 2.0f * float(k), 40.0f + 5.0f * float(k));
    // Counting starts before the first frame, so the very first pass must not allocate either.
    tonvik::test::ScopedAllocationCount count;
    int32_t next = 100;
    for (int n = 0; n < 200; ++n)
    {
        m->ProcessNoteFrame(&s.frame);
        // Since 5 and 16 share no factor, the strikes below reach each of the 16 voices once in 80
        // frames. Restarting a voice in place under a new id ends the old note and begins the new
        // one in the same frame.
        s.Next();
        // Every fifth frame one string is struck again a semitone higher.
        if (n % 5 == 0)
        {
            FrameVoice& v = s.frame.notes.voices[n % 16];
            // Notes from 70 up drop by 20 semitones, so repeated strikes cannot climb without
            // limit: 70 becomes 50.
            const float pitch = v.pitch.Newest() + (v.note < 70 ? 1.0f : -20.0f);
            v.Start(next++, int32_t(std::lround(pitch)), pitch, 60.0f, 0.5f, 0, 0);
        }
    }
    EXPECT_EQ(count.Allocations(), 0);
    // Guards against an empty run, in which no allocations would prove nothing.
    EXPECT_GT(m->output.notes.count, 0);
}
} // namespace
