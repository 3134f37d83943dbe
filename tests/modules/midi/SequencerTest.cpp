// The sequencer at 120 BPM on a running transport: row notes for every mode,
// notes that start where a cell changes and hold while it keeps its value,
// soft and loud velocities, the eight-voice limit, the input passing while
// stopped or switched off, a root change ending every note, no allocation
// per frame, and a bar rendered to MIDI and read back by python3-mido.
#include "SequencerTestSupport.h"

#include "modules/midi/SequencerModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using seqtest::Rig;
using seqtest::RunBlock;

namespace
{
class Sequencer : public ::testing::Test
{
protected:
    // Sets the row's cells of pattern 0 on the steps and publishes the grid.
    void SetRow(int row, std::initializer_list<int> steps, uint8_t value = 1)
    {
        for (int s : steps)
            m.grid[0][row][s] = value;
        m.ObserveFrame(nullptr);
    }
    // Blocks until the transport reaches the step (in sixteenths), each
    // frame's output noted by the callback.
    template <class Each>
    void RunUntil(double steps, Each each)
    {
        while (rig.parent.Steps() < steps)
        {
            const double at = rig.parent.Steps();
            each(at, *RunBlock(rig, m, input));
        }
    }

    Rig rig;
    ModuleAPI& api = rig.proxy;
    SequencerModule m{api, LoadData{}};
    OndrelFrame input;
};

TEST(SequencerRows, RowNotesFollowRootAndMode)
{
    struct Case
    {
        int root, mode, row, note;
    };
    const Case cases[] = {
        {2, 0, 0, 38}, {2, 0, 7, 50},  {2, 0, 14, 62}, {2, 0, 9, 54},   {0, 0, 7, 48},
        {0, 1, 2, 39}, {0, 1, 12, 56}, {0, 2, 0, 41},  {0, 2, 14, 55},  {5, 2, 7, 53},
        {0, 3, 8, 42}, {7, 3, 8, 42},  {11, 3, 0, 35}, {11, 3, 14, 55}, {11, 0, 14, 71},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SequencerModule::RowNote(c.row, c.root, c.mode), c.note)
            << "root " << c.root << " mode " << c.mode << " row " << c.row;
}

TEST_F(Sequencer, SelectorsChooseTheRowNotesAndAChangeEndsAllNotes)
{
    EXPECT_EQ(m.pitchSelector.GetItemName(2), "D");
    EXPECT_EQ(m.modeSelector.GetItemName(3), "DRUM MAP");
    m.pitchSelector.DoAction(2);
    SetRow(9, {0, 1, 2, 3, 4, 5, 6, 7});
    SetRow(8, {0, 1, 2, 3, 4, 5, 6});
    rig.parent.Play();
    const OndrelFrame* out = RunBlock(rig, m, input);
    ASSERT_EQ(miditest::Notes(*out), (std::vector<int32_t>{52, 54})); // D major: rows 8 and 9

    // Drum map: the held notes end at once; the next change of the cells
    // starts the drum notes.
    m.modeSelector.DoAction(3);
    out = RunBlock(rig, m, input);
    EXPECT_EQ(out->notes.count, 0);
    RunUntil(8.0, [](double, const OndrelFrame& f) { EXPECT_EQ(f.notes.count, 0); });
    SetRow(8, {8});
    RunUntil(8.5, [](double, const OndrelFrame&) {});
    EXPECT_EQ(miditest::Notes(m.output), std::vector<int32_t>{42});
}

TEST_F(Sequencer, ANoteStartsWhereItsCellsBeginAndEndsWhereTheyStop)
{
    SetRow(7, {0, 1, 2, 3});
    rig.parent.Play();
    int starts = 0;
    int32_t id = 0;
    RunUntil(16.0, [&](double at, const OndrelFrame& out) {
        const bool sounding = at < 4.0;
        ASSERT_EQ(out.notes.count, sounding ? 1 : 0) << at;
        if (!sounding)
            return;
        const FrameVoice& v = out.notes.voices[0];
        EXPECT_EQ(v.note, 48);
        EXPECT_EQ(v.velocity, 42.0f);
        if (v.age == 1)
        {
            ++starts;
            id = v.id;
        }
        EXPECT_EQ(v.id, id);
    });
    EXPECT_EQ(starts, 1);
}

TEST_F(Sequencer, ARowSetOnEveryStepNeverStarts)
{
    SetRow(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 2);
    rig.parent.Play();
    RunUntil(32.0, [](double at, const OndrelFrame& out) { ASSERT_EQ(out.notes.count, 0) << at; });
}

TEST_F(Sequencer, SoftThenLoudEndsTheSoftNoteAndStartsALoudOne)
{
    SetRow(5, {0}, 1);
    SetRow(5, {1}, 2);
    rig.parent.Play();
    std::vector<std::pair<int32_t, float>> started; // id, velocity
    RunUntil(3.0, [&](double, const OndrelFrame& out) {
        ASSERT_LE(out.notes.count, 1);
        if (out.notes.count == 1 && out.notes.voices[0].age == 1)
            started.emplace_back(out.notes.voices[0].id, out.notes.voices[0].velocity);
    });
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].second, 42.0f);
    EXPECT_EQ(started[1].second, 127.0f);
    EXPECT_NE(started[0].first, started[1].first);
    EXPECT_EQ(m.output.notes.count, 0); // step 2 is empty again
    EXPECT_EQ(SequencerModule::CellVelocity(7), 84.0f);
}

