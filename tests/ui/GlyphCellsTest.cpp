// The character cells of the terms page and the console as the renderer
// draws them: each letter whole inside its cell on the terms page, and on the
// console a line that keeps its full height under the line above it.
#include "PageScreenshot.h"
#include "FrameDriver.h"
#include "PagesOnlyLoop.h"
#include "../render/GlxTestContext.h"
#include "app/ControllerTestSupport.h"
#include "core/Texture.h"
#include "framework/MotherModuleAPI.h"
#include "render/AtlasPage.h"
#include "render/DrawListPlayer.h"
#include "render/FontCache.h"
#include "render/TextureAtlas.h"
#include "ui/ConsoleView.h"
#include "ui/EULAView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The glyph texture drawn at w x h pixels: the lit pixels (red above 64) of
// each column.
std::vector<int> InkPerColumn(Texture& texture, int w, int h)
{
    auto& glyph = static_cast<SecretTexture&>(texture);
    glyph.SetPixelSize(static_cast<float>(w), static_cast<float>(h));
    AtlasPage page;
    EXPECT_EQ(PackTextureAtlas(page, {&glyph}, false), 1);
    std::vector<juce::Image> images;
    std::vector<juce::Rectangle<int>> rects;
    FontCache fonts;
    DrawListPlayer::RenderToTiles(page.colour, images, rects, false, 1.0f, &fonts);
    std::vector<int> columns(static_cast<size_t>(w), 0);
    if (images.size() != 1u)
    {
        ADD_FAILURE() << "no tile";
        return columns;
    }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            columns[static_cast<size_t>(x)] += images[0].getPixelAt(x, y).getRed() > 64 ? 1 : 0;
    return columns;
}
} // namespace

// A cell of the page on a 1280 x 1024 window is about 11 x 32 pixels. The
// letters are centred in it and none is cut at its sides (a cut M reads "V",
// a cut W "V" or "VV").
TEST(GlyphCells, TermsPageLettersFitTheirCells)
{
    MotherModuleAPI api(nullptr, "Tonvik", 10, 0);
    EULAView view(api, nullptr, "x");
    struct Size
    {
        int w, h;
    };
    for (const Size size : {Size{11, 32}, Size{16, 46}})
        for (const char c : std::string("ABHMNOWXmnow"))
        {
            SCOPED_TRACE(std::string(1, c) + " at " + std::to_string(size.w) + " x " + std::to_string(size.h));
            const std::vector<int> ink = InkPerColumn(*view.GetGlyphTexture(c), size.w, size.h);
            int total = 0;
            for (int n : ink)
                total += n;
            EXPECT_GT(total, size.h / 2);
            EXPECT_EQ(ink.front(), 0);
            EXPECT_EQ(ink.back(), 0);
        }
}

// Two lines of capitals: the lower line shows as many lit pixels under the
// upper one as it does alone (the upper line's cells must not cover it).
TEST(GlyphCells, ConsoleLinesKeepTheirTops)
{
    GlxTestContext context;
    ASSERT_EQ(context.Error(), "");
    juce::gl::loadFunctions();
    apptest::ClearDataFolder();
    EULAView::WriteMarker();
    auto controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
    {
        MotherModuleAPI& host = *controller->GetModuleHost();
        constexpr int kRows = 12;
        // The lit pixels of the bottom row after a frame of the console with
        // these lines logged.
        const auto bottomRowInk = [&](std::vector<const char*> lines) {
            uitest::PagesOnlyLoop loop(*controller, nullptr);
            auto* console = new ConsoleView(host, kRows);
            loop.OpenView(console);
            char byte = 0;
            while (host.ReadLog(&byte)) // what was logged before
            {
            }
            for (const char* line : lines)
                host.LogText(line, true);
            uitest::FrameDriver driver;
            driver.area = Sprite(uitest::kWidth, uitest::kHeight);
            loop.InputMove(5, 5);
            driver.Run(loop);
            driver.Run(loop);
            const uitest::PageShot shot =
                uitest::ShootPage(*console, driver.drawn.at(0), console->GetBackground(), "ConsoleLines.png");
            int lit = 0;
            const int top = uitest::kHeight * (kRows - 1) / kRows;
            for (int y = top; y < uitest::kHeight && !shot.picture.empty(); ++y)
                for (int x = 0; x < uitest::kWidth / 2; ++x)
                    lit += shot.picture[(static_cast<size_t>(y) * uitest::kWidth + static_cast<size_t>(x)) * 4] > 60;
            return lit;
        };
        const int alone = bottomRowInk({"", "HEMTWEBFHEMTWEBF"});
        const int underAnother = bottomRowInk({"HEMTWEBFHEMTWEBF", "HEMTWEBFHEMTWEBF"});
        EXPECT_GT(alone, 100);
        EXPECT_EQ(underAnother, alone);
    }
    controller.reset();
}
