// The step-grid base as the sequencer and a 5-row grid use it: the saved
// grid (byte for byte against a fixture), loading and its failures, clicks on
// cells, the pattern buttons with their blinking highlight and the bar-start
// pattern switch, the random step choice and the negative-position mapping.
#include "SequencerTestSupport.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "modules/midi/SequencerModule.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using seqtest::Rig;

namespace
{
using Rows = std::vector<std::vector<std::string>>;

// "grid : [ ... ]" from pattern lists of rows of value texts.
std::string GridState(const std::vector<Rows>& patterns)
{
    // Commas are written only between items, so a pattern with no rows becomes "[]" and a
    // one-value row "[1]". Nothing checks counts or values here, which lets the loading tests pass
    // malformed grids.
    std::string text = "grid : [ ";
    for (size_t p = 0; p < patterns.size(); ++p)
    {
        text += p > 0 ? ", [" : "[";
        for (size_t r = 0; r < patterns[p].size(); ++r)
        {
            text += r > 0 ? ", [" : "[";
            for (size_t s = 0; s < patterns[p][r].size(); ++s)
                text += (s > 0 ? "," : "") + patterns[p][r][s];
            text += "]";
        }
        text += "]";
    }
    return text + " ]\n";
}

// Cells are texts rather than numbers so that a test can put in something like "abc" or "7x".
Rows ZeroRows(int rows, int values)
{
    return Rows(size_t(rows), std::vector<std::string>(size_t(values), "0"));
}

// The EXPECT only records a failed save; the text is still returned and the test goes on to
// compare it.
std::string SavedBytes(OndrelModule& module)
{
    ByteBuffer writer;
    EXPECT_TRUE(module.SaveState(writer, nullptr));
    return writer.ToIndentedText();
}

// A cell loaded as 0 looks the same as one never written, so the load cases mark the cells they
// count with non-zero values.
int CountSet(const SequencerModule& m)
{
    int n = 0;
    for (const auto& pattern : m.grid)
        for (const auto& row : pattern)
            for (uint8_t v : row)
                n += v != 0 ? 1 : 0;
    return n;
}

// A rack panel of 400 x 600 pixels and the pointer clicking a point of it.
const Sprite kPanel(400, 600);

// x and y are fractions of the panel, and the cast drops the fraction of a pixel.
MouseState ClickAt(float x, float y)
{
    MouseState mouse;
    mouse.mx = static_cast<int32_t>(kPanel.xx + x * kPanel.ww);
    mouse.my = static_cast<int32_t>(kPanel.yy + y * kPanel.hh);
    mouse.clicked = 1;
    return mouse;
}

// The centre of the cell (step, row) of a grid whose area is (0, 0.11, 1, h).
MouseState ClickCell(int step, int row, int rows, float h)
{
    // The half puts the point mid-cell, well away from rounding at the edges, and rows count from
    // the bottom. Step 3, row 9 of 15 with h 0.66 gives x = 3.5 / 16 = 0.21875 and y = 0.11 + 0.66
    // * 5.5 / 15 = 0.352, about 87 pixels across and 211 down.
    const float x = (static_cast<float>(step) + 0.5f) / 16.0f;
    const float y = 0.11f + h * (static_cast<float>(rows - 1 - row) + 0.5f) / static_cast<float>(rows);
    return ClickAt(x, y);
}

class StepGrid : public ::testing::Test
{
protected:
    Rig rig;
    // Refers into rig, so rig has to stay declared before it.
    ModuleAPI& api = rig.proxy;
};

TEST_F(StepGrid, EmptyGridSavesTheFixtureText)
{
    SequencerModule m(api, LoadData{});
    const juce::File fixture =
        juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/modules/midi/fixtures/sequencer_empty_grid.txt");
    // Stops here when the fixture is missing, so that it isn't reported as a difference in the
    // saved text.
    ASSERT_TRUE(fixture.existsAsFile());
    EXPECT_EQ(SavedBytes(m), fixture.loadFileAsString().toStdString());
}

TEST_F(StepGrid, FilledGridRoundTripsEveryCell)
{
    SequencerModule m(api, LoadData{});
    // The factors give neighbouring steps, rows and patterns different values, so swapped indices
    // would show. The last cell is (291 + 434 + 105) % 256 = 62. Many values lie above what a
    // click can set, so the round trip also proves that they aren't clamped.
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 15; ++r)
            for (int s = 0; s < 16; ++s)
                m.grid[p][r][s] = static_cast<uint8_t>((p * 97 + r * 31 + s * 7) % 256);
    const std::string saved = SavedBytes(m);
    const miditest::ParsedState state(saved);
    SequencerModule back(api, state.data);
    EXPECT_EQ(std::memcmp(back.grid, m.grid, sizeof m.grid), 0);
    EXPECT_EQ(SavedBytes(back), saved);

