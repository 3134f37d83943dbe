#pragma once

#include "framework/View.h"
#include "ui/RenderComponent.h"

#include <string>
#include <vector>

namespace uitest
{
// Stands in for the sprite server's frame driver: the five steps of one
// frame over the render loop's view stack, keeping each view's sprites.
struct FrameDriver
{
    Sprite area{1000, 700};
    std::vector<std::vector<Sprite>> drawn; // top view first

    void Run(RenderComponent& loop, bool rebuild = false, bool takeInput = true)
    {
        loop.RenderFrame(static_cast<int>(area.ww), static_cast<int>(area.hh), takeInput, rebuild);
        KeyState keys;
        loop.DrainKeys(keys);
        drawn.clear();
        MouseState& mouse = loop.GetFrameMouseState();
        for (int i = loop.GetViewCount() - 1; i >= 0; --i)
        {
            View* view = loop.GetView(i);
            drawn.push_back(loop.DrawView(area, view, keys));
            keys.keys.clear();
            if (view->GetFlag())
                mouse.mute = 1;
        }
        loop.ApplyViewQueues();
        loop.CountFrame();
    }
};
} // namespace uitest
