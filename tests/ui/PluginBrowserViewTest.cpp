// The plug-in details page: its four sections over the engine's catalogue
// lists, the enabled box, the aspect choice and the list's adding rule.
#include "app/ControllerTestSupport.h"
#include "core/Texture.h"
#include "engine/OndrelEngine.h"
#include "framework/CatalogueList.h"
#include "framework/RenderLoop.h"
#include "render/AtlasPage.h"
#include "render/DrawListPlayer.h"
#include "render/FontCache.h"
#include "render/TextureAtlas.h"
#include "ui/PluginBrowserView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Stands in for the render loop the page's constructor asks for, so that these tests drive the
// page by direct calls. Its frame count stays at 0.
class NoLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 0; }
    // There is no view stack here to take ownership, so the view is deleted at once instead of
    // leaking. The pointer must not be used after this call.
    void OpenView(View* view) override { delete view; }
};

// Builds a catalogue entry. The identifier and the two ids are what JUCE compares to find
// duplicates, so with the default uid of 0 two modules need different identifiers to stay apart in
// one list.
juce::PluginDescription Module(const juce::String& name, const juce::String& identifier, int uid = 0)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name + " module";
    d.fileOrIdentifier = identifier;
    d.pluginFormatName = "Built-in";
    d.uniqueId = uid;
    // Both id fields get the same number, so a different uid makes a different module whichever of
    // the two is compared.
    d.deprecatedUid = uid;
    return d;
}

// Holds a page over a real controller. Tests fill the lists first, then call Open, then pick items
// by the row numbers that Index finds.
class PluginBrowserViewTest : public apptest::ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        controller = apptest::MakeController();
        // Empties the lists behind the four sections, so that every module name a test sees was
        // put there by its own Fill.
        for (int list : {kListTrackers, kListNoteModules, kListInstruments, kListEffects})
            controller->GetEngine()->GetPluginList(list).clear();
    }
    void TearDown() override
    {
        // The page was built on a reference to the controller, so it goes first.
        browser.reset();
        controller.reset();
    }

    // The engine's list in the given order (the list itself puts a new
    // description first).
    void Fill(int list, const std::vector<juce::PluginDescription>& descriptions)
    {
        // Adds from back to front: for {Guitar, Bass}, Bass goes in first and Guitar is then put
        // before it, so the list reads Guitar, Bass.
        juce::KnownPluginList& known = controller->GetEngine()->GetPluginList(list);
        for (auto it = descriptions.rbegin(); it != descriptions.rend(); ++it)
            known.addType(*it);
    }
    // Replaces any page opened before. The reference is valid until the next Open or the
    // tear-down.
    PluginBrowserView& Open()
    {
        browser = std::make_unique<PluginBrowserView>(loop, *controller);
        return *browser;
    }
    // Section headers are entries as well, so a position in this list is also the item's row in
    // column 0.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const juce::PluginDescription& d : browser->GetEntries())
            names.push_back(d.name.toStdString());
        return names;
    }
    // Gives the first match, so of two entries with one name the upper one is found, and -1 when
    // there is none.
    int Index(const std::string& name) const
    {
        const auto names = Names();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return static_cast<int>(i);
        return -1;
    }
    // Draws one item of a column into a fresh texture of the page.
    Texture& Draw(int item, int column)
    {
        Texture* texture = browser->GetAPI()->CreateTexture(kTextureDrawn);
        EXPECT_NE(texture, nullptr);
        // Cleared before drawing, so that a label found later comes from this item.
        texture->Clear();
        browser->DrawItem(*texture, item, column);
        return *texture;
    }
    // Draws the item anew at each call, so the answer reflects the page's state now and not an
    // earlier picture.
    bool Shows(int item, int column, const char* text) { return Draw(item, column).HasLabel(text); }

    std::unique_ptr<TonvikInterface> controller;
    NoLoop loop;
    // Declared after the loop and the controller it refers to, since members are destroyed in
    // reverse order.
    std::unique_ptr<PluginBrowserView> browser;
};
} // namespace

