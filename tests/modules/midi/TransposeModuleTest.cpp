// The transposer: notes passing with new ids while it is off, the octave
// down with a re-strike at the current level when it is switched on, cents
// moving the target note, targets out of range ending notes, the ninth new
// note, the knobs' value texts, the split block's frequency scaling, saved
// states, the panel, and no allocation per frame.
#include "MidiModuleTestSupport.h"

#include "core/SignalBlock.h"
#include "framework/PortType.h"
#include "modules/midi/TransposeModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

using miditest::Ids;
using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::Pitches;
using miditest::SavedText;

namespace
{
using Transpose = miditest::ModuleTest<TransposeModule>;

// Feeds TransposeModule with note frames and audio blocks and checks the voices, the scaled
// values, the knob texts and the saved state. The module starts its own voice for an input note,
// takes its id from the NextVoiceId counter, and keeps the link between the two in sources. A
// later frame either follows the input or, when the target note has changed, ends the voice and
// strikes a new one. Tests set knob values between 0 and 1 and then process a frame to see the
// effect.
TEST_F(Transpose, DefaultsPassNotesUnchangedUnderNewIds)
{
    auto m = Make();
    EXPECT_FLOAT_EQ(float(m->modulations[TransposeModule::kOctaves].Value()), 0.25f);
    EXPECT_EQ(apis.parent.ports[5][TransposeModule::kSwitch], kPortEnable);
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 60.2f, 90.0f);
    s.Strike(2, 64.0f, 70.0f);
    // The counter is read before the frame because each started voice takes the next id from it.
    const int32_t before = NextVoiceId.load();
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    ASSERT_EQ(out, &m->output);
    EXPECT_EQ(Ids(*out), (std::vector<int32_t>{before, before + 1}));
    EXPECT_EQ(Notes(*out), (std::vector<int32_t>{60, 64}));
    EXPECT_EQ(Pitches(*out), (std::vector<float>{60.2f, 64.0f}));
    EXPECT_EQ(out->notes.voices[0].velocity, 90.0f);
    EXPECT_EQ(out->notes.voices[0].age, 1);
    // The octave setting is already worked out while the switch is off; it just does not reach the
    // notes.
    EXPECT_EQ(m->octaves, -1);

    // Following: same ids, the input's pitch and level, until the input ends.
    for (int k = 0; k < 4; ++k)
    {
        s.Next();
        s.Bend(1, 60.2f + 0.1f * float(k));
        s.Level(2, 50.0f - float(k));
        // The result can be ignored here: out still points to the module's output, which is
        // updated in place.
        m->ProcessNoteFrame(&s.frame);
        EXPECT_EQ(Ids(*out), (std::vector<int32_t>{before, before + 1}));
        EXPECT_FLOAT_EQ(out->notes.voices[0].pitch.Newest(), 60.2f + 0.1f * float(k));
        EXPECT_FLOAT_EQ(out->notes.voices[1].amplitude.Newest(), 50.0f - float(k));
    }
    s.Next();
    s.End(1);
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(*out), (std::vector<int32_t>{before + 1}));
    // The link to an ended input must go together with its voice, or it would stay behind as a
    // stale entry.
    EXPECT_EQ(m->sources.size(), 1);
}

TEST_F(Transpose, SwitchingOnRestrikesEverySoundingNoteAnOctaveDownAtItsLevel)
{
    auto m = Make();
    apis.parent.Publish();
    InputStream s;
    s.Strike(1, 60.0f, 100.0f);
    s.Strike(2, 64.3f, 100.0f);
    m->ProcessNoteFrame(&s.frame);
    // The ids are copied now, since the output is overwritten by the following frames.
    const std::vector<int32_t> first = Ids(m->output);
    s.Next();
    s.Level(1, 40.0f);
    s.Level(2, 30.0f);
    m->ProcessNoteFrame(&s.frame);

    Set(*m, TransposeModule::kSwitch, 1.0);
    s.Next();
    OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Notes(*out), (std::vector<int32_t>{48, 52}));
    EXPECT_EQ(Pitches(*out), (std::vector<float>{48.0f, 64.3f - 12.0f}));
    ASSERT_EQ(out->notes.count, 2);
    // The new strike takes the level the note had reached, 40, and not the 100 it was first struck
    // with.
    EXPECT_EQ(out->notes.voices[0].velocity, 40.0f);
    EXPECT_EQ(out->notes.voices[1].velocity, 30.0f);
    // None of the old ids may come back, because a new id is what marks a voice as a fresh strike
    // and not a continued one.
    for (int32_t id : Ids(*out))
        EXPECT_EQ(std::count(first.begin(), first.end(), id), 0) << id;
    // A steady shift keeps them.
    const std::vector<int32_t> shifted = Ids(*out);
    s.Next();
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(Ids(*out), shifted);
}

