#pragma once

#include "core/DrawList.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class SecretTexture;

// One 4,096 x 4,096 page of the texture atlas: page 0 holds the textures of
// the base view, page 1 those of an overlay. It knows where each texture it
// placed sits (the placement is stored in the texture), which rectangles are
// still free, and the draw commands waiting to be rasterised into the page
// (four pending lists, each texture's commands behind a Region for its slot).
//
// Slots are handed out on shelves: a texture goes 1 pixel right of a free
// rectangle's left edge and leaves 3 free columns on its right (c = w + 4)
// and at least 2 free rows below its shelf, so that the lit shader's
// neighbour samples and the texture filter never read another texture.
//
// Render thread only.
class AtlasPage
{
public:
    static constexpr int kSide = 4096;

    struct FreeRect
    {
        int x = 0, y = 0, w = 0, h = 0;
    };

    AtlasPage();
    AtlasPage(const AtlasPage&) = delete;
    AtlasPage& operator=(const AtlasPage&) = delete;

    // Empties the four lists, marks the next upload as a full repaint, clears
    // the out-of-space and error-shown flags, makes the whole page (less a
    // 2-pixel margin at the top and left) one free rectangle and forgets
    // every placed texture.
    void Reset();

    // Finds a w x h slot and stores it as the texture's placement. False
    // (placement untouched) when no free rectangle has room.
    bool Allocate(SecretTexture& texture, int w, int h);

    bool IsPlaced(const SecretTexture* texture) const { return placed.count(texture) != 0; }
    void MarkPlaced(const SecretTexture* texture) { placed.insert(texture); }
    int PlacedCount() const { return static_cast<int>(placed.size()); }
    const std::vector<FreeRect>& FreeList() const { return freeList; }

    // The GL context was made again: the page texture lost its texels. The
    // next atlas update rebuilds the page from every texture its view shows.
    void MarkContentLost() { contentLost = true; }
    bool TakeContentLost()
    {
        const bool lost = contentLost;
        contentLost = false;
        return lost;
    }

    // After a successful upload of the lists: empty them, clear the mark.
    void ClearPending();

    // Pending draw commands, by texture kind and layer.
    DrawList panel;  // kind-2 textures (layer 0)
    DrawList colour; // kind-1 textures, layer 0
    DrawList relief; // layer 1
    DrawList level;  // layer 2

    bool fullRepaint = true;
    bool outOfSpace = false;
    bool errorShown = false;
    int width = kSide, height = kSide;

private:
    std::vector<FreeRect> freeList;
    std::unordered_set<const SecretTexture*> placed;
    bool contentLost = false;
};
