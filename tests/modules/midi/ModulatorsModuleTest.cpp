// The modulators module: its rows and inputs as made, the kind selector,
// saving and loading (kind names, cables, bad levels, extra blocks), the
// handles of the curve display, the noise table and what a cable to one of
// its outputs reads after the module is gone.
#include "MidiModuleTestSupport.h"
#include "PlayerTablesTestAPI.h"

#include "core/ByteBuffer.h"
#include "modules/midi/ModulatorsModule.h"
#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "framework/View.h"
#include "modules/midi/WobbleNoise.h"

#include <gtest/gtest.h>

#include <cmath>

using miditest::ParsedState;
using miditest::SavedText;

namespace
{
// Drives the module through its constructor, its kind selectors, saved text and painting, and
// checks both its modulators and the parent's parameter records. Entries 0 to 3 of modulations are
// the rows; input j of row i is entry 4 + 4 * i + j, which the row reaches through child1 to
// child4. A record of kind 255 is an empty input, and a cable turns it into kCableKind. Mouse
// gestures are played as a series of PaintBody calls, each with the next mouse state. kHost has to
// equal the host number miditest::Apis gives its proxy, or the records would be looked up under
// another host.
constexpr int kHost = 5;

// What a module as made saves.
const char* const kDefaultState = R"(m0 : Modulator
{
   kind : Strike
   y0 : 0.50
   y1 : 0.00
   y2 : 0.50
}
m1 : Modulator
{
   kind : Pressure
   y0 : 0.50
   y1 : 0.00
   y2 : 0.50
}
m2 : Modulator
{
   kind : Brightness
   y0 : 0.50
   y1 : 0.00
   y2 : 0.50
}
m3 : Modulator
{
   kind : Wobble
   y0 : 0.50
   y1 : 0.50
   y2 : 0.50
}
)";

// A panel of 600 x 600 pixels at the origin.
Sprite Panel()
{
    Sprite s;
    s.xx = 0.0f;
    s.yy = 0.0f;
    s.ww = 600.0f;
    s.hh = 600.0f;
    return s;
}

// Row 0's curve area in pixels.
Sprite CurveArea(ModuleAPI& api)
{
    // These fractions repeat the module's own layout of row 0. A press aimed with them lands on a
    // handle only while the two agree.
    return api.LayoutRect(Panel(), 0.04f, 0.14f, 0.66f, 0.16f, 0.0f);
}

MouseState PressAt(float x, float y)
{
    MouseState m;
    // Cut to whole pixels, so a press can lie up to a pixel beside the point asked for.
    m.mx = static_cast<int32_t>(x);
    m.my = static_cast<int32_t>(y);
    m.pressed = 1;
    // Set only for the first paint of a press. The tests clear it and set dragging for the paints
    // that follow.
    m.justPressed = 1;
    return m;
}

class Modulators : public ::testing::Test
{
protected:
    ParameterRecord& Input(int row, int j) { return apis.parent.Record(kHost, ModulatorsModule::InputIndex(row, j)); }

    miditest::Apis apis;
};
} // namespace

TEST_F(Modulators, StartsWithStrikePressureBrightnessAndWobbleOverEmptyInputs)
{
    ModulatorsModule m(apis.proxy, LoadData{});
    const int32_t kinds[4] = {1, 2, 3, 21};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m.modulations[i].kind, kinds[i]);
        EXPECT_EQ(apis.parent.ports[kHost][i], 2);
        EXPECT_EQ(m.modulations[i].child1, &m.modulations[4 + 4 * i]);
        // For the last row this is entry 19, so four rows and their inputs fill entries 0 to 19.
        EXPECT_EQ(m.modulations[i].child4, &m.modulations[7 + 4 * i]);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ(Input(i, j).kind, 255);
            EXPECT_EQ(apis.parent.ports[kHost][4 + 4 * i + j], 6);
        }
    }
    // A wobble row needs the noise table besides its kind, so the table must be in place from the
    // start.
    EXPECT_EQ(m.modulations[3].wobbleTable, WobbleNoiseTable());
    EXPECT_EQ(m.GetPanelStyle().width, 3.0f);
}