TEST_F(PluginBrowserViewTest, EmptyListsStillShowTheFourHeaders)
{
    Open();
    EXPECT_EQ(Names(), (std::vector<std::string>{"TRACKERS:", "NOTEWRIGHTS:", "SYNTHS:", "AUDIO FX:"}));
    ASSERT_EQ(browser->GetItemCount(0), 4);
    EXPECT_TRUE(Shows(0, 0, "TRACKERS:"));
    EXPECT_TRUE(Shows(3, 0, "AUDIO FX:"));
    EXPECT_TRUE(Shows(4, 0, "...")); // past the end
    EXPECT_EQ(browser->GetItemCount(1), 0);
    EXPECT_EQ(browser->GetItemCount(2), 0);
}

TEST_F(PluginBrowserViewTest, SectionsFollowTheCatalogueListsInOrder)
{
    Fill(kListTrackers, {Module("Guitar", "t1"), Module("Bass", "t2")});
    Fill(kListNoteModules, {Module("Arp", "n1")});
    Fill(kListInstruments, {Module("FM", "s1")});
    Fill(kListEffects, {Module("Delay", "e1"), Module("Reverb", "e2")});
    Fill(kListTools, {Module("Tuner", "x1")}); // not a section of this page
    Open();
    EXPECT_EQ(Names(), (std::vector<std::string>{"TRACKERS:", "Guitar", "Bass", "NOTEWRIGHTS:", "Arp", "SYNTHS:", "FM",
                                                 "AUDIO FX:", "Delay", "Reverb"}));
}

TEST_F(PluginBrowserViewTest, AnEntryWithTheIdentifierAndIdsOfAnEarlierOneTakesItsPlace)
{
    // The first Guitar has identifier "same" and uid 7. The synth list repeats both, so it gets no
    // second row under SYNTHS, while "Other ids" shares the identifier but has uid 8 and keeps its
    // own row.
    Fill(kListTrackers, {Module("Guitar", "same", 7), Module("Bass", "t2")});
    Fill(kListInstruments, {Module("Guitar", "same", 7), Module("Other ids", "same", 8)});
    Open();
    EXPECT_EQ(Names(), (std::vector<std::string>{"TRACKERS:", "Guitar", "Bass", "NOTEWRIGHTS:", "SYNTHS:", "Other ids",
                                                 "AUDIO FX:"}));
}

TEST_F(PluginBrowserViewTest, PickingAHeaderLeavesTheOtherColumnsEmpty)
{
    Fill(kListTrackers, {Module("Guitar", "t1")});
    Open();
    // The last argument is the place across the row from 0 to 1. At 0.5 the pick lands beside the
    // enabled box and switches nothing.
    browser->SelectItem(Index("Guitar"), 0, 0.5f);
    // Picking the aspect line fills column 2, so both columns have something to lose when the
    // header is picked.
    browser->SelectItem(PluginBrowserView::kAspectLine, 1, 0.5f);
    ASSERT_EQ(browser->GetItemCount(1), PluginBrowserView::kDetailLines);
    ASSERT_EQ(browser->GetItemCount(2), PluginBrowserView::kAspectCount);

    browser->SelectItem(Index("NOTEWRIGHTS:"), 0, 0.5f);
    EXPECT_TRUE(browser->GetSelected().name.isEmpty());
    EXPECT_EQ(browser->GetItemCount(1), 0);
    EXPECT_EQ(browser->GetItemCount(2), 0);
    EXPECT_FALSE(Shows(0, 1, "Guitar"));
}

TEST_F(PluginBrowserViewTest, AnUntouchedEntryIsEnabledWithTheDefaultAspect)
{
    Fill(kListNoteModules, {Module("Arp", "n1")});
    Open();
    const int arp = Index("Arp");
    EXPECT_TRUE(Shows(arp, 0, "Arp"));
    browser->SelectItem(arp, 0, 0.5f);
    const struct
    {
        int line;
        const char* text;
    } lines[] = {{0, "Arp"}, {1, "Arp module"}, {2, "_"}, {3, "ENABLED"}, {4, "ASPECT 8:3 (default)"},
                 {5, "_"},   {6, "_"}};
    for (const auto& expected : lines)
        EXPECT_TRUE(Shows(expected.line, 1, expected.text)) << expected.line;
}

