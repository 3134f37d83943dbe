// Screenshots of the standalone program's rack with a loaded patch: the dark
// background lit by the rack's scene light and the module page over it; then
// the 96 kHz warning box over the rack.
#include "../render/GlxTestContext.h"
#include "DrawnRack.h"
#include "PageScreenshot.h"
#include "PatchedController.h"

#include "ui/BufferSizeWarningView.h"
#include "ui/EULAView.h"
#include "ui/MainComponent.h"
#include "ui/Rack.h"

#include <algorithm>
#include <cmath>

using namespace uitest;

namespace
{
// The mean of the red, green and blue levels of the cell.
double MeanLevel(const std::vector<uint8_t>& pixels, const Sprite& cell)
{
    double sum = 0.0;
    int n = 0;
    for (int y = static_cast<int>(cell.yy); y < static_cast<int>(cell.yy + cell.hh); ++y)
        for (int x = static_cast<int>(cell.xx); x < static_cast<int>(cell.xx + cell.ww); ++x)
        {
            const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
            sum += pixels[at] + pixels[at + 1] + pixels[at + 2];
            n += 3;
        }
    return n > 0 ? sum / n : 0.0;
}
} // namespace

TEST(RackScreenshot, BackgroundAndModulePageThenTheSampleRateWarning)
{
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();

    auto controller = PatchedController("INTRODUCTION");
    ASSERT_NE(controller, nullptr);
    {
        DrawnRack screen(*controller, kWidth, kHeight);
        MainComponent& loop = screen.loop;
        FrameDriver& driver = screen.driver;
        ASSERT_EQ(loop.GetViewCount(), 1);
        auto* rack = dynamic_cast<Rack*>(loop.GetView(0));
        ASSERT_NE(rack, nullptr);
        const std::vector<Sprite> sprites = driver.drawn.at(0);

        const PageShot shot = ShootPage(*rack, sprites, rack->GetBackgroundTexture(), "Rack.png");
        ASSERT_FALSE(shot.picture.empty());

        // The background: grey 0.05, lit from below the window, so dark but
        // never black, and brighter towards the light.
        const Sprite top(driver.area, 0.0f, 0.0f, 1.0f, 0.1f);
        const Sprite bottom(driver.area, 0.0f, 0.9f, 1.0f, 0.1f);
        const double whole = MeanLevel(shot.backdrop, driver.area);
        EXPECT_GT(whole, 2.0);
        EXPECT_LT(whole, 60.0);
        EXPECT_GE(MeanLevel(shot.backdrop, bottom), MeanLevel(shot.backdrop, top));

        // The module page's own sprites (the dark bars above and under the
        // row) show over the background.
        std::vector<Sprite> drawn;
        for (const Sprite& s : sprites)
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture != rack->GetBackgroundTexture() &&
                s.hh >= 6.0f && s.xx >= 0.0f && s.yy >= 0.0f && s.xx + s.ww <= kWidth && s.yy + s.hh <= kHeight)
                drawn.push_back(s);
        ASSERT_FALSE(drawn.empty());
        for (const Sprite& s : drawn)
            EXPECT_GT(std::abs(MeanLevel(shot.picture, s) - MeanLevel(shot.backdrop, s)), 3.0)
                << s.xx << "," << s.yy << " " << s.ww << "x" << s.hh;

        // The loaded patch's module panels: tall textured sprites standing
        // in the rows, each covering its rectangle of the picture.
        int panels = 0;
        for (const Sprite& s : sprites)
            if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture != rack->GetBackgroundTexture() &&
                s.ww > 100.0f && s.hh > 150.0f && s.ww < kWidth * 0.5f)
            {
                ++panels;
                EXPECT_GT(ChangedShare(shot.picture, shot.backdrop, s), 0.5)
                    << s.xx << "," << s.yy << " " << s.ww << "x" << s.hh;
            }
        EXPECT_GE(panels, 3);

        // 96 kHz: the warning box opens over the rack.
        controller->GetEngine()->Prepare(96000);
        for (int i = 0; i < 3; ++i)
            driver.Run(loop);
        ASSERT_EQ(loop.GetViewCount(), 2);
        auto* warning = dynamic_cast<BufferSizeWarningView*>(loop.GetView(1));
        ASSERT_NE(warning, nullptr);
        const std::vector<Sprite> warningSprites = driver.drawn.at(0);
        const PageShot box = ShootPage(*warning, warningSprites, warning->GetPanelTexture(), "RackWarning.png");
        ASSERT_FALSE(box.picture.empty());
        const Sprite messageBox = BufferSizeWarningView::BoxFor(driver.area);
        const Sprite message = messageBox.SubRect(0.05f, 0.10f, 0.70f, 0.25f);
        EXPECT_GT(ChangedShare(box.picture, box.backdrop, message), 0.02);
        EXPECT_GT(ChangedShare(box.picture, box.backdrop, BufferSizeWarningView::SettingsButtonRect(messageBox)), 0.2);
        // Below the box the panel is left as it is.
        EXPECT_LT(ChangedShare(box.picture, box.backdrop, Sprite(driver.area, 0.0f, 0.9f, 1.0f, 0.1f)), 0.01);
    }
    controller.reset();
}
