/*
 * Keeps the stack of views and turns events from the message thread into a steady state for each
 * frame. StartFrame takes the pointer input and provides a base view, DrawView draws one view, and
 * ApplyViewQueues ends the frame by carrying out the closes and opens queued meanwhile. Because of
 * that delay a view may close itself or others while it is being drawn. Pointer events gather in
 * liveMouse under liveGuard, while keys pass through a ring with one writer and one reader.
 */
#include "ui/RenderComponent.h"

#include "framework/ModuleAPI.h"
#include "framework/View.h"

#include <algorithm>
#include <set>

RenderComponent::RenderComponent(ModuleAPI& moduleApi) : api(moduleApi)
{
}

RenderComponent::~RenderComponent()
{
    // The close queue holds views of the stack; each view is destroyed once.
    std::set<View*> destroyed;
    for (auto* list : {&stack, &openQueue, &closeQueue})
        for (View* view : *list)
            if (destroyed.insert(view).second)
                view->Destroy();
}

// View stack ------------------------------------------------------------------

View* RenderComponent::GetView(int index)
{
    // Any index outside the stack gives null; the rack relies on this when it asks for view 1
    // without an overlay.
    return index >= 0 && index < GetViewCount() ? stack[static_cast<size_t>(index)] : nullptr;
}

// The loop owns the view from here on and destroys it. Null is ignored, which lets StartFrame pass
// on the result of CreateBaseView unchecked.
void RenderComponent::OpenView(View* view)
{
    if (view == nullptr || std::find(openQueue.begin(), openQueue.end(), view) != openQueue.end())
        return;
    openQueue.push_back(view);
}

void RenderComponent::QueueClose(View* view)
{
    if (std::find(closeQueue.begin(), closeQueue.end(), view) != closeQueue.end())
        return;
    // The check above makes OnClose run once per view, however often closing is requested. The
    // view stays on the stack until ApplyViewQueues.
    view->OnClose();
    closeQueue.push_back(view);
}

void RenderComponent::CloseView(View* view)
{
    if (view == nullptr)
        return;
    // Closing the overlay of a rack and overlay leaves the rack, but closing the rack closes both.
    if (stack.empty() || stack.back() != view)
        CloseAllViews();
    else
        QueueClose(view);
}

void RenderComponent::CloseAllViews()
{
    // Views still waiting in the open queue are not touched and will be pushed at the end of the
    // frame.
    for (View* view : stack)
        QueueClose(view);
}

void RenderComponent::ApplyViewQueues()
{
    // Closing comes first, so that the places it frees count when room is made below.
    for (View* view : closeQueue)
    {
        stack.erase(std::remove(stack.begin(), stack.end(), view), stack.end());
        view->Destroy();
    }
    closeQueue.clear();

    if (openQueue.empty())
        return;
    // With the rack and a menu on the stack and one page queued the sum is 3: the menu is
    // destroyed, and the rack and the new page remain.
    while (stack.size() + openQueue.size() >= 3)
    {
        if (!stack.empty())
        {
            View* top = stack.back();
            stack.pop_back();
            top->Destroy();
        }
        else
        {
            View* oldest = openQueue.front();
            openQueue.erase(openQueue.begin());
            oldest->Destroy();
        }
    }
    stack.insert(stack.end(), openQueue.begin(), openQueue.end());
    openQueue.clear();
}

const std::vector<Sprite>& RenderComponent::DrawView(const Sprite& area, View* view, const KeyState& keys)
{
    api.SetFocusParameter(PluginHostID(0), -1);
    // CloseView only queues the view, so its sprites can still be returned below.
    if (!view->Draw(area, Sprite(), frameMouse, keys))
        CloseView(view);
    return view->GetSprites();
}

void RenderComponent::StartFrame(bool takeInput, bool rebuild)
{
    if (takeInput)
        TakeFrameInput();
    if (rebuild)
    {
        // This needs an empty close queue, as ApplyViewQueues leaves it: a view listed there as
        // well would be destroyed a second time.
        for (View* view : stack)
            view->Destroy();
        stack.clear();
    }
    // The new base view is only queued, so the stack stays empty until this frame's
    // ApplyViewQueues.
    if (stack.empty())
        OpenView(CreateBaseView());
}

Canvas2::Style& RenderComponent::GetGraphicsSettings()
{
    static Canvas2::Style defaultStyle;
    return defaultStyle;
}