    // The first and last cells of a grid with another row count: an offset computed for 15 rows
    // would misplace the last one.
    Grid5 small(api, 1);
    small.grid[3][4][15] = 1;
    small.grid[0][0][0] = 1;
    const miditest::ParsedState smallState(SavedBytes(small));
    Grid5 smallBack(api, 1);
    EXPECT_TRUE(smallBack.LoadState(smallState.data));
    EXPECT_EQ(std::memcmp(smallBack.grid, small.grid, sizeof small.grid), 0);
}

TEST_F(StepGrid, LoadingFailsWhereTheGridIsMalformed)
{
    const Rows zeros = ZeroRows(15, 16);
    Rows first = zeros;
    first[0].assign(16, "1");
    Rows seventeen = first;
    // Row 0 gives 16 set cells and row 2 another 16 before its seventeenth value fails the load,
    // hence the 32 expected below. Cells written before a failure stay.
    seventeen[2].assign(17, "2");
    Rows fourteen = ZeroRows(14, 16);
    // One set cell, so that the expected count of 0 proves the pattern was refused before any of
    // it was written.
    fourteen[0][0] = "1";
    Rows shortRow = zeros;
    shortRow[4] = {"1", "2", "1"};
    struct Case
    {
        const char* what;
        std::string state;
        bool loads;
        int setCells; // cells written before the load ended
    };
    // A wrong count of patterns or rows fails before a cell is written, while too many values fail
    // only on reaching the extra one. A short row is accepted. The malformed entries stand before
    // a valid grid, and their count of 0 shows that the grid is then not read.
    const Case cases[] = {
        {"three patterns", GridState({first, first, first}), false, 0},
        {"fourteen rows", GridState({fourteen, zeros, zeros, zeros}), false, 0},
        {"seventeen values", GridState({seventeen, zeros, zeros, zeros}), false, 32},
        {"a short row", GridState({zeros, shortRow, zeros, zeros}), true, 3},
        {"an entry of two children", "other : B\n{\na : 1\nb : 2\n}\n" + GridState({first, zeros, zeros, zeros}), false,
         0},
        {"an empty block", "empty : E\n{\n}\n" + GridState({first, zeros, zeros, zeros}), false, 0},
        {"other entries ignored", "other : 1\n" + GridState({first, zeros, zeros, zeros}), true, 16},
        {"empty patterns \"[]\" are skipped", GridState({Rows{}, first, Rows{}, Rows{}}), true, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const miditest::ParsedState state(c.state);
        SequencerModule m(api, LoadData{});
        EXPECT_EQ(m.LoadState(state.data), c.loads);
        EXPECT_EQ(CountSet(m), c.setCells);
        SequencerModule made(api, state.data); // the constructor loads the same way
        EXPECT_EQ(CountSet(made), c.setCells);
    }
}

TEST_F(StepGrid, ValuesLoadAsDecimalLowBits)
{
    struct Case
    {
        const char* text;
        uint8_t cell;
    };
    // 300 keeps its low byte, 300 - 256 = 44. The long number is not merely cut to its low byte,
    // which would be 255: it gives 0. Digits before other characters still count, as in "7x".
    const Case cases[] = {{"abc", 0}, {"300", 44}, {"2", 2}, {"7x", 7}, {"99999999999", 0}, {"255", 255}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Rows rows = ZeroRows(15, 16);
        rows[5][9] = c.text;
        // The neighbour shows that an unreadable value neither ends the row nor shifts it.
        rows[5][8] = "1";
        const Rows zeros = ZeroRows(15, 16);
        const miditest::ParsedState state(GridState({zeros, rows, zeros, zeros}));
        SequencerModule m(api, state.data);
        EXPECT_EQ(m.grid[1][5][9], c.cell);
        EXPECT_EQ(m.grid[1][5][8], 1);
    }
    EXPECT_EQ(GridCellOf("  -1"), 255);
}

TEST_F(StepGrid, ClicksCycleACellUpToTheMaximum)
{
    SequencerModule seq(api, LoadData{});
    Grid5 five(api, 1);
    struct Case
    {
        OndrelModule* module;
        uint8_t (*cell)(OndrelModule*);
        MouseState click;
        std::vector<int> values;
    };
    // The lambdas capture nothing, so they convert to plain function pointers, and each casts to
    // the concrete type to reach its grid. The value lists run past the wrap to 0: after 2 for the
    // sequencer, after 1 for the small grid.
    const Case cases[] = {
        {&seq,
         [](OndrelModule* m) { return static_cast<SequencerModule*>(m)->grid[0][9][3]; },
         ClickCell(3, 9, 15, 0.66f),
         {1, 2, 0, 1}},
        {&five,
         [](OndrelModule* m) { return static_cast<Grid5*>(m)->grid[0][1][12]; },
         ClickCell(12, 1, 5, 0.33f),
         {1, 0, 1}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.cell(c.module), 0);
        for (int expected : c.values)
        {
            // A fresh copy makes every paint start from the same click.
            MouseState mouse = c.click;
            c.module->PaintBody(kPanel, mouse, nullptr);
            EXPECT_EQ(c.cell(c.module), expected);
        }
        // A muted pointer edits nothing.
        MouseState muted = c.click;
        muted.mute = 1;
        // Both lists end on 1, so an edit by the muted click would change the value.
        const uint8_t before = c.cell(c.module);
        c.module->PaintBody(kPanel, muted, nullptr);
        EXPECT_EQ(c.cell(c.module), before);
    }
}

// Whether the pattern highlight was among the panel's sprites this frame.
bool HighlightDrawn(ModuleAPI& api, const SequencerModule& m)
{
    // The list isn't cleared here; callers clear it before painting, or an earlier frame's
    // highlight would count.
    for (const Sprite& s : api.GetSprites())
        if (s.kind == kSpriteTexture && s.texture == m.patternHighlightTexture)
            return true;
    return false;
}

TEST_F(StepGrid, PatternButtonBlinksUntilTheBarStartThenPlays)
{
    SequencerModule m(api, LoadData{});
    m.grid[2][7][0] = 2; // pattern 2 plays row 7 on the bar start
    rig.parent.Publish();
    rig.parent.Play();
    OndrelFrame input;
    // Into the bar, then button 2 (right half, first row).
    for (int b = 0; b < 200; ++b)
        seqtest::RunBlock(rig, m, input);
    MouseState press = ClickAt(0.02f + 0.15f, 0.8f + 0.045f);
    api.ClearSprites();
    m.PaintBody(kPanel, press, nullptr);
    // Parameter 1 holds the pattern as a fraction of the last index, so pattern 2 of 0 to 3 is
    // 2/3.
    EXPECT_NEAR(m.modulations[1].Value(), 2.0 / 3.0, 1e-6);
    rig.parent.Publish();

    int lit = 0, dark = 0;
    // The 200 blocks above end at 25600 samples, step 4.27. A bar is 96000 samples, exactly 750
    // blocks, so this loop runs 550 more and leaves the transport precisely on step 16, not yet
    // processed.
    while (rig.parent.Steps() < 16.0)
    {
        seqtest::RunBlock(rig, m, input);
        EXPECT_EQ(m.currentPattern.load(), 0);
        EXPECT_EQ(m.pendingPattern.load(), 2);
        // Pattern 0 is empty, so a note here would mean that pattern 2 had started early.
        EXPECT_EQ(m.output.notes.count, 0);
        api.ClearSprites();
        MouseState idle;
        m.PaintBody(kPanel, idle, nullptr);
        (HighlightDrawn(api, m) ? lit : dark) += 1;
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(dark, 100);

    // The bar start: pattern 2 plays, parameter 1 shows it, the highlight stays.
    const OndrelFrame* out = seqtest::RunBlock(rig, m, input);
    EXPECT_EQ(m.currentPattern.load(), 2);
    EXPECT_NEAR(m.modulations[1].Value(), 2.0 / 3.0, 1e-6);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].note, 48);
    for (int b = 0; b < 10; ++b)
    {
        seqtest::RunBlock(rig, m, input);
        api.ClearSprites();
        MouseState idle;
        m.PaintBody(kPanel, idle, nullptr);
        EXPECT_TRUE(HighlightDrawn(api, m));
    }
}

