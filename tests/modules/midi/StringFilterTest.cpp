// The string filter: notes routed by their string's toggle (strings without a
// toggle pass), the "strings" list in the saved state, the hex audio block
// mixed down to the strings that are on, and its display toggles.
#include "MidiModuleTestSupport.h"

#include "core/Texture.h"
#include "modules/midi/StringFilterModule.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using miditest::InputStream;
using miditest::Notes;
using miditest::ParsedState;
using miditest::SavedText;

namespace
{
class StringFilter : public ::testing::Test
{
protected:
    miditest::Apis apis;
    ModuleAPI& api = apis.proxy;
};

TEST_F(StringFilter, NotesOfStringsThatAreOffAreRejectedAndStringlessVoicesPass)
{
    ParsedState state("strings : [on,on,off,on,on,on]\n");
    StringFilterModule m(api, state.data);
    apis.parent.Publish();
    struct Case
    {
        int32_t extra;
        bool passes;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {5, true}, {-1, true}, {6, true}, {9, true}};
    InputStream s;
    int32_t id = 1;
    for (const Case& c : cases)
    {
        s.Strike(id, 40.0f + float(id), 100.0f, c.extra);
        ++id;
    }
    m.ProcessNoteFrame(&s.frame);
    for (int i = 0; i < int(std::size(cases)); ++i)
    {
        const int32_t voiceId = i + 1;
        EXPECT_EQ(m.passed.notes.FindVoice(voiceId) != nullptr, cases[i].passes) << cases[i].extra;
        EXPECT_EQ(m.rejected.notes.FindVoice(voiceId) != nullptr, !cases[i].passes) << cases[i].extra;
    }
    // Routed notes are the module's own: extra 0.
    EXPECT_EQ(m.passed.notes.voices[0].extra, 0);
    // Strings 0..5 that sounded are marked for the display.
    EXPECT_EQ(m.SoundingStrings(), 0b100111);

    // Switched off, every note passes.
    m.modulations[0].SetValue(0.0);
    apis.parent.Publish();
    InputStream t;
    t.Strike(50, 45.0f, 100.0f, 2);
    m.ProcessNoteFrame(&t.frame);
    EXPECT_EQ(Notes(m.passed), std::vector<int32_t>{45});
    EXPECT_TRUE(m.IsBypassed());
}

TEST_F(StringFilter, StringsListRoundTripsAndOnlySixItemsLoad)
{
    struct Case
    {
        std::string state;
        std::string strings;
    };
    const Case cases[] = {
        {"strings : [on,on,off,on,on,on]\n", "[on,on,off,on,on,on]"},
        {"strings : [off,off,off,off,off,on]\n", "[off,off,off,off,off,on]"},
        {"strings : [on,off,on,off,on]\n", "[on,on,on,on,on,on]"},        // five items: ignored
        {"strings : [on,off,on,off,on,off,on]\n", "[on,on,on,on,on,on]"}, // seven: ignored
        {"strings : [yes,ON,on,1,on,off]\n", "[off,off,on,off,on,off]"},  // only "on" is on
        {"strings : on\n", "[on,on,on,on,on,on]"},
    };
    for (const Case& c : cases)
    {
        ParsedState state(c.state);
        StringFilterModule m(api, state.data);
        EXPECT_EQ(SavedText(m), "enabled : 1.00\nstrings : " + c.strings + "\n") << c.state;
        ParsedState again(SavedText(m));
        StringFilterModule reloaded(api, again.data);
        EXPECT_EQ(SavedText(reloaded), SavedText(m));
    }
}

TEST_F(StringFilter, HexBlockBecomesTheMonoSumOfTheStringsThatAreOn)
{
    ParsedState state("strings : [on,off,on,off,off,off]\n");
    StringFilterModule m(api, state.data);
    apis.parent.Publish();
    SignalBlock block(128);
    block.Reserve();
    auto* buses = static_cast<SignalBlock::StereoBusArea*>(block.MakeCleared(SignalBlock::kStereoBuses));
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 128; ++k)
        {
            buses->bus[b].left[k] = std::sin(0.01f * float(k * (b + 1))) + float(b);
            buses->bus[b].right[k] = 100.0f + float(k);
        }
    std::vector<float> expected(128);
    for (int k = 0; k < 128; ++k)
        expected[k] = buses->bus[0].left[k] + buses->bus[1].left[k];

    OndrelFrame frame;
    {
        tonvik::test::ScopedAllocationCount count;
        EXPECT_EQ(m.ProcessAudioFrame(block, &frame), &frame);
        EXPECT_EQ(count.Allocations(), 0);
    }
    SignalBlock::MonoArea* mono = block.Mono();
    ASSERT_NE(mono, nullptr);
    ASSERT_EQ(mono->count, 128);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ(mono->samples[k], expected[k]) << k;

    // Other blocks pass unchanged.
    SignalBlock stereo(128);
    std::vector<float> ones(128, 1.0f);
    stereo.SetStereo(ones.data(), ones.data());
    m.ProcessAudioFrame(stereo, &frame);
    ASSERT_NE(stereo.Stereo(), nullptr);
    EXPECT_EQ(stereo.Stereo()->left[5], 1.0f);
}

TEST_F(StringFilter, DisplayTogglesFlipTheirStringOnClick)
{
    StringFilterModule m(api, LoadData{});
    m.BuildPanel("String Filter");
    const Sprite display(600, 100);
    // Column 2 of six in the display scaled to 0.95, fitted square.
    const Sprite column = display.Scaled(0.95f).Column(2, 6).FitAspect(1.0f);
    MouseState mouse;
    mouse.mx = int(column.xx + column.ww / 2);
    mouse.my = int(column.yy + column.hh / 2);
    mouse.clicked = 1;
    apis.parent.sprites.clear();
    m.PaintDisplay(display, mouse, nullptr);
    EXPECT_EQ(m.modulations[3].Value(), 0.0);
    EXPECT_EQ(apis.parent.sprites.size(), 0u); // the proxy keeps its own list
    const std::vector<Sprite>& sprites = api.GetSprites();
    ASSERT_EQ(sprites.size(), 6u);
    EXPECT_EQ(sprites[2].meter, 1.0f); // under the pointer
    EXPECT_EQ(sprites[0].meter, 0.0f);
    // The open-string names of the standard tuning, from the low E.
    EXPECT_TRUE(m.stringTextures[0]->HasLabel("E"));
    EXPECT_TRUE(m.stringTextures[1]->HasLabel("A"));
    EXPECT_TRUE(m.stringTextures[4]->HasLabel("B"));
    mouse.clicked = 0;
    api.ClearSprites();
    m.PaintDisplay(display, mouse, nullptr);
    EXPECT_EQ(m.modulations[3].Value(), 0.0);
}
} // namespace