TEST_F(Modulators, NoiseTablePeaksAtOneOverRootTwo)
{
    const double* table = WobbleNoiseTable();
    double peak = 0.0, sum = 0.0;
    for (int i = 0; i < kWobbleTableSize; ++i)
    {
        peak = std::max(peak, std::fabs(table[i]));
        sum += table[i];
    }
    // The peak is scaled to 1 / 1.4142, about 0.7071136. The tolerance is tight enough to tell
    // this from one over the exact root, about 0.7071068.
    EXPECT_NEAR(peak, 1.0 / 1.4142, 1e-12);
    EXPECT_LT(std::fabs(sum / kWobbleTableSize), 0.05); // noise around zero
    EXPECT_EQ(WobbleNoiseTable(), table);               // made once
}

TEST_F(Modulators, ChoosingWobbleOnAPluggedRowGivesDefaultsAndUnplugsEveryInput)
{
    ModulatorsModule m(apis.proxy, LoadData{});
    // Away from the default 0.5, so that the reset by the selector shows.
    m.modulations[0].x2 = 0.9f;
    // The source comes first and the target second: host 9's parameter 2 feeds input 2 of row 0.
    ASSERT_TRUE(apis.parent.ConnectParameters(9, 2, kHost, ModulatorsModule::InputIndex(0, 2))); // MIN... MAX
    ASSERT_TRUE(apis.parent.ConnectParameters(9, 3, kHost, ModulatorsModule::InputIndex(0, 1))); // MIN
    ASSERT_EQ(Input(0, 1).kind, kCableKind);

    // The argument is the place in the option list, not the kind: option 5 is WOBBLE, which is
    // kind 21.
    m.selectors[0].DoAction(5);
    EXPECT_EQ(m.selectors[0].GetItemName(5), "WOBBLE");
    const Modulator& w = m.modulations[0];
    EXPECT_EQ(w.kind, 21);
    EXPECT_FLOAT_EQ(w.x1, 0.5f);
    EXPECT_FLOAT_EQ(w.x2, 0.5f);
    EXPECT_FLOAT_EQ(w.x3, 0.5f);
    EXPECT_EQ(w.wobbleTable, WobbleNoiseTable());
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(Input(0, j).kind, 255) << j;
    EXPECT_EQ(m.selectors[0].SelectedIndex(), 5);
}

TEST_F(Modulators, SelectorOptionsMapToKindsAndBack)
{
    const char* texts[11] = {"OFF", "ADSR", "STRIKE", "PRESSURE", "BRIGHTNESS", "WOBBLE",
                             "MUX", "SINE", "SAW",    "SQUARE",   "INVERT"};
    // The kinds do not follow the order of the options, so the selector has to translate both
    // ways: option 1 gives kind 20, and kind 20 gives option 1 again.
    const int32_t kinds[11] = {0, 20, 1, 2, 3, 21, 22, 28, 29, 30, 31};
    ModulatorsModule m(apis.proxy, LoadData{});
    EXPECT_EQ(m.selectors[1].GetNumItems(), 11);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ(m.selectors[1].GetItemName(i), texts[i]);
        m.selectors[1].DoAction(i);
        EXPECT_EQ(m.modulations[1].kind, kinds[i]);
        EXPECT_EQ(m.selectors[1].SelectedIndex(), i);
    }
    m.modulations[1] = Modulator(10); // not offered
    // A kind without an option shows as option 0. Saved text can bring such a kind in, as
    // "Staccato" loads as 10.
    EXPECT_EQ(m.selectors[1].SelectedIndex(), 0);
}

TEST_F(Modulators, DefaultStateMatchesTheFixtureByteForByte)
{
    ModulatorsModule m(apis.proxy, LoadData{});
    EXPECT_EQ(SavedText(m), kDefaultState);
}