TEST_F(StepGrid, BarStartChoosesTheLowerOfTwoCellsFortyPercentOfTheTime)
{
    SequencerModule m(api, LoadData{});
    m.grid[0][3][5] = 1;
    m.grid[0][10][5] = 2;
    m.grid[0][12][9] = 1; // one set cell: always chosen
    // A marker that no row can produce, since choices are stored as row minus 7.
    m.stepChoice[2] = 99.0f;
    rig.parent.Publish();
    OndrelFrame input;
    constexpr int kBars = 10000;
    int lower = 0, upper = 0;
    for (int bar = 0; bar < kBars; ++bar)
    {
        // The jump by four quarters replaces the transport's advance, so one frame per bar is
        // enough.
        rig.parent.Play(4.0 * bar); // every frame a new bar start
        m.ProcessNoteFrame(&input);
        lower += m.stepChoice[5] == 3.0f - 7.0f ? 1 : 0;
        upper += m.stepChoice[5] == 10.0f - 7.0f ? 1 : 0;
        ASSERT_EQ(m.stepChoice[9], 12.0f - 7.0f);
    }
    EXPECT_EQ(lower + upper, kBars);
    // For independent draws the standard deviation is sqrt(0.4 * 0.6 / 10000), about 0.005, so the
    // tolerance is some four deviations wide.
    EXPECT_NEAR(static_cast<double>(lower) / kBars, 0.4, 0.02);
    EXPECT_EQ(m.stepChoice[2], 99.0f); // the sequencer keeps an empty step's old choice
}