TEST_F(Sequencer, ANinthNoteTakesAnIdButDoesNotStart)
{
    for (int row = 0; row < 9; ++row)
        SetRow(row, {0});
    rig.parent.Play();
    const int32_t before = NextVoiceId.load();
    const OndrelFrame* out = RunBlock(rig, m, input);
    EXPECT_EQ(out->notes.count, 8);
    EXPECT_EQ(NextVoiceId.load(), before + 9);
    EXPECT_EQ(miditest::Notes(*out), (std::vector<int32_t>{36, 38, 40, 41, 43, 45, 47, 48}));
}

TEST_F(Sequencer, StoppedOrSwitchedOffTheInputPasses)
{
    miditest::InputStream played;
    played.Strike(1, 64.0f);
    SetRow(7, {0, 1, 2, 3, 4, 5, 6, 7});
    // Stopped: the input passes.
    EXPECT_EQ(RunBlock(rig, m, played.frame), &played.frame);

    rig.parent.Play();
    const OndrelFrame* out = RunBlock(rig, m, played.frame);
    EXPECT_EQ(out, &m.output);
    EXPECT_EQ(miditest::Notes(*out), std::vector<int32_t>{48});

    // Stopping ends the sequenced note in that frame.
    rig.parent.Stop();
    played.Next();
    EXPECT_EQ(RunBlock(rig, m, played.frame), &played.frame);
    EXPECT_EQ(m.output.notes.count, 0);

    // Switched off while playing: the input passes, and the module reports
    // itself bypassed.
    rig.parent.Play();
    m.modulations[SequencerModule::kSwitch].SetValue(0.0);
    rig.parent.Publish();
    EXPECT_TRUE(m.IsBypassed());
    played.Next();
    EXPECT_EQ(RunBlock(rig, m, played.frame), &played.frame);
    EXPECT_EQ(m.output.notes.count, 0);
}

TEST_F(Sequencer, EightSoundingNotesAllocateNothingPerFrame)
{
    for (int row = 0; row < 8; ++row)
        SetRow(row, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12});
    rig.parent.Play();
    RunBlock(rig, m, input);
    ASSERT_EQ(m.output.notes.count, 8);
    tonvik::test::ScopedAllocationCount count;
    for (int b = 0; b < 2000; ++b)
        RunBlock(rig, m, input);
    EXPECT_EQ(count.Allocations(), 0);
}

// One bar, a note on every step (rows 7 and 9 alternating), rendered to
// legacy MIDI block by block, written as a standard MIDI file whose ticks
// are samples (24000 per quarter at 120 BPM and 48 kHz) and read by mido.
TEST_F(Sequencer, ABarRenderedToMidiHasItsNoteOnsOnTheSixteenths)
{
    for (int s = 0; s < 16; ++s)
        m.grid[0][s % 2 == 0 ? 7 : 9][s] = s % 4 == 0 ? 2 : 1;
    m.ObserveFrame(nullptr);
    rig.parent.Play();

    const std::vector<seqtest::MidoNote> ons =
        seqtest::NoteOns(seqtest::RenderStepsWithMido(rig, m, 16.0, [&](double) -> OndrelFrame& { return input; }));
    ASSERT_EQ(ons.size(), 16u);
    constexpr int kSixteenth = 6000; // 125 ms of samples
    for (int s = 0; s < 16; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_GE(ons[size_t(s)].tick, s * kSixteenth);
        EXPECT_LT(ons[size_t(s)].tick, s * kSixteenth + seqtest::kBlock);
        EXPECT_EQ(ons[size_t(s)].note, s % 2 == 0 ? 48 : 52);
        EXPECT_EQ(ons[size_t(s)].velocity, s % 4 == 0 ? 127 : 42);
    }
}

} // namespace
