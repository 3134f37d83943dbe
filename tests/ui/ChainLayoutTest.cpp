// The chain layouts: where the panels of a chain tree go in one, two and three
// rows, the side column, modules without host entry or without view, the
// lights before new rows, the switched-off "Chain" group's overlay and the
// colour carried from panel to panel.
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"
#include "support/SpriteRect.h"
#include "ui/ChainLayout.h"
#include "ui/TwoRowsLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using testsupport::Rect;

#include "RackViewTestSupport.h"

using racktest::Drawn;
using racktest::RackAPI;
using racktest::ViewMaker;

namespace
{
using racktest::Group;
using racktest::Module;

// Builds small chain trees over a test API, lets a layout measure and arrange them, and checks
// where the recorded panels landed. Measure leaves width units in the cursors, while Arrange draws
// through the maker, whose drawn list the helpers search. The pass points into the fixture's own
// members, and its host map is filled from the API's entries, so modules have to be added before
// MakePass runs. Every Measure or Arrange call gets fresh cursors, since these carry the position
// along.
class ChainLayoutTest : public ::testing::Test
{
protected:
    // Row 0 is 1000 x 100 pixels from y 100; with unit 3 and 1 height unit a
    // module of width 1 is 100 pixels (0.1 of the row) wide.
    Layouter::Pass MakePass(int rows)
    {
        hosts.clear();
        // Ids from 90 up are kept out of the map, which makes Module(99) a module without host
        // entry. The map holds pointers to the API's entries, not copies.
        for (auto& [id, entry] : api.entries)
            if (id < 90)
                hosts[id] = &entry;
        Layouter::Pass pass;
        pass.region = Rect(0, 0, 150, 700);
        pass.row = Rect(0, 100, 1000, 100);
        pass.hosts = &hosts;
        pass.loop = &maker;
        pass.mouse = &mouse;
        pass.keys = &keys;
        pass.rows = rows;
        pass.unit = 3.0f;
        pass.heightUnits = 1.0f;
        // The tests recognise the overlay by this address alone.
        pass.overlay = &overlay;
        return pass;
    }
    // Gives the first recorded drawing of a host, or null if it was not drawn. The pointer leads
    // into maker.drawn, so it must not be used after that list is cleared or grows.
    const Drawn* DrawnHost(int host)
    {
        for (const Drawn& d : maker.drawn)
            if (d.host == host)
                return &d;
        return nullptr;
    }
    // Fits modules of width 1 only, since the size is fixed at 100 x 100. The ASSERT leaves just
    // this helper; the calling test goes on with its next check.
    void ExpectPanel(int host, float x, float y, const std::string& what)
    {
        const Drawn* d = DrawnHost(host);
        ASSERT_NE(d, nullptr) << what;
        EXPECT_NEAR(d->panel.xx, x, 0.01f) << what;
        EXPECT_NEAR(d->panel.yy, y, 0.01f) << what;
        EXPECT_NEAR(d->panel.ww, 100.0f, 0.01f) << what;
        EXPECT_NEAR(d->panel.hh, 100.0f, 0.01f) << what;
    }
    // Collects the lights in the order they were drawn, which the tests rely on to match them to
    // rows. The heights are fractions of the region, so 80 pixels of 700 read as 80 / 700.
    std::vector<float> Lights(View& layout)
    {
        std::vector<float> ys;
        for (const Sprite& s : layout.GetSprites())
            if (s.kind == kSpriteCircle)
                ys.push_back(s.yy);
        return ys;
    }
    // Top level: A, a group of B, groups of C, D and E, the side column F and
    // an ignored G.
    RouteNode FiveEntriesAndMore()
    {
        for (int id = 1; id <= 7; ++id)
            api.Add(id, std::string(1, static_cast<char>('A' + id - 1)));
        return Group({Module(1), Group({Module(99), Module(2)}), Group({Module(3)}), Group({Module(4)}),
                      Group({Module(5)}), Group({Module(6)}), Group({Module(7)})});
    }

    // Must stand before maker, which is built from it: members are initialised in the order of
    // their declaration.
    RackAPI api;
    ViewMaker maker{api};
    Layouter::HostMap hosts;
    MouseState mouse;
    KeyState keys;
    SecretTexture overlay;
};
} // namespace