TEST_F(Transpose, ShiftsMoveTheTargetToTheNearestNote)
{
    struct Case
    {
        double semitones, cents, octaves; // knob values
        float pitch;
        int32_t note;
        float outPitch;
    };
    // The knobs stand for 24 * v - 12 semitones, 100 * v - 50 cents and 4 * v - 2 octaves. In the
    // fifth case 60 - 12 - 24 gives 24. The note is the pitch rounded to the nearest whole number
    // with halves going up, while the pitch itself keeps its fraction.
    const Case cases[] = {
        {0.5, 1.0, 0.5, 60.0f, 61, 60.5f},  // +50 cents
        {0.5, 0.0, 0.5, 60.0f, 60, 59.5f},  // -50 cents: 59.5 rounds up
        {1.0, 0.5, 0.5, 60.0f, 72, 72.0f},  // +12 semitones
        {0.5, 0.5, 1.0, 40.0f, 64, 64.0f},  // +2 octaves
        {0.0, 0.5, 0.0, 60.0f, 24, 24.0f},  // -2 octaves - 12
        {0.5, 0.75, 0.5, 60.0f, 60, 60.25f} // +25 cents
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note);
        auto m = Make();
        Set(*m, TransposeModule::kSemitones, c.semitones);
        Set(*m, TransposeModule::kCents, c.cents);
        Set(*m, TransposeModule::kOctaves, c.octaves);
        Set(*m, TransposeModule::kSwitch, 1.0);
        InputStream s;
        s.Strike(1, c.pitch);
        OndrelFrame* out = m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(out->notes.count, 1);
        EXPECT_EQ(out->notes.voices[0].note, c.note);
        EXPECT_FLOAT_EQ(out->notes.voices[0].pitch.Newest(), c.outPitch);
    }
}

TEST_F(Transpose, ATargetOutsideTheNoteRangeEndsTheNoteWithoutReplacement)
{
    struct Case
    {
        float pitch;
        double octaves;
    };
    // One octave up takes 120 to 132 and two octaves down take 20 to -4, both outside MIDI's 0 to
    // 127.
    for (const Case& c : {Case{120.0f, 0.75}, Case{20.0f, 0.0}})
    {
        SCOPED_TRACE(c.pitch);
        auto m = Make();
        // With no shift at first, the note does start, so what follows tests the end of a sounding
        // voice.
        Set(*m, TransposeModule::kOctaves, 0.5);
        Set(*m, TransposeModule::kSwitch, 1.0);
        InputStream s;
        s.Strike(1, c.pitch);
        m->ProcessNoteFrame(&s.frame);
        ASSERT_EQ(Notes(m->output), (std::vector<int32_t>{int32_t(c.pitch)}));
        Set(*m, TransposeModule::kOctaves, c.octaves);
        s.Next();
        const int32_t before = NextVoiceId.load();
        m->ProcessNoteFrame(&s.frame);
        EXPECT_EQ(m->output.notes.count, 0);
        // Although the input note still sounds, its link is gone, so the next frame does not try
        // to start it again.
        EXPECT_TRUE(m->sources.empty());
        EXPECT_EQ(NextVoiceId.load(), before + 1); // the refused start took its id
        s.Next();
        m->ProcessNoteFrame(&s.frame);
        EXPECT_EQ(m->output.notes.count, 0);
    }
}

TEST_F(Transpose, ANinthNewNoteIsNotStarted)
{
    auto m = Make();
    apis.parent.Publish();
    InputStream s;
    for (int k = 0; k < 9; ++k)
        s.Strike(k + 1, 40.0f + float(k));
    m->ProcessNoteFrame(&s.frame);
    // Unlike the sustain module, which replaces its quietest voice, this one keeps the first eight
    // and leaves note 48 out.
    EXPECT_EQ(Notes(m->output), (std::vector<int32_t>{40, 41, 42, 43, 44, 45, 46, 47}));
    s.Next();
    // Note 48 goes on in the input, but it is no longer new and so must not slip in later.
    m->ProcessNoteFrame(&s.frame);
    EXPECT_EQ(m->output.notes.count, 8);
}

TEST_F(Transpose, KnobsShowWholeNumbersWithAPlusOnlyAboveZero)
{
    struct Case
    {
        int parameter;
        double value;
        const char* text;
    };
    // A cents value of 0.51 gives 51 - 50 = 1, shown with a plus; zero and negative values get
    // none.
    const Case cases[] = {
        {TransposeModule::kSemitones, 1.0, "+12"}, {TransposeModule::kSemitones, 0.5, "0"},
        {TransposeModule::kSemitones, 0.0, "-12"}, {TransposeModule::kOctaves, 0.0, "-2"},
        {TransposeModule::kOctaves, 0.25, "-1"},   {TransposeModule::kOctaves, 0.75, "+1"},
        {TransposeModule::kCents, 0.51, "+1"},     {TransposeModule::kCents, 0.0, "-50"},
    };
    auto m = Make();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        m->modulations[c.parameter].SetValue(c.value);
        Texture* knob = m->parameterTextures[c.parameter];
        // Several cases share a knob, so it is emptied to make sure the label found was drawn by
        // this case.
        knob->Clear();
        m->DrawParameter(c.parameter, knob, true);
        EXPECT_TRUE(knob->HasLabel(c.text));
    }
    EXPECT_EQ(TransposeModule::ValueText(0), "0");
    EXPECT_EQ(TransposeModule::SemitonesOf(0.52), 0);  // 12.48 - 12
    EXPECT_EQ(TransposeModule::SemitonesOf(0.521), 1); // 12.504 - 12
    Texture* other = m->parameterTextures[5];
    m->DrawParameter(5, other, false);
    EXPECT_TRUE(other->IsEmpty());
}

