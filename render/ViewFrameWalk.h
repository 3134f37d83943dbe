#pragma once

#include "core/Sprite.h"
#include "render/SpriteBatches.h"

#include <array>
#include <functional>
#include <vector>

class RenderLoop;
class View;

// The view work of one frame, shared by both sprite servers: the keys of the
// frame go to the top view only, every view of the stack draws from the top
// down, a view that captures the pointer mutes it for the views below, a view
// whose texture layer does not match its place closes the whole stack, and a
// view that did not change gets its batches. The server's own texture step
// runs for each view in between; afterwards the end-of-frame queues of the
// render loop are applied and the batches are handed out from the bottom up
// for drawing.
//
// Page i serves the view at stack position i: 0 the base view, 1 the overlay
// on top of it. Render thread only (the frame driver's thread).
class ViewFrameWalk
{
public:
    static constexpr int kPages = 2;

    // Called for each drawn view, top first: its page, the view, its sprites,
    // whether it changed, and whether its layer matches its place (the walk
    // closes all views afterwards when it does not).
    using TextureStep =
        std::function<void(int page, View& view, const std::vector<Sprite>& sprites, bool changed, bool placeMatches)>;
    // Called for each batch of the views still on their page after the
    // frame's queues, bottom view first: the page and the batch's sprites.
    using BatchStep = std::function<bool(int page, const SpriteBatch& batch, const Sprite* sprites)>;

    // Everything from draining the keys to the end-of-frame queues; the
    // caller has started the frame (RenderLoop::RenderFrame).
    void Run(RenderLoop& loop, int width, int height, const TextureStep& textures);
    // Hands out the batches of the frame, bottom view first. A step that
    // answers false skips the rest of that view's batches.
    void ForEachBatch(RenderLoop& loop, const BatchStep& step) const;

    // The batches the last Run built for a page (empty for a changed view).
    const std::vector<SpriteBatch>& Batches(int page) const { return pages[static_cast<size_t>(page)].batches; }

private:
    struct Page
    {
        View* view = nullptr; // drawn this frame at this place; null when not
        std::vector<SpriteBatch> batches;
    };
    std::array<Page, kPages> pages;
    KeyState keys;
};
