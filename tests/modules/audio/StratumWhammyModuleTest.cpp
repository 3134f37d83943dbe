// The whammy pedal: the shift between FROM and TO at the knob's ends and
// middle, the partial frequencies it scales, its reels, its saved state (and
// a damaged one), its port, and no allocation per block.
#include "core/SignalBlock.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/StratumWhammyModule.h"
#include "tests/modules/midi/MidiModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Whammy = miditest::ModuleTest<StratumWhammyModule>;
using miditest::ParsedState;
using miditest::Pitches;
using miditest::SavedText;

// Each knob position is checked on two things, the pitches in the note frame and the partial
// frequencies in a split block, because one shift has to move both together.
TEST_F(Whammy, KnobEndsAndMiddleShiftByFromNothingAndTo)
{
    struct Case
    {
        double knob;
        float shift; // semitones with the creation values FROM -12, TO +12
    };
    // The shift runs in a straight line from FROM to TO: knob 0.25 gives -12 + 24 * 0.25 = -6. The
    // fourth case tells that line apart from a knob with only three stops.
    const Case cases[] = {{0.0, -12.0f}, {0.5, 0.0f}, {1.0, 12.0f}, {0.25, -6.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.knob);
        auto m = Make();
        EXPECT_EQ(m->from.load(), -12);
        EXPECT_EQ(m->to.load(), 12);
        Set(*m, StratumWhammyModule::kWhammy, c.knob);
        miditest::InputStream s;
        s.Strike(1, 52.0f);
        s.Strike(2, 64.3f);
        SignalBlock block(128);
        SignalBlock::SplitArea* split = block.AsSplit(48000.0);
        // Every entry gets its own frequency, 30 upward in steps of 41, so an entry that is
        // skipped, swapped or scaled twice shows up by its index.
        for (int i = 0; i < 256; ++i)
            split->part[0][i] = 30.0f + 41.0f * float(i);
        OndrelFrame* out = m->ProcessAudioFrame(block, &s.frame);
        ASSERT_EQ(out, &m->output);
        EXPECT_EQ(Pitches(*out), (std::vector<float>{52.0f + c.shift, 64.3f + c.shift}));
        EXPECT_EQ(out->notes.voices[0].note, 52);                        // the notes stay, the pitches move
        EXPECT_EQ(Pitches(s.frame), (std::vector<float>{52.0f, 64.3f})); // the input is not touched
        for (int i = 0; i < 256; ++i)
        {
            const float in = 30.0f + 41.0f * float(i);
            // Entries 0 to 127 are scaled, the last of them from 30 + 41 * 127 = 5237; entries 128
            // to 255 must come out exactly as they went in.
            if (i < 128)
            {
                // Single precision: the float ratio 1.0594631^s times the float frequency.
                const float ratio = std::pow(1.0594631f, c.shift);
                // Exact equality holds only while the module works out the ratio in float as
                // above; computing it in double could fail here. The looser check after it ties
                // that ratio to the true semitone, within 1e-5 of the frequency.
                ASSERT_EQ(block.Split()->part[0][i], in * ratio) << i;
                ASSERT_NEAR(block.Split()->part[0][i], in * std::pow(2.0, c.shift / 12.0), in * 1e-5) << i;
            }
            else
                ASSERT_EQ(block.Split()->part[0][i], in) << i;
        }
    }
}

TEST_F(Whammy, FromAndToSetTheRangeAndOtherBlocksKeepTheirAudio)
{
    auto m = Make();
    // DoAction takes a row, not a semitone. The FROM reel counts downward, so row 7 is -7, while
    // row 5 of the TO reel is +5.
    m->fromSelector.DoAction(7);
    m->toSelector.DoAction(5);
    EXPECT_EQ(m->from.load(), -7);
    EXPECT_EQ(m->to.load(), 5);
    // At 0.75 the shift is -7 + 12 * 0.75 = 2, so the voice struck at 60 must leave at 62.
    Set(*m, StratumWhammyModule::kWhammy, 0.75);
    EXPECT_DOUBLE_EQ(m->ShiftAt(0.75), -7.0 + 12.0 * 0.75);
    miditest::InputStream s;
    s.Strike(1, 60.0f);
    SignalBlock block(128);
    auto* stereo = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
    stereo->left[3] = 0.25f;
    OndrelFrame* out = m->ProcessAudioFrame(block, &s.frame);
    EXPECT_FLOAT_EQ(out->notes.voices[0].pitch.Newest(), 62.0f);
    ASSERT_EQ(block.kind, SignalBlock::kStereo);
    EXPECT_EQ(block.Stereo()->left[3], 0.25f);
    // Without a frame only the block is worked on.
    EXPECT_EQ(m->ProcessAudioFrame(block, nullptr), nullptr);
    // The output still holds the voice of the call before: a null frame neither clears it nor
    // shifts it a second time.
    EXPECT_FLOAT_EQ(m->output.notes.voices[0].pitch.Newest(), 62.0f);
}

