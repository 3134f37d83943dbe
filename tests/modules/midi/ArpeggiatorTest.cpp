// The arpeggiator at 120 BPM on a running transport: which held note a row
// plays for one to seven held notes, the default up-and-down pattern
// rendered to MIDI and read back by python3-mido, strikes, holds and rests
// step by step, releasing the strings, the main switch and no allocation per
// frame.
#include "SequencerTestSupport.h"

#include "modules/midi/ArpeggiatorModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using seqtest::RunBlock;

namespace
{
class Arpeggiator : public seqtest::PlayedGrid<ArpeggiatorModule>
{
protected:
    // Pattern 0 becomes the columns given (the rows set in each step; steps
    // beyond the list are empty), published to the audio copy.
    void SetColumns(const std::vector<std::vector<int>>& columns)
    {
        ClearPattern();
        for (size_t s = 0; s < columns.size(); ++s)
            for (int row : columns[s])
                m.grid[0][row][s] = 1;
        m.ObserveFrame(nullptr);
    }
};

TEST(ArpeggioPick, EveryRowForOneToSevenHeldNotes)
{
    // Held notes (id, pitch), unsorted, with a tie at 47 between ids 5 and 2;
    // the first n are held.
    const std::pair<int32_t, float> strings[] = {{7, 55.0f}, {3, 40.0f}, {5, 47.0f}, {2, 47.0f},
                                                 {9, 62.0f}, {4, 43.0f}, {8, 70.0f}};
    struct Pick
    {
        int32_t id;
        int offset;
    };
    constexpr Pick none{-1, 0};
    // Rows -1 to 5 for n = 1 to 7 held notes.
    const Pick expected[7][7] = {
        {none, {7, 0}, {7, 0}, {7, 0}, {7, 0}, {7, 0}, none},
        {none, {3, 0}, {7, 0}, {3, 12}, {7, 12}, {3, 24}, none},
        {none, {3, 0}, {5, 0}, {7, 0}, {5, 12}, {7, 12}, none},
        {none, {3, 0}, {2, 0}, {5, 0}, {7, 0}, {5, 12}, none},
        {none, {3, 0}, {2, 0}, {5, 0}, {7, 0}, {9, 0}, none},
        {none, {3, 0}, {4, 0}, {2, 0}, {5, 0}, {7, 0}, none},
        {none, none, none, none, none, none, none},
    };
    for (int n = 1; n <= 7; ++n)
    {
        OndrelFrame input;
        for (int i = 0; i < n; ++i)
            input.notes.AppendVoice()->Start(strings[i].first, static_cast<int32_t>(strings[i].second),
                                             strings[i].second, 80.0f, 0.5f, 0, 0);
        for (int row = -1; row <= 5; ++row)
        {
            int offset = -99;
            const int32_t id = ArpeggiatorModule::PickArpeggioNote(static_cast<float>(row), input, offset);
            const Pick& want = expected[n - 1][row + 1];
            EXPECT_EQ(id, want.id) << n << " held, row " << row;
            EXPECT_EQ(offset, want.offset) << n << " held, row " << row;
        }
    }
    int offset = -99;
    EXPECT_EQ(ArpeggiatorModule::PickArpeggioNote(0.0f, OndrelFrame{}, offset), -1);
    EXPECT_EQ(offset, 0);
}

// Holding 40, 45 and 50 through one bar of the default pattern: one note
// per sixteenth, each ending where the next begins.
TEST_F(Arpeggiator, TheDefaultPatternRunsUpAndDownTheHeldNotes)
{
    Hold({40.0f, 45.0f, 50.0f});
    rig.parent.Play();
    bool first = true;
    const std::vector<seqtest::MidoNote> notes =
        seqtest::RenderStepsWithMido(rig, m, 16.0, [&](double) -> OndrelFrame& {
            if (!first)
                played.Next();
            first = false;
            return played.frame;
        });

    const int expected[16] = {40, 45, 50, 57, 62, 57, 50, 45, 40, 45, 50, 57, 62, 57, 50, 45};
    const std::vector<seqtest::MidoNote> ons = seqtest::NoteOns(notes);
    std::string dump;
    for (const auto& n : notes)
        dump += std::to_string(n.tick) + " " + n.type + " " + std::to_string(n.note) + "\n";
    ASSERT_EQ(ons.size(), 16u) << dump;
    constexpr int kSixteenth = 6000; // 125 ms of samples
    for (int s = 0; s < 16; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_EQ(ons[size_t(s)].note, expected[s]);
        EXPECT_GE(ons[size_t(s)].tick, s * kSixteenth);
        EXPECT_LT(ons[size_t(s)].tick, s * kSixteenth + seqtest::kBlock);
        EXPECT_GT(ons[size_t(s)].velocity, 0);
    }
    // Never two notes at once: every note ends before the next one starts.
    int sounding = 0;
    for (const seqtest::MidoNote& n : notes)
    {
        sounding += n.type == "note_on" ? 1 : -1;
        ASSERT_LE(sounding, 1) << "tick " << n.tick;
        ASSERT_GE(sounding, 0) << "tick " << n.tick;
    }
}

// One held note: a step whose row changes strikes it again as a new voice,
// a step that keeps the row (or whose previous row is also set in it) holds
// it, and a step without a set cell is a rest that ends it.
TEST_F(Arpeggiator, OneHeldNoteIsStruckHeldOrRestedStepByStep)
{
    enum What
    {
        kStrike,
        kHold,
        kRest
    };
    const std::vector<std::vector<int>> columns{{2}, {2}, {3}, {3}, {}, {}, {1}, {1, 4}, {0}, {}};
    const What expected[16] = {kStrike, kHold, kStrike, kHold, kRest, kRest, kStrike, kHold,
                               kStrike, kRest, kRest,   kRest, kRest, kRest, kRest,   kRest};
    SetColumns(columns);
    Hold({52.3f});
    rig.parent.Play();

    int32_t previousId = 0;
    int lastStep = -1;
    RunUntil(16.0, [&](double at, const OndrelFrame& out) {
        const int s = static_cast<int>(at);
        const bool stepStarts = s != lastStep;
        lastStep = s;
        SCOPED_TRACE(s);
        if (expected[s] == kRest)
        {
            ASSERT_EQ(out.notes.count, 0);
            return;
        }
        ASSERT_EQ(out.notes.count, 1);
        const FrameVoice& v = out.notes.voices[0];
        EXPECT_EQ(v.note, 52);
        EXPECT_FLOAT_EQ(v.pitch.Newest(), 52.3f); // the string's pitch at the strike
        const bool struck = stepStarts && expected[s] == kStrike;
        EXPECT_EQ(v.age == 1, struck);
        EXPECT_EQ(v.id != previousId, struck);
        previousId = v.id;
    });
}

TEST_F(Arpeggiator, SevenHeldNotesGiveNoNote)
{
    Hold({40.0f, 45.0f, 50.0f, 55.0f, 59.0f, 64.0f, 69.0f});
    rig.parent.Play();
    RunUntil(32.0, [](double at, const OndrelFrame& out) { ASSERT_EQ(out.notes.count, 0) << at; });
}

// The arpeggio note outlives the string it started from while others are
// held, and ends in the frame the last string is released.
TEST_F(Arpeggiator, ReleasingEveryStringEndsTheNoteInThatFrame)
{
    Hold({40.0f, 45.0f, 50.0f});
    rig.parent.Play();
    RunUntil(1.5, [](double, const OndrelFrame&) {});
    ASSERT_EQ(miditest::Notes(m.output), std::vector<int32_t>{45});
    const int32_t sounding = m.output.notes.voices[0].id;

    played.End(2); // the string the note started from
    played.End(1);
    OndrelFrame* out = RunBlock(rig, m, played.frame);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].id, sounding);

    played.Next();
    played.End(3);
    out = RunBlock(rig, m, played.frame);
    EXPECT_EQ(out->notes.count, 0);
    RunUntil(4.0, [](double at, const OndrelFrame& f) { ASSERT_EQ(f.notes.count, 0) << at; });

    // Struck again, the next step plays.
    Hold({47.0f});
    RunUntil(5.0, [](double, const OndrelFrame&) {});
    EXPECT_EQ(miditest::Notes(m.output), std::vector<int32_t>{47}); // one held note plays on every row
}

