// The settings menu on a real controller and render loop: its captions per
// build, the pages its rows open in its place, where a click closes it, and
// the patches folder it hands to the desktop's opener.
#include "PageTest.h"
#include "tests/support/FakeOpener.h"

#include "core/Texture.h"
#include "ui/AudioDevicesView.h"
#include "ui/ConsoleView.h"
#include "ui/DirectoriesView.h"
#include "ui/GraphicsSettingsView.h"
#include "ui/PreferencesView.h"
#include "ui/ProductSelectorView.h"

#include <cmath>
#include <functional>

using uitest::PageTest;

namespace
{
// Adds two helpers to the page fixture. OpenMenu makes the menu and puts it on screen, and Row
// works out a row's rectangle from the driver's area, so that clicks aim at the layout and not at
// fixed pixels.
class PreferencesViewTest : public PageTest
{
protected:
    // The loop hands back a plain View, so the cast also checks that the settings page number
    // leads to this menu. A function that returns a value cannot use an ASSERT macro, so a failed
    // cast is recorded and answered with nullptr; callers assert on the result before they use it.
    PreferencesView* OpenMenu()
    {
        View* made = loop->CreateView(MainComponent::kPreferencesPage, 0);
        auto* menu = dynamic_cast<PreferencesView*>(made);
        EXPECT_NE(menu, nullptr);
        return menu != nullptr ? Open(menu) : nullptr;
    }
    Sprite Row(int row) const { return PreferencesView::RowRect(driver.area, row); }
};
} // namespace

// Runs the same steps under three wrapper types. Each case names the caption it wants and the one
// of the other build, so a menu that showed both captions would fail as well.
TEST_F(PreferencesViewTest, TheSecondRowNamesTheBuildAndOpensTheAudioPageInTheMenusPlace)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        const char* caption;
        const char* other;
    };
    const Case cases[] = {
        {juce::AudioProcessor::wrapperType_Standalone, "AUDIO DEVICES", "GENERAL SETTINGS"},
        {juce::AudioProcessor::wrapperType_VST3, "GENERAL SETTINGS", "AUDIO DEVICES"},
        {juce::AudioProcessor::wrapperType_VST, "GENERAL SETTINGS", "AUDIO DEVICES"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.caption);
        Start(c.wrapper);
        PreferencesView* menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetKind(), 1);
        // The caption may stand on layer 0 or layer 1, so finding it on one of them is enough. The
        // check for the other caption negates the same expression, which demands that it is
        // missing from both.
        const Texture* second = menu->GetButton(PreferencesView::kAudioSettings);
        EXPECT_TRUE(second->GetLayer(0)->ContainsText(c.caption) || second->GetLayer(1)->ContainsText(c.caption));
        EXPECT_FALSE(second->GetLayer(0)->ContainsText(c.other) || second->GetLayer(1)->ContainsText(c.other));

        Click(Row(PreferencesView::kAudioSettings));
        auto* page = dynamic_cast<AudioDevicesView*>(Overlay());
        ASSERT_NE(page, nullptr);
        // The page has to agree with the wrapper in both directions: true for the standalone case
        // and false for the two plug-in cases.
        EXPECT_EQ(page->IsStandalone(), c.wrapper == juce::AudioProcessor::wrapperType_Standalone);
        PressEscape();
        EXPECT_TRUE(RackAlone()); // not the menu
    }
}

// Opens the menu afresh for each row, because the page that a click opens takes the menu's place.
// The data folder row is not in the table, as it opens no page; its own test below expects the
// menu to stay.
TEST_F(PreferencesViewTest, EveryRowOpensItsPageAndClosingItLeavesTheRackAlone)
{
    struct Case
    {
        int row;
        const char* caption;
        // A dynamic_cast needs its type at compile time, so each case carries its cast as a
        // function that the loop can call.
        std::function<bool(View*)> isPage;
    };
    const Case cases[] = {
        {PreferencesView::kSelectTracker, "SELECT TRACKER",
         [](View* v) { return dynamic_cast<ProductSelectorView*>(v) != nullptr; }},
        {PreferencesView::kAudioSettings, "AUDIO DEVICES",
         [](View* v) { return dynamic_cast<AudioDevicesView*>(v) != nullptr; }},
        {PreferencesView::kPlugins, "PLUGINS", [](View* v) { return dynamic_cast<DirectoriesView*>(v) != nullptr; }},
        {PreferencesView::kGraphicsSettings, "GRAPHICS SETTINGS",
         [](View* v) { return dynamic_cast<GraphicsSettingsView*>(v) != nullptr; }},
        {PreferencesView::kConsole, "LOG / TROUBLESHOOT",
         [](View* v) { return dynamic_cast<ConsoleView*>(v) != nullptr; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.caption);
        PreferencesView* menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(PreferencesView::Caption(c.row, true), std::string(c.caption));
        Click(Row(c.row));
        View* page = Overlay();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(c.isPage(page));
        EXPECT_EQ(page->GetKind(), 1);
        driver.Run(*loop); // the page draws in the menu's place
        // The same pointer after another frame shows that drawing neither closed the page nor put
        // another in its place.
        EXPECT_EQ(Overlay(), page);
        PressEscape();
        EXPECT_TRUE(RackAlone());
    }
    // The console's rows are the menu's choice.
    PreferencesView* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Click(Row(PreferencesView::kConsole));
    auto* console = dynamic_cast<ConsoleView*>(Overlay());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->GetRows(), PreferencesView::kConsoleRows);
}