TEST_F(Modulators, KindNamesLoadAndSaveBack)
{
    struct Case
    {
        const char* saved;
        int32_t kind;
        const char* savedBack;
    };
    // Names are matched with their case, so "adsr" is unknown and gives Off, as do "Scalar" and
    // "Sourced". "Sawtooth" is a second spelling of kind 29 and is saved back as "Saw".
    const Case cases[] = {
        {"Sawtooth", 29, "Saw"},  {"Saw", 29, "Saw"}, {"Staccato", 10, "Staccato"}, {"Scalar", 0, "Off"},
        {"ADSR", 20, "ADSR"},     {"adsr", 0, "Off"}, {"Sourced", 0, "Off"},        {"Invert", 31, "Invert"},
        {"Wobble", 21, "Wobble"}, {"Mux", 22, "Mux"}, {"Square", 30, "Square"},     {"Sine", 28, "Sine"},
    };
    for (const Case& c : cases)
    {
        // The records live in the parent API, so each case gets its own and starts without those
        // of the case before.
        miditest::Apis fresh;
        ParsedState state(std::string("m0 : Modulator\n{\nkind : ") + c.saved + "\ny0 : 0.25\n}\n");
        ModulatorsModule m(fresh.proxy, state.data);
        EXPECT_EQ(m.modulations[0].kind, c.kind) << c.saved;
        EXPECT_EQ(m.modulations[0].wobbleTable, c.kind == 21 ? WobbleNoiseTable() : nullptr) << c.saved;
        // The line end is part of the search, so that "Saw" does not match a saved "Sawtooth".
        EXPECT_NE(SavedText(m).find(std::string("kind : ") + c.savedBack + "\n"), std::string::npos) << c.saved;
    }
}

TEST_F(Modulators, LevelsCablesAndTimesLoad)
{
    // For an ADSR the saved names are not the field names: y0 to y3 are the levels x1 to x4, and
    // x1 to x3 are the times t1 to t3. So "x1 : 0.3" ends up in t1 and "y1 : 0.7" in x2. The
    // unknown "zz" is passed over.
    ParsedState state("m0 : Modulator\n{\nkind : ADSR\ny0 : abc\nx1 : 0.3\ny1 : 0.7\nx2 : 0.6\n"
                      "y2 : Cable\n{\nhost : 9\nparameter : 4\n}\nx3 : 0.9\ny3 : 0.2\nzz : 1\n}\n"
                      "m1 : Modulator\n{\nkind : Sine\ny0 : Cable\n{\nhost : -1\nparameter : 4\n}\n"
                      "y1 : Cable\n{\nhost : 500\nparameter : 1\n}\ny2 : 0.8\n}\n");
    ModulatorsModule m(apis.proxy, state.data);
    const Modulator& adsr = m.modulations[0];
    EXPECT_EQ(adsr.kind, 20);
    EXPECT_FLOAT_EQ(adsr.x1, 0.0f); // "abc"
    EXPECT_FLOAT_EQ(adsr.t1, 0.3f);
    EXPECT_FLOAT_EQ(adsr.x2, 0.7f);
    EXPECT_FLOAT_EQ(adsr.t2, 0.6f);
    EXPECT_FLOAT_EQ(adsr.t3, 0.9f);
    EXPECT_FLOAT_EQ(adsr.x4, 0.2f);
    EXPECT_EQ(Input(0, 2).kind, kCableKind);
    EXPECT_EQ(Input(0, 2).linkHost, 9);
    EXPECT_EQ(Input(0, 2).linkParameter, 4);
    // Input 2 of row 0 is entry 6. The cable sits in that entry's record, and the row reads it
    // through child3.
    EXPECT_EQ(adsr.child3, &m.modulations[ModulatorsModule::InputIndex(0, 2)]);

    const Modulator& sine = m.modulations[1];
    EXPECT_EQ(sine.kind, 28);
    EXPECT_FLOAT_EQ(sine.x1, 0.0f); // host -1: a level, and "Cable" is no number
    EXPECT_EQ(Input(1, 0).kind, 255);
    EXPECT_EQ(Input(1, 1).kind, 255); // host 500 is outside the cable table
    // The level after the two unusable cables still loads, so a bad entry does not stop the rest
    // of its block.
    EXPECT_FLOAT_EQ(sine.x3, 0.8f);

    // The plugged input saves as a cable block.
    const std::string text = SavedText(m);
    EXPECT_NE(text.find("   y2 : Cable\n   {\n      host : 9\n      parameter : 4\n   }\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   x1 : 0.30\n   y1 : 0.70\n   x2 : 0.60\n"), std::string::npos) << text;
}

