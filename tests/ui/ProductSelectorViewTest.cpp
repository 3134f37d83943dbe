// The instrument choice on a real controller: which trackers it offers, how
// often it draws a hovered tracker's title, and the tracker a click loads
// into the rack's first chain entry through the controller's command.
#include "PageTest.h"

#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/InstrumentKind.h"
#include "ui/ProductSelectorView.h"

using apptest::TickUntilIdle;
using uitest::PageTest;

namespace
{

// Builds the page straight from its constructor and looks at it in two ways: Button gives the
// place a column has in the layout, and SpritesOf gives what the last frame drew of a texture.
class ProductSelectorViewTest : public PageTest
{
protected:
    ProductSelectorView* OpenSelector()
    {
        return Open(new ProductSelectorView(*controller->GetModuleHost(), loop.get(), *controller));
    }
    // The rectangle comes from the layout and not from the drawn sprites, so column 4 has a place
    // to click even while its button is hidden. The column is not checked and has to be below
    // kTrackers.
    Sprite Button(int column) const { return ProductSelectorView::LayoutFor(driver.area).buttons[column]; }
    // The sprites of the last frame that show the texture.
    std::vector<Sprite> SpritesOf(const Texture* texture) const
    {
        // The matches are copied, so a caller can keep them whatever later frames do to the
        // driver's list.
        std::vector<Sprite> found;
        for (const Sprite& s : driver.drawn.at(0))
            if (s.kind == kSpriteTexture && s.texture == texture)
                found.push_back(s);
        return found;
    }
    // The edit object lives until the closing brace, so the change is finished when this returns;
    // the empty-chain test then expects the published rack to be empty as well.
    void EmptyTheChain()
    {
        OndrelPlayer::ScopedRackEdit edit(*controller->GetPlayer());
        edit.Routes().children.clear();
    }
};
} // namespace

// An empty value gives four buttons; "1" and "enabled" both give five, so the text need not be a
// number. The setting is written before the page is opened, and each case closes its page at the
// end.
TEST_F(ProductSelectorViewTest, TheNetworkTrackerIsOfferedOnlyWhileNetworkingHasAValue)
{
    struct Case
    {
        const char* networking;
        int buttons;
    };
    const Case cases[] = {{"", 4}, {"1", 5}, {"enabled", 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.networking);
        controller->SetSetting("networking", c.networking);
        ProductSelectorView* page = OpenSelector();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->VisibleTrackers(), c.buttons);
        for (int column = 0; column < ProductSelectorView::kTrackers; ++column)
        {
            const std::vector<Sprite> shown = SpritesOf(page->GetButton(column));
            // With four buttons, columns 0 to 3 need one sprite each and column 4 none; with five,
            // column 4 needs one too. A hidden column then skips the colour and place checks,
            // which read the first sprite.
            ASSERT_EQ(static_cast<int>(shown.size()), column < c.buttons ? 1 : 0) << column;
            if (shown.empty())
                continue;
            EXPECT_EQ(shown[0].color, Color(ProductSelectorView::TrackerAt(column).colour)) << column;
            EXPECT_FLOAT_EQ(shown[0].xx, Button(column).xx);
            EXPECT_FLOAT_EQ(shown[0].ww, Button(column).ww);
        }
        // A click where the fifth button would be loads nothing and keeps the page.
        if (c.buttons == 4)
        {
            Click(Button(4));
            EXPECT_EQ(Overlay(), page);
            // Checked without ticking the controller first, since ticks could finish a load and so
            // hide that the click had started one.
            EXPECT_TRUE(controller->IsIdle());
        }
        CloseOverlay();
    }
}