TEST_F(ChainLayoutTest, ThreeRowsPutTheLaterGroupsIntoRowsOneTwoAndZero)
{
    const RouteNode root = FiveEntriesAndMore();
    ChainLayout layout(api);
    const Layouter::Pass pass = MakePass(3);

    Layouter::Cursors measured;
    // Measuring has its own cursors; handing them on to Arrange would start the panels behind the
    // measured widths.
    layout.Measure(root, measured, pass, false, 0);
    EXPECT_FLOAT_EQ(measured.x[0], 3.0f); // A, B, E
    // Rows 1 and 2 include the 1 unit that A took in row 0, so one module in them gives 1 + 1 = 2.
    EXPECT_FLOAT_EQ(measured.x[1], 2.0f); // from where row 0 stood after A, then C
    EXPECT_FLOAT_EQ(measured.x[2], 2.0f); // D
    EXPECT_EQ(measured.row, 0);

    Layouter::Cursors cursors;
    EXPECT_TRUE(layout.Arrange(root, cursors, pass, false, 0));
    // A width unit is 100 pixels and a row 100 pixels high, with row 0 at y 100. C at unit 1 in
    // row 1 is therefore expected at x 100, y 200.
    ExpectPanel(1, 0, 100, "A");
    ExpectPanel(2, 100, 100, "B after the module without entry, which takes no room");
    ExpectPanel(3, 100, 200, "C in row 1, starting where row 0 stood after A");
    ExpectPanel(4, 100, 300, "D in row 2");
    ExpectPanel(5, 200, 100, "E back in row 0");
    EXPECT_EQ(layout.GetModuleView(99), nullptr);

    // The sixth entry only feeds the side column (the top seventh of the
    // region), the seventh is never made.
    const Drawn* side = DrawnHost(6);
    ASSERT_NE(side, nullptr);
    EXPECT_FLOAT_EQ(side->panel.xx, 0.0f);
    EXPECT_FLOAT_EQ(side->panel.yy, 0.0f);
    EXPECT_FLOAT_EQ(side->panel.ww, 150.0f);
    EXPECT_FLOAT_EQ(side->panel.hh, 100.0f);
    EXPECT_EQ(side->colour.g, 0x99) << "the side column's own colour";
    EXPECT_EQ(DrawnHost(7), nullptr);
    // The drawn list alone would miss a view that was made but not drawn, so the list of made
    // views is searched too.
    for (int host : maker.made)
        EXPECT_NE(host, 7);

    // A light 0.2 row heights above each new row: rows 1, 2, 0.
    const std::vector<float> lights = Lights(layout);
    ASSERT_EQ(lights.size(), 3u);
    // Row 1 starts at y 200, and 0.2 of a row above it is 180, or 180 / 700. Row 0 starts at y
    // 100, so its light is at 80.
    EXPECT_NEAR(lights[0], (100.0f + 0.8f * 100.0f) / 700.0f, 1e-5f);
    EXPECT_NEAR(lights[1], (100.0f + 1.8f * 100.0f) / 700.0f, 1e-5f);
    EXPECT_NEAR(lights[2], (100.0f - 0.2f * 100.0f) / 700.0f, 1e-5f);

    // The views are kept: a second frame makes none.
    const size_t made = maker.made.size();
    Layouter::Cursors again;
    layout.Arrange(root, again, pass, false, 0);
    EXPECT_EQ(maker.made.size(), made);
}

TEST_F(ChainLayoutTest, OneRowKeepsEverythingInRowZeroAndStillLightsEachLaterGroup)
{
    const RouteNode root = FiveEntriesAndMore();
    ChainLayout layout(api);
    const Layouter::Pass pass = MakePass(1);
    Layouter::Cursors measured;
    layout.Measure(root, measured, pass, false, 0);
    // A to E count 1 unit each; the side column and the ignored group add nothing.
    EXPECT_FLOAT_EQ(measured.x[0], 5.0f);
    EXPECT_EQ(measured.row, 0);

    Layouter::Cursors cursors;
    layout.Arrange(root, cursors, pass, false, 0);
    for (int id = 1; id <= 5; ++id)
        ExpectPanel(id, 100.0f * static_cast<float>(id - 1), 100, "module " + std::to_string(id));
    const std::vector<float> lights = Lights(layout);
    // The lights depend on the groups C, D and E, not on a change of row: with one row all three
    // fall on the same height, 100 - 20 = 80.
    ASSERT_EQ(lights.size(), 3u);
    for (float y : lights)
        EXPECT_NEAR(y, 80.0f / 700.0f, 1e-5f);
}

TEST_F(ChainLayoutTest, AModuleWithoutViewTakesItsRoomAndDrawsNothing)
{
    api.Add(1, "A");
    api.Add(2, "B", 2.0f);
    api.Add(3, "C");
    // Module 2 keeps its host entry and is only refused a view. That is why it takes up its width,
    // unlike a module missing from the host map.
    maker.refuse = {2};
    const RouteNode root = Group({Group({Module(1), Module(2), Module(3)})});
    ChainLayout layout(api);
    const Layouter::Pass pass = MakePass(1);
    Layouter::Cursors cursors;
    // The true turns on the gaps; the other tests pass false.
    layout.Arrange(root, cursors, pass, true, 0);
    // Gaps of unit / 6 = 0.5 width units (50 pixels) at the start of each call.
    ExpectPanel(1, 100, 100, "A after two gaps");
    EXPECT_EQ(DrawnHost(2), nullptr);
    // A starts at 100 and is 100 wide, B adds 200, so C starts at 400.
    ExpectPanel(3, 400, 100, "C after B's 200 pixels");
    // The panels reach to 500 pixels, or 5 units, yet the caller's cursor is expected to have
    // moved by the outer gap alone, 0.5.
    EXPECT_NEAR(cursors.x[0], 0.5f, 1e-5f);
}