TEST_F(Modulators, AFifthBlockAndMalformedBlocksAreIgnored)
{
    std::string text;
    // The five blocks share the name "m", so rows are filled in the order of the blocks and not by
    // a number in the name. The fifth, Invert, finds no row left.
    for (const char* kind : {"ADSR", "Sine", "Saw", "Square", "Invert"})
        text += std::string("m : Modulator\n{\nkind : ") + kind + "\n}\n";
    ParsedState five(text);
    ModulatorsModule m(apis.proxy, five.data);
    const int32_t kinds[4] = {20, 28, 29, 30};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.modulations[i].kind, kinds[i]);

    miditest::Apis other;
    // The first block has no kind and the second has a block where the kind should be. Both rows
    // stay as made, yet each block still uses up its row, so Invert lands in row 2 and not in row
    // 0.
    ParsedState bad("m0 : Modulator\n{\ny0 : 0.1\n}\nm1 : Modulator\n{\nkind : {\nSaw\nSine\n}\n}\n"
                    "m2 : Modulator\n{\nkind : Invert\n}\n");
    ModulatorsModule n(other.proxy, bad.data);
    EXPECT_EQ(n.modulations[0].kind, 1); // kept as made
    EXPECT_EQ(n.modulations[1].kind, 2);
    EXPECT_EQ(n.modulations[2].kind, 31);
}

TEST_F(Modulators, DraggingTheAttackHandleClampsItsTimeAndLevel)
{
    ModulatorsModule m(apis.proxy, LoadData{});
    m.selectors[0].DoAction(1); // ADSR: "A" at (t1 0.25, x2 0.5)
    const Sprite area = CurveArea(apis.proxy);
    // Level 0.5 is the middle of the area, so the handle is at half height whichever way the
    // levels run.
    MouseState press = PressAt(area.xx + 0.25f * area.ww, area.yy + 0.5f * area.hh);
    m.PaintBody(Panel(), press, nullptr);
    EXPECT_EQ(m.draggedHandle, 1);

    MouseState drag = press;
    drag.justPressed = 0;
    drag.dragging = 1;
    // Farther than the 600 pixel panel is wide, so the limits alone decide the result: the time
    // stops at 0.01, not at 0, and the level at 1.
    drag.dx = -2000; // far left
    drag.dy = -2000; // above the top
    m.PaintBody(Panel(), drag, nullptr);
    EXPECT_FLOAT_EQ(m.modulations[0].t1, 0.01f);
    EXPECT_FLOAT_EQ(m.modulations[0].x2, 1.0f);

    // A state with no button held. The drag ends only when the module is painted once more and
    // sees the release.
    MouseState release;
    release.mx = press.mx;
    release.my = press.my;
    m.PaintBody(Panel(), release, nullptr);
    EXPECT_EQ(m.draggedHandle, -1);
}

TEST_F(Modulators, DraggingAPluggedHandleUnplugsItFirst)
{
    ModulatorsModule m(apis.proxy, LoadData{});
    // Strike: MIN (x2) at time 0.35.
    ASSERT_TRUE(apis.parent.ConnectParameters(9, 0, kHost, ModulatorsModule::InputIndex(0, 1)));
    // A plugged handle stands at the value its cable delivers and not at the row's own level,
    // which is 0 for a new Strike row. With the source at 0.5 the press below has to aim at half
    // height.
    apis.parent.Record(9, 0).SetValue(0.5);
    const Sprite area = CurveArea(apis.proxy);
    MouseState press = PressAt(area.xx + 0.35f * area.ww, area.yy + 0.5f * area.hh);
    m.PaintBody(Panel(), press, nullptr);
    ASSERT_EQ(m.draggedHandle, 1);
    MouseState drag = press;
    drag.justPressed = 0;
    drag.dragging = 1;
    // Down by 0.3 of the height takes the level from the cable's 0.5 to about 0.2, so unplugging
    // carries on from the value that was shown. The offset is cut to whole pixels, hence the
    // tolerance of 0.02.
    drag.dy = static_cast<int32_t>(0.3f * area.hh);
    m.PaintBody(Panel(), drag, nullptr);
    EXPECT_GT(apis.parent.disconnects, 0);
    EXPECT_EQ(Input(0, 1).kind, 255);
    EXPECT_NEAR(m.modulations[0].x2, 0.2f, 0.02f);
}

