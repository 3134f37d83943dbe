#pragma once

#include "ui/PluginView.h"

class RenderLoop;

// The panel of a module that runs in a module host (ModuleHostProcessor): the
// module paints itself and the view collects what it painted. Nothing is drawn
// and the module's panel is not built while the host is not prepared; on the
// first frame after that the panel is built (the host's display name), and
// from then on every frame hands the view's colour to the module, lets the
// module paint under its host's lock and copies the module's sprites and
// cable ports into the view's own lists, in their order.
//
// A processor that is not a module host draws nothing.
//
// Threads: the render thread; the host's lock is taken inside its paint and
// naming calls.
class VelmarPluginView : public PluginView
{
public:
    // loop: handed to the module's paint pass (not owned; may be null).
    VelmarPluginView(ModuleAPI& parent, RenderLoop* loop, std::shared_ptr<VSTHostProcessor> processor, int hostIndex);

    // Always true; second is the slot the module may show its display in.
    bool PreDraw(const Sprite& panel, const Sprite& second, MouseState& mouse, const KeyState& keys) override;

    // True until the module's first paint.
    bool IsBeforeFirstPaint() const { return firstPaint; }

private:
    RenderLoop* loop = nullptr;
    bool firstPaint = true;
};
