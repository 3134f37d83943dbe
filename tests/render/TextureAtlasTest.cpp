/*
 * Checks how textures are given slots on an atlas page and how their draw commands are queued for
 * it. Some tests hand textures straight to PackTextureAtlas; others call UpdateTextureAtlas, which
 * starts from a view's sprites and posts a message through the API when the page is full. The page
 * carries its placements, pending lists and flags from one call to the next, so the order of calls
 * within a test matters.
 */
#include "../framework/ModuleHostTestSupport.h"

#include "core/Texture.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "render/AtlasPage.h"
#include "render/TextureAtlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A texture of the given pixel size with one filled rectangle on each layer
// (so none of them is uniform along an axis).
std::unique_ptr<SecretTexture> MakeTexture(int w, int h, int kind = kTextureDrawn)
{
    auto t = std::make_unique<SecretTexture>(kind);
    t->width = w;
    t->height = h;
    t->layer0.Ellipse(0.1f, 0.1f, 0.5f, 0.5f, 0.0f);
    t->layer1.Ellipse(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    t->layer2.Line(0.0f, 0.0f, 1.0f, 1.0f, 0.1f);
    return t;
}

Sprite Show(SecretTexture& t)
{
    Sprite s(t.width, t.height);
    s.texture = &t;
    return s;
}

std::vector<Sprite> ShowAll(const std::vector<std::unique_ptr<SecretTexture>>& textures)
{
    std::vector<Sprite> sprites;
    for (const auto& t : textures)
        sprites.push_back(Show(*t));
    return sprites;
}

// The Regions of a pending list and the commands behind each.
struct Entry
{
    int x, y, w, h;
    std::vector<uint8_t> commands;
};

// A pending list holds no length for the commands behind a Region, so the reader needs the source
// layers, in packing order and unaltered since they were queued.
std::vector<Entry> ReadEntries(const DrawList& list, const std::vector<const DrawList*>& layersInOrder)
{
    std::vector<Entry> entries;
    const uint8_t* d = list.buffer.data;
    int at = 0;
    size_t layer = 0;
    while (at < list.buffer.size)
    {
        EXPECT_EQ(d[at], kDrawRegion) << "at byte " << at;
        if (d[at] != kDrawRegion || layer >= layersInOrder.size())
            break;
        // A Region is a code byte and four 16-bit numbers, high byte first, which makes the 9
        // bytes skipped below. For k = 2 the bytes are at + 5 and at + 6; values of 1 and 44 there
        // give 256 + 44 = 300.
        auto be16 = [&](int k) { return (d[at + 1 + 2 * k] << 8) | d[at + 2 + 2 * k]; };
        Entry e{be16(0), be16(1), be16(2), be16(3), {}};
        at += 9;
        const DrawList& source = *layersInOrder[layer++];
        e.commands.assign(d + at, d + at + source.buffer.size);
        EXPECT_EQ(0, std::memcmp(e.commands.data(), source.buffer.data, static_cast<size_t>(source.buffer.size)));
        at += source.buffer.size;
        entries.push_back(e);
    }
    return entries;
}

class TestApi : public MotherModuleAPI
{
public:
    // The comma operator sets up the temporary home before the base constructor runs, then passes
    // nullptr as its first argument. A call in the constructor's body would come too late, after
    // the base was built.
    TestApi() : MotherModuleAPI((hosttest::UseTemporaryHome(), nullptr), "Tonvik", kInstrumentGuitar, 0) {}
};
} // namespace

TEST(TextureAtlas, FirstTextureOnAFreshPageLandsAtThreeTwo)
{
    AtlasPage page;
    auto t = MakeTexture(100, 50);
    EXPECT_EQ(PackTextureAtlas(page, {t.get()}, false), 1);
    EXPECT_EQ(t->atlasX, 3);
    EXPECT_EQ(t->atlasY, 2);
    EXPECT_EQ(t->atlasWidth, 100);
    EXPECT_EQ(t->atlasHeight, 50);
}

TEST(TextureAtlas, TexturesOfEqualHeightShareAShelf)
{
    AtlasPage page;
    auto first = MakeTexture(100, 50);
    auto second = MakeTexture(80, 50);
    auto third = MakeTexture(60, 50);
    // Largest first whatever the order given.
    EXPECT_EQ(PackTextureAtlas(page, {third.get(), second.get(), first.get()}, false), 3);
    EXPECT_EQ(first->atlasX, 3);
    // With 4 columns between slots, x runs 3, then 3 + 100 + 4 = 107, then 107 + 80 + 4 = 191.
    EXPECT_EQ(second->atlasX, first->atlasX + first->atlasWidth + 4);
    EXPECT_EQ(third->atlasX, second->atlasX + second->atlasWidth + 4);
    EXPECT_EQ(second->atlasY, 2);
    EXPECT_EQ(third->atlasY, 2);
    // A taller texture opens a shelf below, 2 free rows under the first.
    auto tall = MakeTexture(40, 60);
    // This packs onto the page as the first call left it. 60 rows do not fit the 50-row shelf, so
    // x starts again at 3 and y is 54.
    EXPECT_EQ(PackTextureAtlas(page, {tall.get()}, false), 1);
    EXPECT_EQ(tall->atlasX, 3);
    EXPECT_EQ(tall->atlasY, 2 + 50 + 2);
}