TEST_F(PluginBrowserViewTest, TheBoxSwitchesAnEntryTheKeyboardNever)
{
    Fill(kListEffects, {Module("Delay", "e1")});
    Open();
    const int delay = Index("Delay");
    browser->SelectItem(delay, 0, 0.05f); // inside the box
    EXPECT_FALSE(browser->IsEnabled("Delay"));
    EXPECT_TRUE(Shows(PluginBrowserView::kEnabledLine, 1, "DISABLED"));
    browser->SelectItem(delay, 0, 0.5f); // beside it
    EXPECT_FALSE(browser->IsEnabled("Delay"));
    // The box toggles: 0.1 is still inside its width of 0.14, so this second hit turns the entry
    // back on.
    browser->SelectItem(delay, 0, 0.1f);
    EXPECT_TRUE(browser->IsEnabled("Delay"));
    EXPECT_TRUE(Shows(PluginBrowserView::kEnabledLine, 1, "ENABLED"));

    // An odd number of calls matters: if focusing toggled the box, three of them would leave the
    // entry disabled, whereas two would cancel out and hide it.
    for (int i = 0; i < 3; ++i)
        browser->FocusItem(delay, 0);
    EXPECT_TRUE(browser->IsEnabled("Delay"));
    EXPECT_EQ(browser->GetSelected().name, "Delay");
}

TEST_F(PluginBrowserViewTest, AnAspectStaysWithItsEntry)
{
    Fill(kListInstruments, {Module("FM", "s1"), Module("Piano", "s2")});
    Open();
    browser->SelectItem(Index("FM"), 0, 0.5f);
    browser->SelectItem(PluginBrowserView::kAspectLine, 1, 0.5f);
    for (int i = 0; i < PluginBrowserView::kAspectCount; ++i)
        EXPECT_TRUE(Shows(i, 2, PluginBrowserView::kAspectNames[static_cast<size_t>(i)])) << i;
    // Row 9 of column 2 is the aspect 3:1, the same number that GetAspect returns below.
    browser->SelectItem(9, 2, 0.5f);
    EXPECT_TRUE(Shows(PluginBrowserView::kAspectLine, 1, "ASPECT 3:1"));

    browser->SelectItem(Index("Piano"), 0, 0.5f);
    EXPECT_TRUE(Shows(PluginBrowserView::kAspectLine, 1, "ASPECT 8:3 (default)"));
    browser->SelectItem(Index("FM"), 0, 0.5f);
    EXPECT_TRUE(Shows(PluginBrowserView::kAspectLine, 1, "ASPECT 3:1"));

    // Line 3 offers two blank choices, which change nothing.
    browser->SelectItem(PluginBrowserView::kEnabledLine, 1, 0.5f);
    EXPECT_EQ(browser->GetItemCount(2), 2);
    // Column 2 now belongs to the enabled line. Were row 1 still taken as an aspect, FM's would
    // change from 9 to 1.
    browser->SelectItem(1, 2, 0.5f);
    EXPECT_EQ(browser->GetAspect("FM"), 9);
    EXPECT_TRUE(browser->IsEnabled("FM"));
}

