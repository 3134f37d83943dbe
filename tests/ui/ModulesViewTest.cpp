// The module page: a busy player lock skips the frame, a changed patch closes
// the page, the rows and gaps a patch gets, sideways scrolling limits, new
// cables by the port-type table, ropes that follow their links, module drops
// onto chain slots, and sideways input: right-button drags and the horizontal
// wheel, which seeks while the rack is slid down.
#include "RackViewTestSupport.h"

#include "ui/ModulesView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

using racktest::Group;
using racktest::Module;
using racktest::Port;
using racktest::RackAPI;
using racktest::ViewMaker;
using testsupport::Rect;

namespace
{
// Fixture around one page over a fake rack. A test fills `api` and `maker`, calls Make, then plays
// input one frame at a time through Draw and reads the result back from the view or the fakes. The
// view works from what its last frame placed, so ports, limits and ropes can be read only after a
// Draw.
class ModulesViewTest : public ::testing::Test
{
protected:
    // Builds a new view, so scroll position, ropes and a drag in progress do not carry over, while
    // `api` and `maker` keep what they hold. The patch is filled in first because the view gets it
    // from `api`. With a width unit of 3, a module's width number equals its width in width units.
    void Make(const std::string& name = "Test", int rows = 1)
    {
        api.patch.path = name;
        api.patch.rows = rows;
        view = std::make_unique<ModulesView>(api, &maker, 3.0f);
    }
    // Plays one frame, by default with an idle pointer and no keys. The result is whether the page
    // stays open, not whether anything was drawn: a skipped frame also gives true.
    bool Draw(MouseState mouse = MouseState{}, KeyState keys = KeyState{})
    {
        return view->Draw(region, region, mouse, keys);
    }
    // The centre of a port drawn in the last frame.
    Sprite::Point PortAt(int host, int parameter)
    {
        for (const ConnectionRecord& port : view->GetAPI()->GetConnections())
            if (port.host == host && port.parameter == parameter)
                return Sprite::Point{port.rect.xx + port.rect.ww / 2.0f, port.rect.yy + port.rect.hh / 2.0f};
        // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a
        // value. The test runs on with a point far outside the region.
        ADD_FAILURE() << "no port " << host << "/" << parameter;
        return Sprite::Point{-1000, -1000};
    }
    static MouseState DragFrom(Sprite::Point at)
    {
        MouseState m;
        m.mx = static_cast<int>(at.x);
        m.my = static_cast<int>(at.y);
        m.pressed = 1;
        m.dragging = 1;
        return m;
    }
    // The pointer position stays at the press point and dx, dy hold the whole way from there: from
    // (100, 200) to (300, 250) gives mx 100, dx 200, my 200, dy 50. Both ends are cut to whole
    // pixels before the subtraction, so mx + dx is the target's pixel. In the release frame
    // `dragging` is still 1 but `pressed` is 0.
    static MouseState DragTo(Sprite::Point from, Sprite::Point to, bool release)
    {
        MouseState m = DragFrom(from);
        m.dx = static_cast<int>(to.x) - m.mx;
        m.dy = static_cast<int>(to.y) - m.my;
        m.dragRelease = release ? 1 : 0;
        m.pressed = release ? 0 : 1;
        return m;
    }

    // Members are destroyed in reverse order, so the view goes before the maker and the rack it
    // was built with. Keep `view` last.
    RackAPI api;
    ViewMaker maker{api};
    // The pixel numbers in the tests below follow from this size: 1000 wide is one view width of
    // scrolling, and n rows are each 700 / (n + 0.5) high.
    Sprite region = Rect(0, 0, 1000, 700);
    std::unique_ptr<ModulesView> view;
};
} // namespace

