// Textures drawn once per look: the cached page against its tiles, the
// command sizes the players skip by, and the cache's budget.

#include "RenderTestSupport.h"

#include "core/Canvas2.h"
#include "core/HeatMapRegistry.h"
#include "render/ExecuteDrawCommand.h"
#include "render/FontCache.h"
#include "render/RegionCache.h"

#include <random>

using namespace RenderTest;

namespace
{
// Knobs, buttons and dials as the widget painters write them, each behind a
// Region of its own on a 1,024 x 1,024 page; looks repeat.
struct WidgetLists
{
    DrawList relief, colour, level;
    std::vector<juce::Rectangle<int>> areas;

    WidgetLists()
    {
        const Canvas2::Style style;
        for (int i = 0; i < 24; ++i)
        {
            const juce::Rectangle<int> area((i % 6) * 150 + 3, (i / 6) * 150 + 2, 96 + (i % 3) * 20, 96);
            areas.push_back(area);
            for (DrawList* list : {&relief, &colour, &level})
                list->buffer.WriteRegionHeader(area.getX(), area.getY(), area.getWidth(), area.getHeight());
            if (i % 3 == 0)
                DrawList::DrawKnob(relief, colour, level, 0.25f * float(i % 4), 0, true, style, "GAIN", "0.5");
            else if (i % 3 == 1)
                DrawList::DrawButton(relief, colour, level, i % 2 == 0, style, "ON");
            else
                DrawList::DrawDial(relief, colour, level, 0.1f, 0.6f, i % 2 == 0, false);
        }
    }
};
} // namespace

TEST(RegionCache, ACachedPageHoldsEachTextureAsItsTile)
{
    const WidgetLists lists;
    FontCache fonts;
    RegionCache cache;
    for (const auto& [list, single] : {std::make_pair(&lists.relief, false), std::make_pair(&lists.colour, false),
                                       std::make_pair(&lists.level, true)})
    {
        std::vector<juce::Image> tiles;
        std::vector<juce::Rectangle<int>> rects;
        DrawListPlayer::RenderToTiles(*list, tiles, rects, single, 1.0f, &fonts);
        ASSERT_EQ(rects, lists.areas);

        // Twice with the cache (drawn, then found), once without.
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::Image page(single ? juce::Image::SingleChannel : juce::Image::ARGB, 1024, 1024, true);
            DrawListPlayer::RenderToImage(*list, page, 1.0f, &fonts, nullptr, &cache);
            for (size_t i = 0; i < rects.size(); ++i)
            {
                EXPECT_TRUE(SamePixels(page.getClippedImage(rects[i]).createCopy(), tiles[i]))
                    << "texture " << i << " pass " << pass;
            }
        }
    }
    // Eight looks of each widget kind repeat: most textures came from the cache.
    EXPECT_GT(cache.Hits(), cache.Misses());

    // Drawn in place (no cache) a texture differs from its tile by at most a
    // step of antialiasing here and there.
    for (const auto& [list, single] : {std::make_pair(&lists.relief, false), std::make_pair(&lists.colour, false),
                                       std::make_pair(&lists.level, true)})
    {
        const auto format = single ? juce::Image::SingleChannel : juce::Image::ARGB;
        juce::Image direct(format, 1024, 1024, true);
        DrawListPlayer::RenderToImage(*list, direct, 1.0f, &fonts);
        juce::Image cached(format, 1024, 1024, true);
        DrawListPlayer::RenderToImage(*list, cached, 1.0f, &fonts, nullptr, &cache);
        int far = 0, inked = 0;
        for (int y = 0; y < 1024; y += 3)
            for (int x = 0; x < 1024; x += 3)
            {
                inked += ByteAt(direct, x, y, 0) != 0;
                for (int k = 0; k < (single ? 1 : 4); ++k)
                    far += std::abs(int(ByteAt(direct, x, y, k)) - int(ByteAt(cached, x, y, k))) > 8;
            }
        EXPECT_GT(inked, 2000);
        EXPECT_LT(far, 50);
    }
}

