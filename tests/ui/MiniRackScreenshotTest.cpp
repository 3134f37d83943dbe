// Screenshots of the built-in TONVIK MINI rack at the window sizes it opens
// at: its one row holds the tracker, the chain, the dynamics and the wide
// "MIDI Output" panel, and at the default sideways offset every panel stands
// wholly inside the window, the output panel's settings column (channel,
// "CHANNEL PRESSURE", bend range) drawn on screen.
#include "../render/GlxTestContext.h"
#include "DrawnRack.h"
#include "PageScreenshot.h"
#include "PatchedController.h"

#include "app/Tvk2AudioProcessorEditor.h"

#include <algorithm>
#include <string>

using namespace uitest;

namespace
{
struct WindowSize
{
    const char* name;
    juce::Point<int> size;
};

// The module panels: textured sprites about as tall as the row, which takes
// about half the window's height (knobs, the keyboard band and the
// patch-settings strip are far lower), and not thin like the output panel's
// separators.
std::vector<Sprite> Panels(const std::vector<Sprite>& sprites, const Texture* background, int height)
{
    std::vector<Sprite> panels;
    for (const Sprite& s : sprites)
        if (s.kind == kSpriteTexture && s.texture != nullptr && s.texture != background &&
            s.hh > 0.3f * static_cast<float>(height) && s.ww > 0.2f * s.hh)
            panels.push_back(s);
    return panels;
}
} // namespace

TEST(MiniRackScreenshot, EveryPanelStandsInsideTheWindowAtTheSizesItOpensAt)
{
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();

    const WindowSize sizes[] = {
        {"standalone", Tvk2AudioProcessorEditor::ChooseSize(0, 0, true, {})},
        {"plug-in", Tvk2AudioProcessorEditor::ChooseSize(0, 0, false, {})},
        {"screenshot", {kWidth, kHeight}},
    };
    for (const WindowSize& window : sizes)
    {
        SCOPED_TRACE(window.name);
        const int width = window.size.x, height = window.size.y;
        auto controller = PatchedController("TONVIK MINI");
        ASSERT_NE(controller, nullptr);
        {
            DrawnRack screen(*controller, width, height);
            ASSERT_EQ(screen.loop.GetViewCount(), 1);
            auto* rack = dynamic_cast<Rack*>(screen.loop.GetView(0));
            ASSERT_NE(rack, nullptr);
            const std::vector<Sprite> sprites = screen.driver.drawn.at(0);
            const std::string png = std::string("MiniRack-") + window.name + ".png";
            const PageShot shot = ShootPage(*rack, sprites, rack->GetBackgroundTexture(), png.c_str(), width, height);
            ASSERT_FALSE(shot.picture.empty());

            // Tracker, chain, dynamics and output, each inside the window
            // and each covering its rectangle of the picture.
            const std::vector<Sprite> panels = Panels(sprites, rack->GetBackgroundTexture(), height);
            ASSERT_GE(panels.size(), 4u);
            for (const Sprite& s : panels)
            {
                const std::string where = std::to_string(s.xx) + "," + std::to_string(s.yy) + " " +
                                          std::to_string(s.ww) + "x" + std::to_string(s.hh);
                EXPECT_GE(s.xx, -0.5f) << where;
                EXPECT_LE(s.xx + s.ww, static_cast<float>(width) + 0.5f) << where;
                EXPECT_LE(s.yy + s.hh, static_cast<float>(height) + 0.5f) << where;
                if (s.xx >= -0.5f && s.xx + s.ww <= static_cast<float>(width) + 0.5f)
                {
                    EXPECT_GT(ChangedShare(shot.picture, shot.backdrop, s, width), 0.5) << where;
                }
            }

            // The output panel is the widest and the last in the row; its
            // settings column (the right quarter) carries the selectors.
            const Sprite output = *std::max_element(panels.begin(), panels.end(),
                                                    [](const Sprite& a, const Sprite& b) { return a.ww < b.ww; });
            for (const Sprite& s : panels)
                EXPECT_LE(s.xx, output.xx);
            const Sprite column(output, 0.76f, 0.12f, 0.23f, 0.4f);
            if (column.xx + column.ww <= static_cast<float>(width))
            {
                EXPECT_GT(ChangedShare(shot.picture, shot.backdrop, column, width), 0.1);
            }
            else
            {
                ADD_FAILURE() << "the settings column ends at x " << column.xx + column.ww;
            }
        }
        controller.reset();
    }
}
