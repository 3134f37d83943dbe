/*
 * Decides which textures need a slot on an atlas page, assigns the slots and queues the draw
 * commands that fill them. One step collects candidates from the sprites, the next filters, sorts
 * and places them. The changed mark on a texture's first layer links the frames: it is set on
 * selection and cleared only once the layers are queued.
 */
#include "render/TextureAtlas.h"

#include "core/Texture.h"
#include "framework/ModuleAPI.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace
{
// The grid a texture is stored at: cells larger than the page allows are
// halved or quartered in each direction.
void ChooseGrid(SecretTexture& t)
{
    // Measures the cell under the grid the texture already has, so a suitable grid is left alone.
    // A width of 3000 with reduction 1 exceeds 2048 and gets 4, giving cells of 750; at the next
    // call 750 passes both tests.
    const int p = t.width / std::max<int>(1, t.reductionX);
    const int q = t.height / std::max<int>(1, t.reductionY);
    if (p > 2048 || q > 2048)
        t.SetReduction(4, 4);
    else if (p > 1024 || q > 1024)
        t.SetReduction(2, 2);
}

void AppendLayer(DrawList& to, const SecretTexture& t, const DrawList& layer)
{
    to.buffer.WriteRegionHeader(t.atlasX, t.atlasY, t.atlasWidth, t.atlasHeight);
    to.buffer.WriteBytes(layer.buffer.data, layer.buffer.size);
}
} // namespace

std::vector<SecretTexture*> CollectDirtyTextures(const std::vector<Sprite>& sprites, bool all)
{
    std::vector<SecretTexture*> dirty;
    std::unordered_set<const SecretTexture*> seen;
    for (const Sprite& s : sprites)
    {
        if (s.kind != kSpriteTexture || s.texture == nullptr)
            continue;
        auto* t = static_cast<SecretTexture*>(s.texture);
        if (!all && (t->layer0.changed == 0 || t->IsEmpty()))
            continue;
        // The set only filters repeats; the vector keeps the order of first appearance, which the
        // packing sort relies on for equal areas.
        if (seen.insert(t).second)
            dirty.push_back(t);
    }
    return dirty;
}

int PackTextureAtlas(AtlasPage& page, const std::vector<SecretTexture*>& dirty, bool rebuild)
{
    if (rebuild)
    {
        // Done before the check for an empty list, so a rebuild clears the page even when there is
        // nothing to place.
        page.Reset();
        for (SecretTexture* t : dirty)
            t->ClearAtlasSize();
    }
    if (dirty.empty())
        return 0;

    std::vector<SecretTexture*> selected;
    selected.reserve(dirty.size());
    for (SecretTexture* t : dirty)
    {
        if (t->width == 0 || t->height == 0 || t->layer0.Size() == 0)
            continue;
        if (page.IsPlaced(t) && !rebuild && t->layer0.changed == 0)
            continue;
        ChooseGrid(*t);
        // Stays set if the loop below stops before this texture is queued, so it still counts as
        // changed at the next collection.
        t->layer0.changed = 1;
        selected.push_back(t);
    }
    // Largest first; equal areas keep the order the view showed them in.
    std::stable_sort(selected.begin(), selected.end(), [](const SecretTexture* a, const SecretTexture* b) {
        // Widened to 64 bits because a product such as 50000 x 50000 does not fit in an int.
        return static_cast<int64_t>(a->width) * a->height > static_cast<int64_t>(b->width) * b->height;
    });

    int count = 0;
    for (SecretTexture* t : selected)
    {
        int d = 0, e = 0;
        if (static_cast<int64_t>(t->width) * t->height >= 1)
        {
            d = t->width / std::max<int>(1, t->reductionX);
            e = t->height / std::max<int>(1, t->reductionY);
        }
        // Applied after the grid division, because the 3 pixels are slot pixels: a width of 1500
        // on a 2 x 2 grid gives 750, then 3 if this bit is set.
        if ((t->layer0.placeholder & 1) != 0)
            d = 3;
        if ((t->layer0.placeholder & 2) != 0)
            e = 3;
        // A texture that already has a slot keeps it; its layers are queued again below, but it
        // does not add to the count.
        if (!page.IsPlaced(t) && d * e > 0)
        {
            if (!page.Allocate(*t, d, e))
            {
                page.outOfSpace = true;
                return -1;
            }
            page.MarkPlaced(t);
            ++count;
        }
        if (t->atlasWidth == 0 || t->atlasHeight == 0)
            continue;
        if (t->kind == kTextureImage)
        {
            t->layer0.changed = 0;
            AppendLayer(page.panel, *t, t->layer0);
        }
        else if (t->kind == kTextureDrawn)
        {
            t->layer0.changed = 0;
            AppendLayer(page.colour, *t, t->layer0);
            AppendLayer(page.relief, *t, t->layer1);
            AppendLayer(page.level, *t, t->layer2);
        }
    }
    return count;
}

int UpdateTextureAtlas(AtlasPage& page, ModuleAPI& api, const std::vector<Sprite>& sprites, bool changed)
{
    // TakeContentLost comes first so that it is called even when changed is true; the other order
    // would skip it. Collecting and packing must use the same flag, since a reset page needs its
    // unchanged textures placed again as well.
    const bool rebuild = page.TakeContentLost() || changed;
    const int placed = PackTextureAtlas(page, CollectDirtyTextures(sprites, rebuild), rebuild);
    if (placed == -1 && !page.errorShown)
    {
        page.errorShown = true;
        api.PostMessage(kAtlasFullMessage);
    }
    return placed;
}
