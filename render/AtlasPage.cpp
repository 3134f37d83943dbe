/*
 * Hands out slots of one atlas page in shelves. Reset leaves a single free rectangle; Allocate
 * then either extends a shelf of the same height or cuts a new one from the free list. A slot is
 * not given back on its own: space returns when Reset rebuilds the list. ClearPending empties the
 * draw lists and leaves the slots alone.
 */
#include "render/AtlasPage.h"

#include "core/Texture.h"

AtlasPage::AtlasPage()
{
    Reset();
}

void AtlasPage::Reset()
{
    panel.Reset();
    colour.Reset();
    relief.Reset();
    level.Reset();
    fullRepaint = true;
    outOfSpace = false;
    errorShown = false;
    freeList.clear();
    freeList.reserve(200);
    freeList.push_back({2, 2, width - 2, height - 2});
    placed.clear();
}

bool AtlasPage::Allocate(SecretTexture& texture, int w, int h)
{
    const int c = w + 4;
    // A shelf of exactly this height with room left: the texture goes next
    // to the ones already there.
    for (FreeRect& r : freeList)
    {
        if (r.h == h && r.w > c)
        {
            texture.atlasX = r.x + 1;
            texture.atlasY = r.y;
            texture.atlasWidth = w;
            texture.atlasHeight = h;
            r.x += c;
            r.w -= c;
            return true;
        }
    }
    // Otherwise open a new shelf on the rectangle that wastes the fewest rows.
    int best = -1;
    int bestExcess = height;
    for (size_t i = 0; i < freeList.size(); ++i)
    {
        const FreeRect& r = freeList[i];
        if (r.w > c && r.h > h && r.h - h < bestExcess)
        {
            bestExcess = r.h - h;
            best = static_cast<int>(i);
        }
    }
    if (best < 0)
        return false;
    // A copy, since push_back may move the list's storage. On an empty page a 100 x 50 texture
    // lands at (3, 2), leaving {106, 2, 3990, 50} beside it and {2, 54, 4094, 4042} below.
    const FreeRect chosen = freeList[static_cast<size_t>(best)];
    texture.atlasX = chosen.x + 1;
    texture.atlasY = chosen.y;
    texture.atlasWidth = w;
    texture.atlasHeight = h;
    freeList.push_back({chosen.x + c, chosen.y, chosen.w - c, h});
    FreeRect& rest = freeList[static_cast<size_t>(best)];
    rest.y += h + 2;
    rest.h -= h + 2;
    return true;
}

void AtlasPage::ClearPending()
{
    panel.buffer.Clear();
    colour.buffer.Clear();
    relief.buffer.Clear();
    level.buffer.Clear();
    fullRepaint = false;
}