TEST_F(ChainLayoutTest, ASwitchedOffChainGroupGetsTheOverlayOnEveryPanel)
{
    struct Case
    {
        float chainValue;
        int overlays;
    };
    // The limit itself counts as on: 0.5 gives no overlay, 0.4 gives one each for "Chain" and
    // "Delay".
    const Case cases[] = {{0.4f, 2}, {0.5f, 0}, {0.9f, 0}};
    for (const Case& c : cases)
    {
        api.Add(20, "Chain");
        api.Add(21, "Delay");
        api.Add(22, "Other");
        // A fresh record keeps the value of the previous case out of this one.
        api.blocks[20][0] = ParameterRecord();
        api.blocks[20][0].SetValue(c.chainValue);
        const RouteNode root = Group({Group({Module(20), Module(21)}), Group({Module(22)})});
        ChainLayout layout(api);
        const Layouter::Pass pass = MakePass(1);
        Layouter::Cursors cursors;
        layout.Arrange(root, cursors, pass, false, 0);
        int overlays = 0;
        for (const Sprite& s : layout.GetSprites())
            if (s.texture == &overlay)
            {
                ++overlays;
                // The chain's two panels fill x 0 to 200, so an overlay at 200 or beyond would lie
                // on "Other".
                EXPECT_LT(s.xx, 200.0f) << "only the chain's own group";
            }
        EXPECT_EQ(overlays, c.overlays) << "chain at " << c.chainValue;
    }
}

TEST_F(ChainLayoutTest, AColourCarriesToTheNextPanelsOfItsGroupAndANestedGroupStartsBlack)
{
    api.Add(1, "Red", 1.0f, CanvasColor{200, 0, 0, 255});
    api.Add(2, "Plain");
    api.Add(3, "Nested");
    api.Add(4, "Blue", 1.0f, CanvasColor{0, 0, 180, 255});
    api.Add(5, "After");
    const RouteNode root = Group({Group({Module(1), Module(2), Group({Module(3)}), Module(4), Module(5)})});
    ChainLayout layout(api);
    const Layouter::Pass pass = MakePass(1);
    Layouter::Cursors cursors;
    layout.Arrange(root, cursors, pass, false, 0);
    struct Case
    {
        int host;
        uint8_t r, b;
    };
    // Module 2 takes over the 200 of module 1, module 3 starts its own group at 0, and module 5
    // takes over the 180 of module 4. Even the black panel has an alpha of 255.
    const Case cases[] = {{1, 200, 0}, {2, 200, 0}, {3, 0, 0}, {4, 0, 180}, {5, 0, 180}};
    for (const Case& c : cases)
    {
        const Drawn* d = DrawnHost(c.host);
        ASSERT_NE(d, nullptr) << c.host;
        EXPECT_EQ(d->colour.r, c.r) << c.host;
        EXPECT_EQ(d->colour.b, c.b) << c.host;
        EXPECT_EQ(d->colour.a, 255) << c.host;
    }
}

TEST_F(ChainLayoutTest, TwoRowsPutTheFirstPanelOfAGroupUpAndTheRestDownUnlessItIsTheMixer)
{
    struct Case
    {
        std::string first;
        float upper, lower;                     // measured width units
        std::array<std::array<float, 2>, 3> at; // x, y of the three panels
    };
    const Case cases[] = {
        {"A", 1.0f, 2.0f, {{{0, 100}, {0, 200}, {100, 200}}}},
        {"Mixer", 3.0f, 0.0f, {{{0, 100}, {100, 100}, {200, 100}}}},
    };
    for (const Case& c : cases)
    {
        api.Add(1, c.first);
        api.Add(2, "B");
        api.Add(3, "C");
        // Both cases use the ids 1 to 3, and DrawnHost returns the first match, so the drawings of
        // the first case have to go before the second is checked.
        maker.drawn.clear();
        const RouteNode root = Group({Group({Module(1), Module(2), Module(3)})});
        TwoRowsLayout layout(api);
        const Layouter::Pass pass = MakePass(2);
        Layouter::Cursors measured;
        layout.Measure(root, measured, pass, false, 0);
        EXPECT_FLOAT_EQ(measured.x[0], c.upper) << c.first;
        EXPECT_FLOAT_EQ(measured.x[1], c.lower) << c.first;

        Layouter::Cursors cursors;
        layout.Arrange(root, cursors, pass, false, 0);
        for (int id = 1; id <= 3; ++id)
            ExpectPanel(id, c.at[static_cast<size_t>(id - 1)][0], c.at[static_cast<size_t>(id - 1)][1],
                        c.first + " group, module " + std::to_string(id));
    }
    // After the mixer the next panel carries the slot column; the one after
    // it gets the column's first row.
    const Drawn* c = DrawnHost(3);
    // The list now holds the drawings of the last case, the mixer, so the order of the cases
    // matters here. The slot stands at x 100, where the second panel begins, though this panel is
    // at 200. Its height is 55.5 / 6 = 9.25 pixels.
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->slot.xx, 100.0f, 0.01f);
    EXPECT_NEAR(c->slot.yy, 100.0f + 13.0f, 0.01f);
    EXPECT_NEAR(c->slot.hh, 55.5f / 6.0f, 0.01f);
}