// No note frame is run first, so the audio path has to work out the shift from the settings by
// itself.
TEST_F(Transpose, SwitchOnScalesTheSplitBlocksValuesByTheShiftsRatio)
{
    struct Case
    {
        bool on;
        double octaves, semitones;
        float ratio;
    };
    // The ratio is 2 to the power of the shift in semitones / 12: -12 gives 0.5 and +12 gives 2.
    // In the last case an octave up and 12 semitones down cancel out to 1.
    const Case cases[] = {
        {true, 0.25, 0.5, 0.5f}, {false, 0.25, 0.5, 1.0f}, {true, 0.5, 1.0, 2.0f}, {true, 0.75, 0.0, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ratio);
        auto m = Make();
        Set(*m, TransposeModule::kSwitch, c.on ? 1.0 : 0.0);
        Set(*m, TransposeModule::kOctaves, c.octaves);
        Set(*m, TransposeModule::kSemitones, c.semitones);
        SignalBlock block(128);
        SignalBlock::SplitArea* split = block.AsSplit(48000.0);
        // All four parts are filled up to the full capacity, beyond the block's 128 frames, so
        // that a write outside the first 128 values of part 0 would show.
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < SignalBlock::kMaxFrames; ++k)
                split->part[p][k] = 100.0f + float(k);
        OndrelFrame frame;
        EXPECT_EQ(m->ProcessAudioFrame(block, &frame), &frame);
        EXPECT_EQ(split->sampleRate, 48000.0);
        for (int k = 0; k < 128; ++k)
            ASSERT_FLOAT_EQ(split->part[0][k], (100.0f + float(k)) * c.ratio) << k;
        for (int k = 128; k < SignalBlock::kMaxFrames; ++k)
            ASSERT_EQ(split->part[0][k], 100.0f + float(k)) << k;
        EXPECT_EQ(split->part[1][0], 100.0f);
    }
    // Other kinds pass unchanged.
    auto m = Make();
    Set(*m, TransposeModule::kSwitch, 1.0);
    SignalBlock mono(128);
    mono.AsMono()->samples[0] = 0.25f;
    // A null frame is accepted along with the block here.
    m->ProcessAudioFrame(mono, nullptr);
    EXPECT_EQ(mono.Mono()->samples[0], 0.25f);
}

TEST_F(Transpose, StatesRoundTrip)
{
    struct Case
    {
        std::string state;
        std::string saved;
    };
    // Values are saved in a fixed order whatever the order in the loaded text. A missing value
    // keeps its default, but one that is not a number loads as 0.
    const Case cases[] = {
        {"", "semitones : 0.50\ncents : 0.50\noctaves : 0.25\nswitch : 0.00\n"},
        {"octaves : 0.75\nswitch : 1\ncents : 0.2\n",
         "semitones : 0.50\ncents : 0.20\noctaves : 0.75\nswitch : 1.00\n"},
        {"semitones : x\n", "semitones : 0.00\ncents : 0.50\noctaves : 0.25\nswitch : 0.00\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        // The parent keeps these records between cases, so a value loaded by the previous case
        // would otherwise pass for a default.
        for (int i : {1, 2, 3, 7})
            apis.parent.Record(5, i) = ParameterRecord();
        apis.parent.ports[5][TransposeModule::kSwitch] = 0;
        ParsedState state(c.state);
        TransposeModule m(api, state.data);
        EXPECT_EQ(SavedText(m), c.saved);
        EXPECT_TRUE(m.LoadState(state.data));
        EXPECT_EQ(apis.parent.ports[5][TransposeModule::kSwitch], kPortEnable);
    }
    TransposeModule plain(api, LoadData{});
    EXPECT_FALSE(plain.LoadState(LoadData{}));
    const PanelAppearance style = plain.GetPanelStyle();
    EXPECT_EQ(style.width, 2.0f);
    EXPECT_EQ(style.second, 3);
}

TEST_F(Transpose, FollowingAndRestrikingSixteenVoicesAllocatesNothing)
{
    auto m = Make();
    // The switch is on from the start, so changing the semitones below really moves the target
    // notes.
    Set(*m, TransposeModule::kSwitch, 1.0);
    miditest::BusyStream s;
    SignalBlock block(128);
    block.AsSplit(48000.0);
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 200; ++n)
    {
        m->ProcessNoteFrame(&s.frame);
        m->ProcessAudioFrame(block, &s.frame);
        s.Advance();
        // A new shift every seventh frame forces the sounding notes to be struck again, and the
        // frames between them only follow. n % 25 stays within 0 to 24, so the knob stays within 0
        // to 1; n = 7 gives 7 / 24, which is -5 semitones.
        if (n % 7 == 0)
            Set(*m, TransposeModule::kSemitones, double(n % 25) / 24.0);
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