// Rests the pointer on two trackers for 50 frames each and reads the page's draw counter, which
// has to go to 1 and then 2. A title drawn anew in each frame would have brought it to 50 after
// the first tracker.
TEST_F(ProductSelectorViewTest, AHoveredTitleIsDrawnOnceAndAgainOnlyForAnotherTracker)
{
    ProductSelectorView* page = OpenSelector();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetShownKind(), 0);
    EXPECT_TRUE(page->GetButton(2)->GetLayer(0)->Size() > 0);
    EXPECT_TRUE(SpritesOf(page->GetTitle()).empty()); // nothing hovered

    MoveTo(Button(0));
    for (int i = 0; i < 50; ++i)
        driver.Run(*loop);
    EXPECT_EQ(page->GetTitleDraws(), 1);
    EXPECT_EQ(page->GetShownKind(), kInstrumentGuitar);
    EXPECT_TRUE(page->GetTitle()->GetLayer(0)->ContainsText("TONVIK 3"));
    ASSERT_EQ(SpritesOf(page->GetTitle()).size(), 1u);
    EXPECT_EQ(SpritesOf(page->GetButton(0)).at(0).meter, 1.0f);
    EXPECT_EQ(SpritesOf(page->GetButton(1)).at(0).meter, 0.0f);

    MoveTo(Button(2));
    for (int i = 0; i < 50; ++i)
        driver.Run(*loop);
    EXPECT_EQ(page->GetTitleDraws(), 2);
    EXPECT_EQ(page->GetShownKind(), kInstrumentBass);
    EXPECT_TRUE(page->GetTitle()->GetLayer(0)->ContainsText("DUNMOR 3"));
    // The second title has to replace the first on the layer; drawing over it without clearing
    // would leave both texts there.
    EXPECT_FALSE(page->GetTitle()->GetLayer(0)->ContainsText("TONVIK 3"));

    // Off the buttons the title goes and nothing is drawn again.
    loop->InputMove(2, 2);
    driver.Run(*loop);
    EXPECT_TRUE(SpritesOf(page->GetTitle()).empty());
    EXPECT_EQ(page->GetTitleDraws(), 2);
    EXPECT_EQ(Overlay(), page);
}

// Follows a click in two stages. The chain entry exists and is published as soon as the click
// returns, while the tracker's module id is read after the controller has been ticked until idle.
TEST_F(ProductSelectorViewTest, ClickingDunmorOnAnEmptyChainMakesTheFirstEntryAndLoadsTheBassTracker)
{
    OndrelPlayer& player = *controller->GetPlayer();
    EmptyTheChain();
    ASSERT_TRUE(player.GetPublishedRack()->routes.children.empty());

    ProductSelectorView* page = OpenSelector();
    ASSERT_NE(page, nullptr);
    Click(Button(2));
    EXPECT_TRUE(RackAlone()); // the page closed with the click

    // The entry was made in the player's rack and published to the audio side.
    {
        // The routes are read under the rack lock, and the braces release it before the ticks
        // below, so that the load is not driven while the test holds the rack.
        const juce::ScopedLock hold(player.GetRackLock());
        ASSERT_EQ(player.GetRoutes().children.size(), 1u);
    }
    EXPECT_EQ(player.GetPublishedRack()->routes.children.size(), 1u);

    ASSERT_TRUE(TickUntilIdle(*controller));
    // The id is copied out under the lock, so the search through the hosts can run without it. It
    // starts at 0, the value of an entry without a tracker, and the assertion below prints the
    // host's message if it is still 0.
    int32_t moduleId = 0;
    {
        const juce::ScopedLock hold(player.GetRackLock());
        ASSERT_EQ(player.GetRoutes().children.size(), 1u);
        moduleId = player.GetRoutes().children[0].moduleId;
    }
    ASSERT_NE(moduleId, 0) << controller->GetModuleHost()->TakeMessage();
    // The search ends at the first host with the id. If none has it, slot stays -1 and the
    // assertion stops the test before -1 is used as an index.
    int slot = -1;
    for (int i = 0; i < OndrelPlayer::kSlots && slot < 0; ++i)
        if (player.GetHost(i).moduleId.load() == moduleId)
            slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(player.GetHost(slot).name, "Dunmor 3");
}

// Starts from two empty entries and expects two afterwards: the tracker goes into entry 0, and
// entry 1 keeps module id 0.
TEST_F(ProductSelectorViewTest, AChainWithAnEntryKeepsItsShapeAndTheTrackerGoesIntoItsFirstEntry)
{
    OndrelPlayer& player = *controller->GetPlayer();
    EmptyTheChain();
    {
        OndrelPlayer::ScopedRackEdit edit(player);
        edit.Routes().EnsureChild(1); // two empty entries
    }
    ProductSelectorView* page = OpenSelector();
    ASSERT_NE(page, nullptr);
    Click(Button(0));
    EXPECT_TRUE(RackAlone());
    ASSERT_TRUE(TickUntilIdle(*controller));
    // Taken after the ticking is over and held to the end of the test, so the routes and the hosts
    // are compared in one stretch.
    const juce::ScopedLock hold(player.GetRackLock());
    ASSERT_EQ(player.GetRoutes().children.size(), 2u);
    const int32_t moduleId = player.GetRoutes().children[0].moduleId;
    ASSERT_NE(moduleId, 0);
    EXPECT_EQ(player.GetRoutes().children[1].moduleId, 0);
    bool found = false;
    for (int i = 0; i < OndrelPlayer::kSlots; ++i)
        if (player.GetHost(i).moduleId.load() == moduleId)
            found = player.GetHost(i).name == "Tonvik 3";
    EXPECT_TRUE(found);
}