TEST(TextureAtlas, SlotSizeFollowsGridAndUniformAxes)
{
    struct Case
    {
        int w, h, placeholder;
        int grid, slotW, slotH;
    };
    // The longer side sets the grid: 1024 still gives 1, 1025 and 1500 give 2, 2100 and 3000 give
    // 4. Both sides are divided by it and rounded down, so 1025 x 8 becomes 512 x 4. Placeholder
    // bit 1 shrinks the width to 3 pixels and bit 2 the height. In the last case the height is
    // therefore 3, not 400 / 4 = 100, while the grid still comes from the 3000.
    const Case cases[] = {
        {3000, 100, 0, 4, 750, 25},     {1500, 100, 0, 2, 750, 50}, {100, 2100, 0, 4, 25, 525},
        {1024, 1024, 0, 1, 1024, 1024}, {1025, 8, 0, 2, 512, 4},    {200, 60, 3, 1, 3, 3},
        {200, 60, 1, 1, 3, 60},         {200, 60, 2, 1, 200, 3},    {3000, 400, 2, 4, 750, 3},
    };
    for (const Case& c : cases)
    {
        AtlasPage page;
        auto t = MakeTexture(c.w, c.h);
        t->layer0.placeholder = c.placeholder;
        EXPECT_EQ(PackTextureAtlas(page, {t.get()}, false), 1) << c.w << "x" << c.h;
        EXPECT_EQ(t->reductionX, c.grid) << c.w << "x" << c.h;
        EXPECT_EQ(t->reductionY, c.grid) << c.w << "x" << c.h;
        EXPECT_EQ(t->atlasWidth, c.slotW) << c.w << "x" << c.h;
        EXPECT_EQ(t->atlasHeight, c.slotH) << c.w << "x" << c.h;
    }
}

TEST(TextureAtlas, PendingListsHoldEachPlacementBeforeItsLayers)
{
    AtlasPage page;
    auto widget = MakeTexture(120, 40);
    auto small = MakeTexture(30, 20);
    auto panel = MakeTexture(200, 100, kTextureImage);
    auto other = MakeTexture(10, 10, 3);
    EXPECT_EQ(PackTextureAtlas(page, {widget.get(), small.get(), panel.get(), other.get()}, false), 4);

    const auto panelEntries = ReadEntries(page.panel, {&panel->layer0});
    ASSERT_EQ(panelEntries.size(), 1u);
    EXPECT_EQ(panelEntries[0].x, panel->atlasX);
    EXPECT_EQ(panelEntries[0].y, panel->atlasY);
    EXPECT_EQ(panelEntries[0].w, 200);
    EXPECT_EQ(panelEntries[0].h, 100);

    // Kind 1: the same Region in each of the three lists, before layer 0, 1
    // and 2 respectively; widget (larger) before small.
    const DrawList* lists[3] = {&page.colour, &page.relief, &page.level};
    for (int layer = 0; layer < 3; ++layer)
    {
        const auto entries = ReadEntries(*lists[layer], {widget->GetLayer(layer), small->GetLayer(layer)});
        ASSERT_EQ(entries.size(), 2u) << "layer " << layer;
        EXPECT_EQ(entries[0].x, widget->atlasX);
        EXPECT_EQ(entries[0].y, widget->atlasY);
        EXPECT_EQ(entries[0].w, 120);
        EXPECT_EQ(entries[1].x, small->atlasX);
        EXPECT_EQ(entries[1].h, 20);
    }
    // Queuing a layer clears its changed flag; if it stayed set, the next update would copy the
    // layer again.
    EXPECT_EQ(widget->layer0.changed, 0);
    EXPECT_EQ(panel->layer0.changed, 0);
    // Other kinds take a slot but draw nothing.
    EXPECT_GT(other->atlasWidth, 0);
    EXPECT_TRUE(page.IsPlaced(other.get()));
}

TEST(TextureAtlas, OnlyChangedTexturesAreCopiedAgain)
{
    TestApi api;
    AtlasPage page;
    std::vector<std::unique_ptr<SecretTexture>> textures;
    for (int i = 0; i < 5; ++i)
        textures.push_back(MakeTexture(40 + 10 * i, 30));
    const auto sprites = ShowAll(textures);
    // With true the page is reset first. The result counts the textures newly given a slot.
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, true), 5);
    EXPECT_TRUE(page.fullRepaint);
    page.ClearPending();

    // Nothing changed: nothing is copied.
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), 0);
    EXPECT_EQ(page.colour.Size(), 0);
    EXPECT_EQ(page.relief.Size(), 0);
    EXPECT_EQ(page.level.Size(), 0);
    EXPECT_FALSE(page.fullRepaint);

    // One texture redrawn: only it, at its old place.
    SecretTexture& changed = *textures[2];
    const int x = changed.atlasX, y = changed.atlasY;
    changed.layer0.Rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // Returns 0 although a copy is queued, because the texture keeps its slot. The whole layer is
    // copied again, the old ellipse as well as the new rectangle.
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), 0);
    const auto entries = ReadEntries(page.colour, {&changed.layer0});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].x, x);
    EXPECT_EQ(entries[0].y, y);
    EXPECT_EQ(changed.layer0.changed, 0);
}