TEST_F(Whammy, ReelsNameTheirThirteenSettingsAndQuestionMarksBeyond)
{
    auto m = Make();
    std::vector<std::string> from, to;
    // One row before the first and one after the last are asked for too, to pin down the text for
    // rows out of range.
    for (int i = -1; i <= 13; ++i)
    {
        from.push_back(m->fromSelector.GetItemName(i));
        to.push_back(m->toSelector.GetItemName(i));
    }
    EXPECT_EQ(from,
              (std::vector<std::string>{"?", "FROM 0", "FROM -1", "FROM -2", "FROM -3", "FROM -4", "FROM -5", "FROM -6",
                                        "FROM -7", "FROM -8", "FROM -9", "FROM -10", "FROM -11", "FROM -12", "?"}));
    EXPECT_EQ(to, (std::vector<std::string>{"?", "TO 0", "TO +1", "TO +2", "TO +3", "TO +4", "TO +5", "TO +6", "TO +7",
                                            "TO +8", "TO +9", "TO +10", "TO +11", "TO +12", "?"}));
    EXPECT_EQ(m->fromSelector.GetNumItems(), 13);
    // Row 12 is the creation value on both reels, -12 on one and +12 on the other.
    EXPECT_EQ(m->fromSelector.SelectedIndex(), 12);
    EXPECT_EQ(m->toSelector.SelectedIndex(), 12);
    m->fromSelector.DoAction(0);
    m->toSelector.DoAction(3);
    EXPECT_EQ(m->fromSelector.SelectedIndex(), 0);
    EXPECT_EQ(m->toSelector.SelectedIndex(), 3);
}

TEST_F(Whammy, StatesRoundTrip)
{
    struct Case
    {
        std::string state;
        std::string saved;
    };
    // A missing key keeps its creation value, but a value that is present and can't be read, or
    // doesn't fit an int, becomes 0 and not the default. The knob is saved with two decimals.
    const Case cases[] = {
        {"", "from : -12\nto : 12\nwhammy : 0.50\n"},
        {"from : -7\nto : 5\nwhammy : 0.3\n", "from : -7\nto : 5\nwhammy : 0.30\n"},
        {"to : abc\n", "from : -12\nto : 0\nwhammy : 0.50\n"},
        {"from : 9999999999\nto : 2\n", "from : 0\nto : 2\nwhammy : 0.50\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        // The passes share one parent, so its record and port are reset first; otherwise the port
        // check below could succeed on what the previous module left there.
        apis.parent.Record(5, StratumWhammyModule::kWhammy) = ParameterRecord();
        apis.parent.ports[5][StratumWhammyModule::kWhammy] = 0;
        ParsedState state(c.state);
        StratumWhammyModule m(api, state.data);
        EXPECT_EQ(SavedText(m), c.saved);
        EXPECT_EQ(apis.parent.ports[5][StratumWhammyModule::kWhammy], kPortValue);
        EXPECT_EQ(m.kind, kModuleKindStratumPedal);
        EXPECT_TRUE(m.UsesSplitInput());
    }
    StratumWhammyModule plain(api, LoadData{});
    EXPECT_FALSE(plain.LoadState(LoadData{}));
}

TEST_F(Whammy, SixteenVoicesAndASplitBlockAllocateNothing)
{
    auto m = Make();
    miditest::BusyStream s;
    SignalBlock block(128);
    // The block becomes a split block before counting starts, so only the processing and the knob
    // changes are counted.
    block.AsSplit(48000.0);
    tonvik::test::ScopedAllocationCount count;
    for (int n = 0; n < 200; ++n)
    {
        m->ProcessAudioFrame(block, &s.frame);
        s.Advance();
        // Steps of 7 taken modulo 25 reach every value from 0 to 24 within the 200 blocks, so the
        // knob visits both ends and the middle.
        if (n % 7 == 0)
            Set(*m, StratumWhammyModule::kWhammy, double(n % 25) / 24.0);
    }
    EXPECT_EQ(count.Allocations(), 0);
}
} // namespace