// Switched off, the played notes pass unchanged while the arpeggio runs on
// inside; switched on again, its note sounds at once, not struck again.
TEST_F(Arpeggiator, SwitchedOffTheInputPassesWhileTheClockRuns)
{
    Hold({40.0f, 45.0f, 50.0f});
    m.modulations[ArpeggiatorModule::kSwitch].SetValue(0.0);
    rig.parent.Publish();
    EXPECT_TRUE(m.IsBypassed());
    rig.parent.Play();
    RunUntil(3.5, [&](double at, const OndrelFrame& out) {
        ASSERT_EQ(&out, &played.frame) << at;
        EXPECT_EQ(miditest::Notes(out), (std::vector<int32_t>{40, 45, 50}));
    });
    ASSERT_EQ(miditest::Notes(m.output), std::vector<int32_t>{57}); // step 3
    const int32_t sounding = m.output.notes.voices[0].id;

    m.modulations[ArpeggiatorModule::kSwitch].SetValue(1.0);
    rig.parent.Publish();
    const OndrelFrame* out = RunBlock(rig, m, played.frame);
    ASSERT_EQ(out, &m.output);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].id, sounding);
    EXPECT_GT(out->notes.voices[0].age, 1);
}

// The panel frames the cell that plays; a rest frames nothing.
TEST_F(Arpeggiator, ThePanelFramesThePlayingCell)
{
    SetColumns({{0}, {1}, {2}, {3}});
    Hold({40.0f});
    rig.parent.Play();
    const Sprite panel(400, 600);
    RunUntil(3.5, [](double, const OndrelFrame&) {});
    const std::vector<Sprite> framed = seqtest::PaintedWith(m, api, panel, m.hoverTexture);
    ASSERT_EQ(framed.size(), 1u);
    seqtest::ExpectSameRect(framed[0], seqtest::GridCell(panel, 0.33f, 5, 3, 3));

    RunUntil(4.5, [](double, const OndrelFrame&) {});
    EXPECT_TRUE(seqtest::PaintedWith(m, api, panel, m.hoverTexture).empty());
}

TEST_F(Arpeggiator, SixHeldNotesAllocateNothingPerFrame)
{
    Hold({40.0f, 45.0f, 50.0f, 55.0f, 59.0f, 64.0f});
    rig.parent.Play();
    RunBlock(rig, m, played.frame);
    ASSERT_EQ(m.output.notes.count, 1);
    tonvik::test::ScopedAllocationCount count;
    int struck = 0;
    for (int b = 0; b < 2000; ++b)
    {
        played.Next();
        const OndrelFrame* out = RunBlock(rig, m, played.frame);
        struck += out->notes.count == 1 && out->notes.voices[0].age == 1;
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_GE(struck, 40); // 2000 blocks are 42 sixteenths, each a new row
}
} // namespace