// The menu takes the middle half of the width: in an area 1000 wide it runs from 250 to 750. The
// table then clicks just outside its edges, in two corners and in the gap between two rows.
TEST_F(PreferencesViewTest, AClickOutsideTheCentralHalfClosesTheMenuAndOneBetweenRowsDoesNothing)
{
    const Sprite menuRect = PreferencesView::MenuRect(driver.area);
    EXPECT_FLOAT_EQ(menuRect.ww, driver.area.ww / 2);
    EXPECT_FLOAT_EQ(menuRect.xx, driver.area.ww / 4);

    // The first whole pixel row below row 0 lies above row 1.
    const int gapY = static_cast<int>(std::ceil(Row(0).yy + Row(0).hh));
    // The test stops here if the layout leaves no whole pixel between the rows, because the gap
    // click would then land on row 1. With row 0 ending at 210.4, gapY is 211 and row 1 has to
    // start below that.
    ASSERT_LT(static_cast<float>(gapY), Row(1).yy);
    const int middleX = static_cast<int>(menuRect.xx + menuRect.ww / 2);

    struct Case
    {
        const char* what;
        int x, y;
        bool closes;
    };
    // The points beside the menu stay outside after the cut to whole pixels: a left edge at 320.5
    // gives 318, and a bottom edge at 600.7 gives 601.
    const Case cases[] = {
        {"gap between rows 0 and 1", middleX, gapY, false},
        {"top left corner", 5, 5, true},
        {"left of the menu", static_cast<int>(menuRect.xx) - 2, static_cast<int>(menuRect.yy + 100), true},
        {"below the menu", middleX, static_cast<int>(menuRect.yy + menuRect.hh) + 1, true},
        {"bottom right corner", static_cast<int>(driver.area.ww) - 3, static_cast<int>(driver.area.hh) - 3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PreferencesView* menu = OpenMenu();
        ASSERT_NE(menu, nullptr);
        ClickAt(c.x, c.y);
        // Whether or not the click closes the menu, it must not have queued another view.
        EXPECT_EQ(loop->GetPendingOpenCount(), 0);
        if (c.closes)
            EXPECT_TRUE(RackAlone());
        else
        {
            // In the gap case the menu is still open, so it is closed by hand before the next case
            // opens its own.
            EXPECT_EQ(Overlay(), menu);
            CloseOverlay();
        }
    }
}

TEST_F(PreferencesViewTest, RowsLightUpUnderThePointerInTheMenuColour)
{
    PreferencesView* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    MoveTo(Row(PreferencesView::kGraphicsSettings));
    driver.Run(*loop);
    const std::vector<Sprite>& sprites = driver.drawn.at(0);
    ASSERT_FALSE(sprites.empty());
    EXPECT_EQ(sprites[0].kind, kSpriteCircle); // the light comes first
    EXPECT_EQ(sprites[1].texture, menu->GetBackdrop());
    // Counting the button sprites keeps the checks inside the loop from passing on an empty match:
    // if no sprite showed a button, nothing would be compared. The total has to equal the number
    // of rows.
    int buttons = 0;
    for (const Sprite& s : sprites)
        for (int row = 0; row < PreferencesView::kRows; ++row)
            if (s.kind == kSpriteTexture && s.texture == menu->GetButton(row))
            {
                ++buttons;
                EXPECT_EQ(s.meter, row == PreferencesView::kGraphicsSettings ? 1.0f : 0.0f) << row;
                EXPECT_EQ(s.color, Color(0xFF508820));
            }
    EXPECT_EQ(buttons, PreferencesView::kRows);
}

// The fake opener is made before the click, so that it is in place when the row asks the desktop
// to open the folder. The patches folder has to exist afterwards too, and not just be named in the
// call.
TEST_F(PreferencesViewTest, TheDataFolderRowHandsThePatchesFolderToTheDesktopOpener)
{
    testsupport::FakeOpener opener;
    PreferencesView* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Click(Row(PreferencesView::kDataFolder));
    const juce::File patches = apptest::DataFolder().getChildFile("Patches");
    const juce::StringArray calls = opener.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], "1|" + patches.getFullPathName());
    EXPECT_TRUE(patches.isDirectory());
    EXPECT_EQ(Overlay(), menu); // the menu stays
}