TEST_F(PluginBrowserViewTest, TheBoxIsFilledWhileEnabledAndAnOutlineWhenNot)
{
    Fill(kListEffects, {Module("Delay", "e1")});
    Open();
    const int delay = Index("Delay");
    constexpr int kW = 400, kH = 40;
    // The row as the renderer draws it: the colour layer's pixels.
    const auto render = [&]() {
        // SetPixelSize needs the derived type. The cast is unchecked and relies on the page's API
        // creating textures of that type.
        auto& row = static_cast<SecretTexture&>(Draw(delay, 0));
        row.SetPixelSize(kW, kH);
        AtlasPage page;
        EXPECT_EQ(PackTextureAtlas(page, {&row}, false), 1);
        std::vector<juce::Image> images;
        std::vector<juce::Rectangle<int>> rects;
        FontCache fonts;
        DrawListPlayer::RenderToTiles(page.colour, images, rects, false, 1.0f, &fonts);
        EXPECT_EQ(images.size(), 1u);
        // ASSERT macros cannot be used in a lambda that returns a value, so an empty result
        // becomes an invalid image, which the callers' ASSERT_TRUE catches.
        return images.empty() ? juce::Image() : images[0];
    };
    // The box spans x 0 to 0.14 and y 0.2 to 0.8 of the row.
    const auto boxCentre = [](const juce::Image& image) { return image.getPixelAt(kW * 7 / 100, kH / 2); };
    // In a 400 x 40 row this probes x 28, y 8: the middle of the box's width, on its top edge at
    // 0.2 x 40. The centre probe uses the same x at y 20.
    const auto boxEdge = [](const juce::Image& image) { return image.getPixelAt(kW * 7 / 100, kH * 21 / 100); };

    const juce::Image enabled = render();
    ASSERT_TRUE(enabled.isValid());
    EXPECT_NEAR(boxCentre(enabled).getAlpha(), 255, 2);
    EXPECT_NEAR(boxCentre(enabled).getRed(), 128, 3);
    // The name in light grey to the right of the box.
    int lit = 0;
    // Starts at x 60, just past the box's right edge at 56. The red limit of 200 also keeps the
    // box's grey of 128 out of the count.
    for (int x = kW * 15 / 100; x < kW; ++x)
        for (int y = 0; y < kH; ++y)
            lit += enabled.getPixelAt(x, y).getAlpha() > 128 && enabled.getPixelAt(x, y).getRed() > 200 ? 1 : 0;
    EXPECT_GT(lit, 20);

    browser->SelectItem(delay, 0, 0.05f);
    const juce::Image disabled = render();
    ASSERT_TRUE(disabled.isValid());
    // With the entry off the centre is fully transparent, while the edge keeps the grey that the
    // filled box had.
    EXPECT_EQ(boxCentre(disabled).getAlpha(), 0);
    EXPECT_GT(boxEdge(disabled).getAlpha(), 128);
    EXPECT_NEAR(boxEdge(disabled).getRed(), 128, 3);
}

TEST_F(PluginBrowserViewTest, ClicksAndKeysOnTheDrawnPage)
{
    Fill(kListTrackers, {Module("Guitar", "t1"), Module("Bass", "t2")});
    Open();
    const Sprite area(1200, 700);
    // Draws one frame with a key state of its own, so a key is seen in that frame alone. The
    // result is false once the page wants to close.
    const auto frame = [&](MouseState mouse, std::vector<int32_t> keys = {}) {
        KeyState state;
        for (int32_t code : keys)
            state.keys.push_back({code, 0, 0});
        return browser->Draw(area, area, mouse, state);
    };
    MouseState away;
    // Outside the area, so that frames meant for the keyboard have no pointer over a row.
    away.mx = away.my = -100;
    ASSERT_TRUE(frame(away));

    // A click at a place across the row of an item of column 0.
    const auto click = [&](int item, float across) {
        // Column 0 is the left third, 400 pixels wide: 0.5 across is about x 200, beside the box,
        // and 0.07 is about x 28, inside it.
        const Sprite column(area, 0.0f, 0.0f, 1.0f / 3.0f, 1.0f);
        const float rows = static_cast<float>(browser->GetRowsPerColumn());
        // Read at each click, because the column's position shifts its rows. At position 0, Bass
        // as item 2 is hit 2.5 rows down, the middle of its row.
        const float p = browser->GetColumnState(0).drawnPosition;
        MouseState mouse;
        mouse.mx = static_cast<int32_t>(column.xx + across * column.ww);
        mouse.my = static_cast<int32_t>(column.yy + (static_cast<float>(item) + p + 0.5f) / rows * column.hh);
        mouse.clicked = 1;
        return frame(mouse);
    };
    const int bass = Index("Bass");
    EXPECT_TRUE(click(bass, 0.5f));
    EXPECT_EQ(browser->GetSelected().name, "Bass");
    EXPECT_TRUE(browser->IsEnabled("Bass"));
    EXPECT_TRUE(click(bass, 0.07f));
    EXPECT_FALSE(browser->IsEnabled("Bass"));

    // The keyboard moves the pick up and down without switching anything.
    EXPECT_TRUE(frame(away, {View::kKeyUp}));
    EXPECT_EQ(browser->GetSelected().name, "Guitar");
    EXPECT_TRUE(frame(away, {View::kKeyDown}));
    EXPECT_EQ(browser->GetSelected().name, "Bass");
    // Bass was switched off by the click. If moving the pick toggled entries, Bass would be on
    // again here and Guitar off.
    EXPECT_FALSE(browser->IsEnabled("Bass"));
    EXPECT_TRUE(browser->IsEnabled("Guitar"));

    // Escape closes the page.
    EXPECT_FALSE(frame(away, {View::kKeyEscape}));
}
