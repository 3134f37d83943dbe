/*
 * Run walks the view stack from the top and records, for each page, the view drawn there and its
 * sprite batches. ForEachBatch reads those pages later, so it belongs after Run in the same frame.
 * Each batch is an index range into the view's own sprite list, so that list must still match when
 * the batches are handed out.
 */
#include "render/ViewFrameWalk.h"

#include "framework/RenderLoop.h"
#include "framework/View.h"

#include <algorithm>

void ViewFrameWalk::Run(RenderLoop& loop, int width, int height, const TextureStep& textures)
{
    for (Page& p : pages)
    {
        p.view = nullptr;
        p.batches.clear();
    }
    keys.keys.clear();
    loop.DrainKeys(keys);

    const Sprite area(width, height);
    const int count = loop.GetViewCount();
    for (int i = count - 1; i >= 0; --i)
    {
        View* view = loop.GetView(i);
        if (view == nullptr)
            continue;
        const std::vector<Sprite>& sprites = loop.DrawView(area, view, keys);
        // A null entry is skipped before this point, so the keys go to the topmost view that
        // exists.
        keys.keys.clear();
        const bool changed = view->TakeChangedFlag();
        // With two views index 1 gives 1 and index 0 gives 0; with three it is 0 for each, and
        // index 2 then fails on i < kPages.
        const int topOfTwo = (count == 2 && i == 1) ? 1 : 0;
        const bool placeMatches = view->GetKind() == topOfTwo && i < kPages;
        textures(topOfTwo, *view, sprites, changed, placeMatches);
        if (placeMatches)
        {
            Page& page = pages[static_cast<size_t>(i)];
            page.view = view;
            if (!changed)
                BuildSpriteBatches(sprites, page.batches);
        }
        else
            loop.CloseAllViews();
        if (view->GetFlag())
            loop.GetFrameMouseState().mute = 1;
    }
    loop.ApplyViewQueues();
}

void ViewFrameWalk::ForEachBatch(RenderLoop& loop, const BatchStep& step) const
{
    for (int i = 0; i < kPages; ++i)
    {
        const Page& page = pages[static_cast<size_t>(i)];
        // A view closed at the end of the frame has gone with its sprites.
        if (page.view == nullptr || loop.GetView(i) != page.view)
            continue;
        const std::vector<Sprite>& sprites = page.view->GetSprites();
        for (const SpriteBatch& batch : page.batches)
        {
            // A batch with first 4 and count 3 needs 7 sprites; with fewer, the rest of this view
            // is skipped.
            if (batch.first + batch.count > static_cast<int>(sprites.size()))
                break;
            if (!step(i, batch, sprites.data() + batch.first))
                break;
        }
    }
}