TEST(RegionCache, PixelsAndHeatMapsAreDrawnInPlace)
{
    FontCache fonts;
    RegionCache cache;
    HeatMapBuffer map(1, 1);
    map.Values()[0] = 1.0f;
    DrawList list;
    ListWriter(list).Region(10, 10, 8, 8).Colour(255, 255, 255, 255).Code(12).U16(12).U16(13);
    ListWriter(list).Region(30, 30, 4, 4);
    list.HeatMap(map.Values(), 1, 1);
    for (int pass = 0; pass < 2; ++pass)
    {
        juce::Image page(juce::Image::ARGB, 64, 64, true);
        DrawListPlayer::RenderToImage(list, page, 1.0f, &fonts, nullptr, &cache);
        EXPECT_EQ(ByteAt(page, 12, 13, 3), 255);                 // by page coordinates
        EXPECT_EQ(ByteAt(page, 31, 31, 2), pass == 0 ? 255 : 0); // a heat map is read each time
        map.Values()[0] = 0.0f;
    }
    EXPECT_EQ(cache.Hits(), 0);
}

TEST(RegionCache, KeepsToItsBudgetDroppingTheLeastRecentlyUsed)
{
    RegionCache cache(400 * 1024);
    const uint8_t commands[3][2] = {{0, 1}, {0, 2}, {0, 3}};
    auto key = [&](int i) { return RegionCache::Key{commands[i], 2, 100, 120, false, 1.0f}; };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(cache.Find(key(i)).isValid());
        cache.Store(key(i), juce::Image(juce::Image::ARGB, 100, 120, true)); // 48 kB each
    }
    EXPECT_TRUE(cache.Find(key(0)).isValid());
    EXPECT_LE(cache.Bytes(), size_t(400 * 1024));
    // Seven more textures push the oldest unused ones out, never the one just used.
    const uint8_t more[7][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}};
    for (int i = 0; i < 7; ++i)
    {
        cache.Find(key(0));
        cache.Store(RegionCache::Key{more[i], 2, 100, 120, false, 1.0f},
                    juce::Image(juce::Image::ARGB, 100, 120, true));
    }
    EXPECT_LE(cache.Bytes(), size_t(400 * 1024));
    EXPECT_TRUE(cache.Find(key(0)).isValid());
    EXPECT_FALSE(cache.Find(key(1)).isValid());
    // Another size, format or scale is another texture.
    EXPECT_FALSE(cache.Find(RegionCache::Key{commands[0], 2, 100, 121, false, 1.0f}).isValid());
    EXPECT_FALSE(cache.Find(RegionCache::Key{commands[0], 2, 100, 120, true, 1.0f}).isValid());
    EXPECT_FALSE(cache.Find(RegionCache::Key{commands[0], 2, 100, 120, false, 0.5f}).isValid());
}

TEST(RegionCache, CommandSizesMatchWhatTheCommandsRead)
{
    // Every code on random argument bytes: the size the players skip by is
    // the size the command reads, or both refuse.
    std::mt19937 random(4801);
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    juce::Graphics g(image);
    FontCache fonts;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> bytes(1 + random() % 60);
        for (auto& b : bytes)
            b = uint8_t(random() % 4 == 0 ? 0 : random());
        const uint8_t code = uint8_t(round % 2 == 0 ? random() % 128 : random());
        bytes[0] = code;
        if (round % 5 == 0 && bytes.size() > 9)
        {
            // Small counts, so that lists with items come out whole.
            bytes[1] = uint8_t(random() % 3);
            bytes[2] = 0;
        }
        const int32_t size = int32_t(bytes.size());
        const int64_t skip = DrawCommandArgumentBytes(code, bytes.data(), size, 1);
        int32_t offset = 1;
        g.saveState();
        const bool ok =
            ExecuteDrawCommand(code, bytes.data(), size, offset, DrawTarget{image, g, 0, 0, 32, 32, 1.0f, &fonts});
        g.restoreState();
        ASSERT_EQ(ok, skip >= 0) << "code " << int(code) << " round " << round;
        if (ok)
        {
            ASSERT_EQ(offset - 1, skip) << "code " << int(code) << " round " << round;
        }
    }
}