TEST_F(ModulesViewTest, ABusyPlayerLockSkipsTheFrame)
{
    api.Add(1, "A");
    api.tree = Group({Group({Module(1)})});
    Make();
    std::atomic<bool> held{false}, release{false};
    // The lock has to be held by another thread: a JUCE critical section is re-entrant, so the
    // test's own thread could enter it again and the frame would not find it busy.
    std::thread holder([&] {
        const juce::ScopedLock hold(api.lock);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Without this wait the frame could run before the holder has the lock, and would then draw
    // normally.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The holder lets go only after these checks, so a frame that waited for the lock would hang
    // here. The page must stay open although it drew nothing.
    EXPECT_TRUE(Draw());
    EXPECT_TRUE(view->GetSprites().empty());
    // The frame gave up before it took a snapshot of the rack.
    EXPECT_EQ(api.snapshots, 0);
    // Must come before the join, as the holder loops until it sees this flag.
    release = true;
    holder.join();

    EXPECT_TRUE(Draw());
    EXPECT_FALSE(view->GetSprites().empty());
    EXPECT_EQ(api.snapshots, 1);
}

// Each case changes one field between two frames of the same view, so the second frame's false can
// come only from that field.
TEST_F(ModulesViewTest, AChangedPatchClosesThePage)
{
    struct Case
    {
        const char* what;
        void (*change)(PatchInfo&);
    };
    const Case cases[] = {
        {"serial", [](PatchInfo& p) { ++p.serial; }},
        {"name", [](PatchInfo& p) { p.path = "Other"; }},
        {"rows", [](PatchInfo& p) { p.rows = 3; }},
    };
    for (const Case& c : cases)
    {
        // Make sets just the name and the rows; this also puts back the serial that an earlier
        // case raised.
        api.patch = PatchInfo();
        Make("Test", 2);
        EXPECT_TRUE(Draw()) << c.what;
        c.change(api.patch);
        EXPECT_FALSE(Draw()) << c.what;
    }
}

TEST_F(ModulesViewTest, ThePatchDecidesRowsAndGaps)
{
    struct Case
    {
        std::string name;
        int patchRows;
        int rows;
        bool gaps;
    };
    // A name with MINI gets one row though the patch asks for three. The name INTRODUCTION drops
    // the gaps but keeps its rows, and only as the whole name, as "INTRODUCTION 2" shows. A patch
    // with 0 rows still gets one.
    const Case cases[] = {
        {"Lead MINI", 3, 1, false}, {"INTRODUCTION", 3, 3, false}, {"INTRODUCTION 2", 3, 3, true},
        {"Pad", 0, 1, true},        {"Pad", 2, 2, true},
    };
    api.Add(1, "A");
    api.tree = Group({Group({Module(1)})});
    for (const Case& c : cases)
    {
        Make(c.name, c.patchRows);
        EXPECT_TRUE(Draw()) << c.name;
        EXPECT_EQ(view->GetRowCount(), c.rows) << c.name;
        EXPECT_EQ(view->HasGaps(), c.gaps) << c.name;
    }
}

TEST_F(ModulesViewTest, WideContentScrollsAndNarrowContentIsCentred)
{
    // One row of 700 / 1.5 pixels: a width unit is that / 1.167 pixels.
    const float rowHeight = 700.0f / 1.5f;
    const float pixelsPerUnit = rowHeight / ModulesView::kHeightUnits;
    struct Case
    {
        float width; // of the module, in width units (the unit is 3)
        double low, high;
        float x;
    };
    // Limits are in view widths. Content of 1500 pixels overhangs the 1000 by 500, so it may move
    // to -0.5. Content of 400 leaves 600 free, half of it on each side: both limits are 0.3, so it
    // stands still at x = 300.
    const Case cases[] = {
        {1500.0f / pixelsPerUnit, -0.5, 0.0, 0.0f},
        {400.0f / pixelsPerUnit, 0.3, 0.3, 300.0f},
    };
    for (const Case& c : cases)
    {
        api.entries.clear();
        api.Add(1, "A", c.width);
        api.tree = Group({Group({Module(1)})});
        // This name gives a rack without gaps, so the content is exactly as wide as its one
        // module.
        Make("INTRODUCTION", 1);
        Draw();
        EXPECT_NEAR(view->GetHorizontalScroller().low, c.low, 1e-3) << c.width;
        EXPECT_NEAR(view->GetHorizontalScroller().high, c.high, 1e-3) << c.width;
        EXPECT_NEAR(view->GetRowRect().xx, c.x, 0.5f) << c.width;
    }
}

TEST_F(ModulesViewTest, AMiniRackWiderThanTheViewIsDrawnLowerUntilItFits)
{
    // One row of 700 / 1.5 pixels; a mini rack's row shrinks to fit the
    // view's 1000 pixels, down to half that height, then scrolls.
    const float rowHeight = 700.0f / 1.5f;
    const float pixelsPerUnit = rowHeight / ModulesView::kHeightUnits;
    struct Case
    {
        std::string name;
        float width; // of the content at the full row height, in pixels
        float height, contentWidth;
        double low;
    };
    // 1150 pixels shrink by 1000 / 1150 to fit exactly, a row of about 406 pixels. 3000 would need
    // a third of the height but stops at half, which leaves 1500 pixels and a limit of -0.5. 900
    // fits already and is centred with 50 pixels on each side. The last case has no MINI in its
    // name: it keeps its height and scrolls by the 150 pixels too many.
    const Case cases[] = {
        {"TONVIK MINI", 1150.0f, rowHeight * 1000.0f / 1150.0f, 1000.0f, 0.0},
        {"TONVIK MINI", 3000.0f, rowHeight / 2.0f, 1500.0f, -0.5},
        {"TONVIK MINI", 900.0f, rowHeight, 900.0f, 0.05},
        {"INTRODUCTION", 1150.0f, rowHeight, 1150.0f, -0.15},
    };
    for (const Case& c : cases)
    {
        api.entries.clear();
        api.Add(1, "A", c.width / pixelsPerUnit);
        api.tree = Group({Group({Module(1)})});
        Make(c.name, 1);
        Draw();
        const std::string where = c.name + " " + std::to_string(c.width);
        EXPECT_NEAR(view->GetRowRect().hh, c.height, 0.5f) << where;
        EXPECT_NEAR(view->GetRowRect().ww, c.contentWidth, 0.5f) << where;
        // The top strip is taken from the full row height, about 93 pixels, even when the row
        // itself has shrunk.
        EXPECT_NEAR(view->GetRowRect().yy, 0.2f * rowHeight, 0.5f) << where;
        EXPECT_NEAR(view->GetHorizontalScroller().low, c.low, 1e-3) << where;
        // The panel is drawn as tall as the row and as wide as the content
        // (less the panel scale).
        ASSERT_FALSE(maker.drawn.empty()) << where;
        // The rack holds a single module, so the last panel drawn is this case's.
        const Sprite panel = maker.drawn.back().panel;
        EXPECT_NEAR(panel.hh / c.height, 0.98, 0.01) << where;
        EXPECT_NEAR(panel.ww / c.contentWidth, 0.98, 0.01) << where;
    }
}

TEST_F(ModulesViewTest, ANewCableConnectsOnlyPortsThatFit)
{
    // The first argument is the type of the port where the drag starts, the second that of the
    // port it ends on. The checks down to the last loop go through every pair of types from 0 to
    // 8.
    EXPECT_TRUE(ModulesView::CableFits(0, 1));
    for (int to : {0, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_FALSE(ModulesView::CableFits(0, to)) << to;
    // Types 2 and 4 share one set of targets. A type 4 port can also receive a cable, from its own
    // type too.
    for (int from : {2, 4})
        for (int to = 0; to <= 8; ++to)
            EXPECT_EQ(ModulesView::CableFits(from, to), to == 3 || to == 4 || to == 6 || to == 7) << from << to;
    for (int from : {5, 7})
        for (int to = 0; to <= 8; ++to)
            EXPECT_EQ(ModulesView::CableFits(from, to), to == 6 || to == 7) << from << to;
    // No cable can start at these types, though 1, 3 and 6 accept one.
    for (int from : {1, 3, 6, 8})
        for (int to = 0; to <= 8; ++to)
            EXPECT_FALSE(ModulesView::CableFits(from, to)) << from << to;

    api.Add(1, "Source");
    api.Add(2, "Target");
    // The first number of a port is its parameter, the second its type. Host 2 has one port that
    // fits a cable from type 0 and one that does not.
    maker.ports[1] = {Port{0, 0, 0.1f, 0.3f, 0.2f, 0.2f}};
    maker.ports[2] = {Port{1, 1, 0.1f, 0.3f, 0.2f, 0.2f}, Port{2, 3, 0.5f, 0.3f, 0.2f, 0.2f}};
    api.tree = Group({Group({Module(1), Module(2)})});
    Make("Pad", 1);
    Draw();
    // Port places are known only from a drawn frame, hence the Draw before this line. `wrong` is
    // parameter 2, the port of type 3.
    const Sprite::Point source = PortAt(1, 0), fits = PortAt(2, 1), wrong = PortAt(2, 2);

    struct Case
    {
        const char* what;
        Sprite::Point to;
        size_t cables;
    };
    const Case cases[] = {
        {"onto the source itself", source, 0}, {"onto a port of type 3", wrong, 0}, {"onto type 1", fits, 1}};
    for (const Case& c : cases)
    {
        api.cables.clear();
        // Press, move and release each take a frame of their own, so the check between them can
        // tell a cable made too early from one made by the release.
        Draw(DragFrom(source));
        Draw(DragTo(source, c.to, false));
        EXPECT_TRUE(api.cables.empty()) << c.what << ": nothing before the release";
        Draw(DragTo(source, c.to, true));
        ASSERT_EQ(api.cables.size(), c.cables) << c.what;
        if (c.cables == 1)
        {
            // Source host and parameter first, then target host and parameter.
            EXPECT_EQ(api.cables[0], (std::array<int, 4>{1, 0, 2, 1}));
        }
        // An idle frame, so that the next case presses after a frame with no button down.
        Draw();
    }
}

TEST_F(ModulesViewTest, ARopeFollowsItsLinkAndGoesWithIt)
{
    api.Add(1, "Source");
    api.Add(2, "Target");
    maker.ports[1] = {Port{0, 0, 0.1f, 0.3f, 0.2f, 0.2f}};
    maker.ports[2] = {Port{1, 1, 0.1f, 0.3f, 0.2f, 0.2f}};
    api.tree = Group({Group({Module(1), Module(2)})});
    // A reference into the rack's own record: the link written here, and cleared further down, is
    // what the next frame reads.
    ParameterRecord& link = api.blocks[2][1];
    link.kind = kCableKind;
    link.linkHost = 1;
    link.linkParameter = 0;
    Make("Pad", 1);
    Draw();
    // A rope is found by the port that holds the link, its target end. Asking by the source end,
    // host 1 parameter 0, gives none.
    const CableRope* rope = view->GetRope(2, 1);
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(view->GetRope(1, 0), nullptr);
    Draw();
    EXPECT_NE(view->GetRope(2, 1), nullptr);

    // A default record has no link, and one frame is enough for the rope to go.
    link = ParameterRecord();
    Draw();
    EXPECT_EQ(view->GetRope(2, 1), nullptr);
}

// `api.dragId` stands for the module being dragged: nonzero during the drag, and its return to 0
// is the drop. The page must therefore remember from earlier frames which slot, if any, the ghost
// was last over.
TEST_F(ModulesViewTest, AModuleDroppedOntoAChainSlotMovesThere)
{
    api.Add(10, "Chain");
    api.Add(11, "Delay");
    maker.ports[10] = {Port{2, ModulesView::kSlotPort, 0.1f, 0.6f, 0.8f, 0.1f}};
    api.ghost = Rect(0, 0, 40, 40);
    const Sprite::Point away{900.0f, 650.0f};

    struct Case
    {
        const char* what;
        bool overSlot, thenAway;
        size_t moves;
        bool toSlot;
    };
    // Having passed over a slot matters even when the drop is elsewhere: the module is then moved
    // with target 0, no slot. A drag that met no slot makes no move at all.
    const Case cases[] = {
        {"released over the slot", true, false, 1, true},
        {"released elsewhere after passing the slot", true, true, 1, false},
        {"never over a slot", false, true, 0, false},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, because a drop onto the slot adds a node to the tree.
        api.tree = Group({Group({Module(10), Module(11)})});
        api.moves.clear();
        api.slotEdits = 0;
        api.dragId = 0;
        Make("Pad", 1);
        Draw();
        Sprite::Point slot{};
        for (const ConnectionRecord& port : view->GetAPI()->GetConnections())
            if (port.portType == ModulesView::kSlotPort)
                slot = Sprite::Point{port.rect.xx + port.rect.ww / 2.0f, port.rect.yy + port.rect.hh / 2.0f};
        // Set only after a first frame has placed the slot, so the drag begins with the slot's
        // position known.
        api.dragId = 77;
        const Sprite::Point start{500.0f, 20.0f};
        if (c.overSlot)
            Draw(DragTo(start, slot, false));
        if (c.overSlot)
        {
            // The ghost is drawn lit over the slot.
            bool ghost = false;
            // The ghost is known by its width of 40. Its middle, 20 below its top, must be within
            // 30 pixels of the slot's, and a meter of 1 marks it as lit.
            for (const Sprite& s : view->GetSprites())
                ghost = ghost || (s.ww == 40.0f && s.meter == 1.0f && std::fabs(s.yy + 20.0f - slot.y) < 30.0f);
            EXPECT_TRUE(ghost) << c.what;
        }
        if (c.thenAway)
            Draw(DragTo(start, away, false));
        EXPECT_TRUE(api.moves.empty()) << c.what << ": nothing while dragging";
        // The drop comes from the id alone; the frames after it have an idle mouse. There are two
        // of them, so a move repeated in the second would show in the count.
        api.dragId = 0;
        Draw(MouseState{});
        Draw(MouseState{});
        ASSERT_EQ(api.moves.size(), c.moves) << c.what;
        if (c.moves == 0)
            continue;
        EXPECT_EQ(api.moves[0].moduleId, 77) << c.what;
        EXPECT_EQ(api.moves[0].kind, 7) << c.what;
        if (c.toSlot)
        {
            EXPECT_EQ(api.slotEdits, 1) << "the slot is made through the host services";
            // The chain began with two nodes, the modules 10 and 11. The slot's node is the third,
            // at index 2, and the move must name that node.
            ASSERT_EQ(api.tree.children[0].children.size(), 3u) << "the chain grew to its slot 2";
            EXPECT_EQ(api.moves[0].target, api.tree.children[0].children[2].nodeId) << c.what;
        }
        else
        {
            EXPECT_EQ(api.moves[0].target, 0u) << c.what;
        }
    }
}

TEST_F(ModulesViewTest, TSlidesThePageAndTheBottomStripSlidesItBack)
{
    api.Add(1, "A");
    api.tree = Group({Group({Module(1)})});
    Make("Pad", 1);
    // The scroller of the page's up and down slide, apart from the sideways one: 0 is the rack up,
    // 1 the rack slid down.
    OndrelModule::Scroller& page = maker.GetScroller(1);
    KeyState t;
    t.keys.push_back(Keys::KeyPress{84, 0, u't'});

    page.SetPosition(0.0);
    Draw(MouseState{}, t);
    // The push of a quarter display height, already one frame into its glide.
    EXPECT_TRUE(page.IsActive());
    // The push is 0.25 * 700 = 175, and one frame of glide leaves nine tenths of it, 157.5.
    EXPECT_DOUBLE_EQ(page.speed, 0.9 * 0.25 * 700.0) << "down while the rack is up";
    EXPECT_GT(page.GetPosition(), 0.0);

    page.SetPosition(1.0);
    Draw(MouseState{}, t);
    EXPECT_DOUBLE_EQ(page.speed, -0.9 * 0.25 * 700.0) << "up again while it is down";
    EXPECT_LT(page.GetPosition(), 1.0);

    // While down, a click in the bottom strip (a tenth of the region per row)
    // slides it up and ends the frame.
    page.SetPosition(1.0);
    // Clears what is left of the key's push, so the speed read below comes from the click alone.
    page.speed = 0.0;
    MouseState click;
    click.mx = 500;
    // With one row the strip is the lowest 70 pixels, from y = 630.
    click.my = 660;
    click.clicked = 1;
    EXPECT_TRUE(Draw(click));
    // The full 175, without the factor 0.9: the frame ended before the glide took a step.
    EXPECT_DOUBLE_EQ(page.speed, -0.25 * 700.0);
    EXPECT_TRUE(view->GetSprites().empty());
    // The two key frames took one snapshot each and the click frame none.
    EXPECT_EQ(api.snapshots, 2);

    page.SetPosition(1.0);
    page.speed = 0.0;
    click.my = 600; // above the strip
    Draw(click);
    EXPECT_DOUBLE_EQ(page.speed, 0.0);
    EXPECT_FALSE(view->GetSprites().empty());
}

// Hosts 32 to 34 are not in the tree; they are drawn all the same, in places that depend on the
// region and the row count and not on the chains.
TEST_F(ModulesViewTest, TheFixedPanelsStandBelowTheRowsAndOnTop)
{
    api.Add(1, "A");
    api.Add(32, "MIDI Control");
    api.Add(33, "Keyboard");
    api.Add(34, "Patch Settings");
    api.tree = Group({Group({Module(1)})});
    Make("Pad", 2);
    Draw();
    // Two rows: a = 1 / 2.5 of 700 = 280 pixels, top strip 0.2 a = 56.
    const float a = 700.0f / 2.5f;
    auto panelOf = [&](int host) {
        for (const racktest::Drawn& d : maker.drawn)
            if (d.host == host)
                return d.panel;
        ADD_FAILURE() << "host " << host << " not drawn";
        return Sprite();
    };
    const Sprite midi = panelOf(32), keyboard = panelOf(33), settings = panelOf(34);
    // 56 + 560 = 616, and the band's 84 pixels end exactly at the region's bottom, 700.
    EXPECT_NEAR(midi.yy, 0.2f * a + 2.0f * a, 0.01f);
    EXPECT_NEAR(midi.hh, 0.3f * a, 0.01f);
    EXPECT_NEAR(midi.xx, 0.0f, 0.01f);
    // 0.33 of the width, with the keyboard's 0.66 beside it, which leaves 10 pixels free at the
    // right. These panels fill their areas exactly, without the panel scale of the rack's modules.
    EXPECT_NEAR(midi.ww, 330.0f, 0.01f);
    EXPECT_NEAR(keyboard.xx, 330.0f, 0.01f);
    EXPECT_NEAR(keyboard.ww, 660.0f, 0.01f);
    EXPECT_NEAR(keyboard.yy, midi.yy, 0.01f);
    EXPECT_NEAR(settings.yy, 0.0f, 0.01f);
    EXPECT_NEAR(settings.hh, 0.2f * a, 0.01f);
    EXPECT_NEAR(settings.ww, 1000.0f, 0.01f);
    // Made once each.
    Draw();
    int made32 = 0;
    for (int host : maker.made)
        made32 += host == 32 ? 1 : 0;
    EXPECT_EQ(made32, 1);

    // Bars above the rows and under each of the two.
    int bars = 0;
    // A bar is told from other textured sprites by its height alone, 0.02 * 280 = 5.6 pixels.
    for (const Sprite& s : view->GetSprites())
        if (s.texture != nullptr && std::fabs(s.hh - 0.02f * a) < 0.01f)
            ++bars;
    EXPECT_EQ(bars, 3);
}

namespace
{
// Rows one and a half view widths wide: the sideways limits are -0.5 and 0.
class ModulesViewSidewaysTest : public ModulesViewTest
{
protected:
    // Draws one frame, so the limits are set before a test sends its first input. The patch name
    // matters: it gives no gaps and does not shrink a wide row, so the content is exactly 1500
    // pixels.
    void SetUp() override
    {
        const float pixelsPerUnit = 700.0f / 1.5f / ModulesView::kHeightUnits;
        api.Add(1, "A", 1500.0f / pixelsPerUnit);
        api.tree = Group({Group({Module(1)})});
        Make("INTRODUCTION", 1);
        Draw();
    }
    // In view widths: -0.2 means the rows are shifted 200 pixels to the left.
    double Position() { return view->GetHorizontalScroller().position; }
    // The pointer over the rows (they span y 93 to 560).
    static MouseState At(int x = 500, int y = 300)
    {
        MouseState m;
        m.mx = x;
        m.my = y;
        return m;
    }
    static MouseState Wheel(float wx, float wy = 0.0f, int y = 300)
    {
        MouseState m = At(500, y);
        m.wx = wx;
        m.wy = wy;
        return m;
    }
    // A drag dx pixels from the press point, ddx of them in this frame.
    static MouseState Dragged(int dx, int ddx, bool right, bool release = false)
    {
        // `dx` counts from the press and `ddx` from the last frame. A sequence must keep them in
        // step: -200 and then another -200 is dx -400, ddx -200.
        MouseState m = At();
        m.rightButton = right ? 1 : 0;
        m.dragging = 1;
        m.pressed = release ? 0 : 1;
        m.dragRelease = release ? 1 : 0;
        m.dx = dx;
        m.ddx = ddx;
        return m;
    }
    // The first frame of a press, with no movement yet; `justPressed` is set here and not in the
    // drag frames that follow.
    static MouseState Press(bool right)
    {
        MouseState m = At();
        m.rightButton = right ? 1 : 0;
        m.pressed = 1;
        m.justPressed = 1;
        return m;
    }
};
} // namespace

TEST_F(ModulesViewSidewaysTest, ARightButtonDragMovesTheRowsWithSlackThatGoesAfterTheRelease)
{
    ASSERT_NEAR(view->GetHorizontalScroller().low, -0.5, 1e-3);
    ASSERT_NEAR(view->GetHorizontalScroller().high, 0.0, 1e-3);
    Draw(Press(true));
    EXPECT_DOUBLE_EQ(Position(), 0.0);
    // A drag delta over the view width (1000 pixels) in visible items.
    Draw(Dragged(-200, -200, true));
    EXPECT_NEAR(Position(), -0.2, 1e-6);
    Draw(Dragged(-400, -200, true));
    EXPECT_NEAR(Position(), -0.4, 1e-6);
    // Past the low limit the position stops 0.02 beyond it while dragging;
    // the rows of that frame were placed at the position the frame began with.
    Draw(Dragged(-700, -300, true));
    // -0.4 - 0.3 would be -0.7; it is held at the limit of -0.5 less the slack of 0.02.
    EXPECT_NEAR(Position(), -0.52, 1e-6);
    EXPECT_NEAR(view->GetRowRect().xx, -400.0f, 0.5f);
    Draw(Dragged(-750, -50, true));
    EXPECT_NEAR(Position(), -0.52, 1e-6) << "still dragging past the limit";
    // The slack is in the position only: at -0.52 the rows are still placed at -500 pixels, not
    // -520.
    EXPECT_NEAR(view->GetRowRect().xx, -500.0f, 0.5f) << "drawn within the limits";

    // After the release the glide fades and the position comes back within
    // the limits, where it stays.
    Draw(Dragged(-750, 0, true, true));
    // The glide and the way back take several frames; 40 are enough for both to end.
    for (int frame = 0; frame < 40; ++frame)
        Draw(At());
    EXPECT_GE(Position(), view->GetHorizontalScroller().low);
    EXPECT_LE(Position(), view->GetHorizontalScroller().high);
    EXPECT_NEAR(Position(), -0.5, 1e-6);
    EXPECT_NEAR(view->GetRowRect().xx, -500.0f, 0.5f);
}

// The same kind of sequence as with the right button, so the button is what makes the difference.
TEST_F(ModulesViewSidewaysTest, ALeftButtonDragDoesNotScrollTheRows)
{
    Draw(Press(false));
    Draw(Dragged(-200, -200, false));
    Draw(Dragged(-400, -200, false));
    Draw(Dragged(-400, 0, false, true));
    Draw(At());
    EXPECT_DOUBLE_EQ(Position(), 0.0);
}

TEST_F(ModulesViewSidewaysTest, TheHorizontalWheelMovesTheRowsWithTheSameSlack)
{
    // Below the rows the wheel does not wake the scroller.
    Draw(Wheel(-0.3f, 0.0f, 650));
    EXPECT_DOUBLE_EQ(Position(), 0.0);
    // Nor does the vertical wheel over them.
    Draw(Wheel(0.0f, -1.0f));
    EXPECT_DOUBLE_EQ(Position(), 0.0);

    Draw(Wheel(-0.3f));
    EXPECT_NEAR(Position(), -0.3, 1e-6);
    Draw(Wheel(-0.3f));
    // -0.6 is cut to the same -0.52 as in a drag, but a single idle frame is enough to bring it
    // back, as the wheel leaves no glide.
    EXPECT_NEAR(Position(), -0.52, 1e-6);
    Draw(At());
    EXPECT_NEAR(Position(), -0.5, 1e-6) << "back within the limits in the next frame";
    EXPECT_NEAR(view->GetRowRect().xx, -500.0f, 0.5f);
    Draw(Wheel(0.2f));
    // Counted from the limit of -0.5, not from the slack: -0.5 + 0.2.
    EXPECT_NEAR(Position(), -0.3, 1e-6);
    Draw(Wheel(0.0f, 1.0f));
    EXPECT_NEAR(Position(), -0.3, 1e-6) << "the vertical wheel moves nothing sideways";
}

TEST_F(ModulesViewSidewaysTest, WhileTheRackIsDownTheHorizontalWheelSeeksInsteadOfScrolling)
{
    OndrelModule::Scroller& page = maker.GetScroller(1);
    page.SetPosition(1.0);
    struct Case
    {
        float wx, wy;
        double seconds;
    };
    // The sideways part counts only when it is larger than the vertical one, sign aside: -1.5
    // against 1 seeks -1.5 seconds, while 0.5 against -1, or a tie of 1 and 1, seeks 0.
    const Case cases[] = {
        {2.0f, 0.5f, 2.0}, {-1.5f, 1.0f, -1.5}, {0.5f, -1.0f, 0.0}, {1.0f, 1.0f, 0.0}, {0.0f, 0.0f, 0.0},
    };
    for (const Case& c : cases)
    {
        api.seeks.clear();
        Draw(Wheel(c.wx, c.wy));
        // There is one seek call in each frame while the rack is down, even with the wheel at
        // rest; it then asks for 0 seconds.
        ASSERT_EQ(api.seeks.size(), 1u) << c.wx << " " << c.wy;
        EXPECT_DOUBLE_EQ(api.seeks[0].seconds, c.seconds) << c.wx << " " << c.wy;
        EXPECT_TRUE(api.seeks[0].apply) << c.wx << " " << c.wy;
        EXPECT_DOUBLE_EQ(Position(), 0.0) << "the rows stay";
    }
    // The vertical wheel amounts in the cases have not moved the slide either.
    EXPECT_DOUBLE_EQ(page.GetPosition(), 1.0);

    // With the rack up the wheel scrolls the rows and seeks nothing.
    page.SetPosition(0.0);
    api.seeks.clear();
    Draw(Wheel(-0.2f));
    EXPECT_TRUE(api.seeks.empty());
    EXPECT_NEAR(Position(), -0.2, 1e-6);
}