// Pointer ---------------------------------------------------------------------

MouseState RenderComponent::GetMouseState()
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    return liveMouse;
}

void RenderComponent::TakeFrameInput()
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    liveMouse.ddx = 0;
    liveMouse.ddy = 0;
    // The step needs two dragging frames in a row: dx of 10 and then 16 gives ddx 6, and the first
    // frame of a drag gives 0.
    if (liveMouse.dragging != 0 && previousMouse.dragging != 0)
    {
        liveMouse.ddx = liveMouse.dx - previousMouse.dx;
        liveMouse.ddy = liveMouse.dy - previousMouse.dy;
    }
    // Must precede the copy below, while frameMouse still holds the previous frame.
    liveMouse.lastwy = frameMouse.wy;
    previousMouse = liveMouse;
    frameMouse = liveMouse;

    // The frame keeps the finished drag; only the live state moves on. A pointer at mx 100 with dx
    // 30 continues at 130 with no distance left.
    if (frameMouse.dragRelease != 0)
    {
        liveMouse.dragRelease = 0;
        liveMouse.dragging = 0;
        liveMouse.mx += liveMouse.dx;
        liveMouse.my += liveMouse.dy;
        liveMouse.dx = 0;
        liveMouse.dy = 0;
    }
    if (frameMouse.clicked != 0)
        liveMouse.clicked = 0;
    liveMouse.justPressed = 0;
    // Subtracted rather than cleared: the wheel accumulators keep whatever
    // the frame did not take.
    liveMouse.wx -= frameMouse.wx;
    liveMouse.wy -= frameMouse.wy;
    // Counts frames of a press without a drag: the first shows 0, the next 1. A drag or release
    // starts it over.
    liveMouse.timeHeld = frameMouse.dragging == 0 && frameMouse.pressed > 0 ? frameMouse.timeHeld + 1 : 0;
}

void RenderComponent::InputMove(int x, int y)
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    if (liveMouse.dragging != 0)
        return;
    liveMouse.mx = x;
    liveMouse.my = y;
}

void RenderComponent::InputPress(bool rightButton, int clicks)
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    liveMouse.pressed = 1;
    liveMouse.justPressed = clicks >= 2 ? 2 : 1;
    liveMouse.rightButton = rightButton ? 1 : 0;
}

void RenderComponent::InputDrag(int dx, int dy)
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    liveMouse.dragging = 1;
    // Distances are totals since the press, so a later event replaces an earlier one and
    // TakeFrameInput works out the steps.
    liveMouse.dx = dx;
    liveMouse.dy = dy;
}

void RenderComponent::InputRelease(bool moved, bool rightButton)
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    // The dragging flag stays set until a frame has taken the release, and InputMove is ignored
    // until then.
    if (moved)
        liveMouse.dragRelease = 1;
    else
        liveMouse.clicked = 1;
    liveMouse.pressed = 0;
    if (rightButton)
        liveMouse.rightButton = 0;
}

void RenderComponent::InputWheel(float x, float y)
{
    const juce::SpinLock::ScopedLockType hold(liveGuard);
    liveMouse.wx += x;
    liveMouse.wy += y;
}

// Keys ------------------------------------------------------------------------

bool RenderComponent::QueueKey(const Keys::KeyPress& key)
{
    // A full ring refuses the new key: making room would mean reading the
    // queue here, on the producer's side, while the frame driver reads it.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    keyFifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
        return false;
    // A single free slot lies in the first or the second block, depending on where the ring wraps.
    // The key is stored before finishedWrite makes it visible to the reader.
    keyRing[static_cast<size_t>(size1 > 0 ? start1 : start2)] = key;
    keyFifo.finishedWrite(1);
    return true;
}

bool RenderComponent::TakeKey(Keys::KeyPress& key)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    keyFifo.prepareToRead(1, start1, size1, start2, size2);
    if (size1 + size2 == 0)
        return false;
    // Copied out before finishedRead, after which the producer may overwrite the slot.
    key = keyRing[static_cast<size_t>(size1 > 0 ? start1 : start2)];
    keyFifo.finishedRead(1);
    return true;
}

void RenderComponent::DrainKeys(KeyState& keys)
{
    Keys::KeyPress key;
    while (TakeKey(key))
        keys.keys.push_back(key);
}