TEST(TextureAtlas, DirtySetHoldsEachShownTextureOnce)
{
    auto a = MakeTexture(10, 10);
    auto b = MakeTexture(10, 10);
    auto empty = std::make_unique<SecretTexture>(kTextureDrawn);
    empty->width = empty->height = 10;
    std::vector<Sprite> sprites = {Show(*a), Show(*b), Show(*a), Show(*empty)};
    sprites.emplace_back(kSpriteLine, 0.0f, 0.0f, 5.0f, 5.0f, 0.0f, 0.0f);
    // With true a shown texture counts whether changed or not: a once despite its two sprites, b,
    // and the one without commands. The line sprite adds nothing.
    EXPECT_EQ(CollectDirtyTextures(sprites, true).size(), 3u);
    // Clearing the flag of layer 0 is enough to drop b, though its layers 1 and 2 hold commands
    // too. The empty texture was never drawn on, so a alone remains.
    b->layer0.changed = 0;
    const auto dirty = CollectDirtyTextures(sprites, false);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], a.get());
}

TEST(TextureAtlas, OverflowSetsTheFlagAndPostsOncePerPageUntilReset)
{
    TestApi api;
    // Discards any message left from construction, so that the checks below see those of the
    // atlas.
    api.TakeMessage();
    AtlasPage page;
    // 1,000 x 1,000 slots: four on a shelf and four shelves fit, not 17.
    std::vector<std::unique_ptr<SecretTexture>> textures;
    for (int i = 0; i < 17; ++i)
        textures.push_back(MakeTexture(1000, 1000));
    auto sprites = ShowAll(textures);
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, true), -1);
    EXPECT_TRUE(page.outOfSpace);
    // Slots begin at x 3, 1007, 2011 and 3015; a fifth would end at 4019 + 1000, past 4096.
    // Shelves begin at y 2, 1004, 2006 and 3008. The 16 textures that fit keep their slots after
    // the failure.
    EXPECT_EQ(page.PlacedCount(), 16);
    EXPECT_EQ(api.TakeMessage(), kAtlasFullMessage);

    // Still full: -1 again, no second message.
    auto more = MakeTexture(1000, 1000);
    sprites.push_back(Show(*more));
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), -1);
    EXPECT_EQ(api.TakeMessage(), "");

    // A reset (the view changed) clears the flags; the page overflows and
    // tells the user again.
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, true), -1);
    EXPECT_EQ(api.TakeMessage(), kAtlasFullMessage);

    // The same page with fewer textures fits after its reset.
    sprites.resize(16);
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, true), 16);
    EXPECT_FALSE(page.outOfSpace);
}

TEST(TextureAtlas, ALostPageQueuesEveryShownTextureAgain)
{
    TestApi api;
    AtlasPage page;
    std::vector<std::unique_ptr<SecretTexture>> textures;
    // Heights of 20, 21 and 22 fix the packing order, largest first, which is why the read-back
    // below names the textures in reverse.
    for (int i = 0; i < 3; ++i)
        textures.push_back(MakeTexture(50, 20 + i));
    const auto sprites = ShowAll(textures);
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, true), 3);
    page.ClearPending();
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), 0);
    EXPECT_EQ(page.colour.Size(), 0);

    page.MarkContentLost();
    // No texture changed and no reset is asked for, yet the lost content makes this update place
    // and queue all three again.
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), 3);
    EXPECT_TRUE(page.fullRepaint);
    EXPECT_EQ(ReadEntries(page.colour, {&textures[2]->layer0, &textures[1]->layer0, &textures[0]->layer0}).size(), 3u);
    // Only once.
    page.ClearPending();
    EXPECT_EQ(UpdateTextureAtlas(page, api, sprites, false), 0);
}

TEST(TextureAtlas, ResetMakesOneFreeRectangleAndForgetsPlacements)
{
    AtlasPage page;
    auto t = MakeTexture(64, 64);
    PackTextureAtlas(page, {t.get()}, false);
    page.outOfSpace = page.errorShown = true;
    page.Reset();
    ASSERT_EQ(page.FreeList().size(), 1u);
    EXPECT_EQ(page.FreeList()[0].x, 2);
    EXPECT_EQ(page.FreeList()[0].y, 2);
    // The free rectangle runs from 2 to 4096 on both axes.
    EXPECT_EQ(page.FreeList()[0].w, 4094);
    EXPECT_EQ(page.FreeList()[0].h, 4094);
    EXPECT_FALSE(page.outOfSpace);
    EXPECT_FALSE(page.errorShown);
    EXPECT_TRUE(page.fullRepaint);
    EXPECT_EQ(page.PlacedCount(), 0);
}
