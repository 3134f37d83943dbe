// A screenshot of the open settings menu: pixel probes find each of its six
// rows drawn over the dark backdrop, and nothing beside the menu.
#include "PagesOnlyLoop.h"
#include "../render/GlxTestContext.h"
#include "FrameDriver.h"
#include "PageScreenshot.h"
#include "app/ControllerTestSupport.h"

#include "render/AtlasPage.h"
#include "render/TextureAtlas.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"
#include "ui/PreferencesView.h"

using namespace uitest;

TEST(PreferencesScreenshot, TheSixRowsAreDrawnOverTheDarkBackdrop)
{
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();

    apptest::ClearDataFolder();
    EULAView::WriteMarker();
    auto controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
    {
        uitest::PagesOnlyLoop loop(*controller, nullptr);
        auto* menu = dynamic_cast<PreferencesView*>(loop.CreateView(MainComponent::kPreferencesPage, 0));
        ASSERT_NE(menu, nullptr);
        loop.OpenView(menu);
        FrameDriver driver;
        driver.area = Sprite(kWidth, kHeight);
        loop.InputMove(5, 5); // the light in a corner, away from the rows
        driver.Run(loop);
        driver.Run(loop);
        ASSERT_EQ(loop.GetView(0), menu);
        const std::vector<Sprite> sprites = driver.drawn.at(0);

        const PageShot shot = ShootPage(*menu, sprites, menu->GetBackdrop(), "PreferencesMenu.png");
        ASSERT_FALSE(shot.picture.empty());
        const auto& screenshot = shot.picture;
        const auto& backdrop = shot.backdrop;

        // The backdrop is dark everywhere.
        long sum = 0;
        for (size_t i = 0; i < backdrop.size(); i += 4)
            sum += backdrop[i] + backdrop[i + 1] + backdrop[i + 2];
        EXPECT_LT(static_cast<double>(sum) / (backdrop.size() / 4 * 3), 40.0);

        for (int row = 0; row < PreferencesView::kRows; ++row)
            EXPECT_GT(ChangedShare(screenshot, backdrop, PreferencesView::RowRect(driver.area, row)), 0.5)
                << PreferencesView::Caption(row, true);
        // Beside the menu nothing covers the backdrop.
        EXPECT_LT(ChangedShare(screenshot, backdrop, Sprite(driver.area, 0.0f, 0.0f, 0.24f, 1.0f)), 0.01);
        EXPECT_LT(ChangedShare(screenshot, backdrop, Sprite(driver.area, 0.25f, 0.0f, 0.5f, 0.24f)), 0.01);
    }
    controller.reset();
}