using miditest::PlayerTablesAPI;

TEST(ModulatorsRemoval, ACableToAWobbleOutputStillReadsAfterTheModuleIsGone)
{
    PlayerTablesAPI parent;
    SecretModuleAPI proxy(&parent, kHost);
    // Held by pointer so that the module can be destroyed in the middle of the test while the
    // tables live on.
    auto module = std::make_unique<ModulatorsModule>(proxy, LoadData{});
    ASSERT_TRUE(parent.ConnectParameters(kHost, 3, 9, 0)); // host 9's parameter 0 follows the wobble
    parent.tables.Publish();
    // Publish offers the edited records and Take brings them to the audio side. Only after both
    // does the follower below see its cable.
    ASSERT_TRUE(parent.tables.Take(1));
    const ParameterRecord& follower = parent.tables.Audio(9, 0);
    FrameVoice voice{};
    voice.Start(1, 60, 60.0f, 90.0f, 0.5f, 0, 0);
    const float before = follower.VoiceValue(&voice, 0, 48000.0f, 12.0f);

    module.reset(); // removed; the tables have not been published since
    // The audio table still holds the removed module's wobble record, which points to the noise
    // table. That table is made once and belongs to no module, so the same voice and the same time
    // must give exactly the same value.
    const float after = follower.VoiceValue(&voice, 0, 48000.0f, 12.0f);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(std::isfinite(after));
    EXPECT_EQ(parent.tables.Audio(kHost, 3).wobbleTable, WobbleNoiseTable());
}

namespace
{
// A render loop that only keeps the views it is asked to open.
class KeepingLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 1; }
    // Takes ownership: an opened view lives until the loop is destroyed.
    void OpenView(View* view) override { opened.emplace_back(view); }
    std::vector<std::unique_ptr<View>> opened;
};
} // namespace

TEST_F(Modulators, AClickOnAKindSelectorOpensItsOptionListWhichSetsTheRow)
{
    ModulatorsModule m(apis.proxy, LoadData{});
    // Declared after the module and so destroyed before it: the views it keeps can set the
    // module's rows and must not outlive them.
    KeepingLoop loop;
    // Row 2's selector: the bottom quarter of the right 30% of its band.
    const Sprite band = apis.proxy.LayoutRect(Panel(), 0.0f, 0.11f + 0.44f, 1.0f, 0.22f, 0.0f);
    MouseState click;
    // 0.85 is the middle of the right 30% of the band, and 0.9 below lies inside its bottom
    // quarter.
    click.mx = static_cast<int32_t>(band.xx + 0.85f * band.ww);
    click.my = static_cast<int32_t>(band.yy + 0.9f * band.hh);
    click.clicked = 1;
    m.PaintBody(Panel(), click, &loop);
    ASSERT_EQ(loop.opened.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.opened[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), 11);
    list->SelectItem(8, 0, 0.5f); // SAW
    EXPECT_EQ(m.modulations[2].kind, 29);
    // The list belongs to the selector that opened it, so the row above keeps Pressure.
    EXPECT_EQ(m.modulations[1].kind, 2);

    MouseState muted = click;
    // The same click on the same spot, but muted: no second view may open.
    muted.mute = 1;
    m.PaintBody(Panel(), muted, &loop);
    EXPECT_EQ(loop.opened.size(), 1u);
}