TEST_F(StepGrid, NegativePositionsMapOntoTheBar)
{
    SequencerModule m(api, LoadData{});
    struct Case
    {
        double quarters;
        int index;
    };
    // Index is the floor of quarters * 4, wrapped into 0 to 15: -1.0 gives -4 and so 12, while
    // 3.76 gives 15.04 and so 15.
    const Case cases[] = {{-1.0, 12}, {-0.25, 15}, {-4.0, 0}, {0.0, 0}, {3.76, 15}, {4.0, 0}};
    for (const Case& c : cases)
    {
        rig.parent.Play(c.quarters);
        const auto step = m.RunStepClock();
        EXPECT_EQ(step.index, c.index) << c.quarters;
        // Each step is handed back before the position jumps to the next case.
        m.EndStepClock(step);
    }
    // A pre-roll bar plays its cells.
    SequencerModule pre(api, LoadData{});
    pre.grid[0][7][12] = 1;
    // ProcessNoteFrame is called directly below, without RunBlock, so the edited cell is published
    // here first.
    pre.ObserveFrame(nullptr);
    rig.parent.Play(-1.0);
    OndrelFrame input;
    const OndrelFrame* out = pre.ProcessNoteFrame(&input);
    ASSERT_EQ(out->notes.count, 1);
    EXPECT_EQ(out->notes.voices[0].note, 48);
}

} // namespace
