#pragma once

#include "core/CanvasColor.h"
#include "core/Sprite.h"
#include "framework/RenderLoop.h"
#include "framework/Scroller.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

class ModuleAPI;
class View;

// The generic part of the render loop: the view stack with its open and close
// queues, the pointer state of the frame, of the input callbacks and of the
// previous frame, the key queue, two scrollers the views share and the theme
// colours. MainComponent builds on it.
//
// The stack holds a base view and at most one overlay. Views are opened and
// closed only at the end of a frame (ApplyViewQueues): a page that opens
// another is replaced by it, so closing the new page returns to the base
// view.
//
// Threads: the stack, the queues, the frame's pointer state and the
// scrollers belong to the frame driver's thread (the render thread); no lock
// guards them. The input callbacks write the live pointer state on the
// message thread (the Input* calls); the frame driver copies it whole at the
// start of a frame under a short spin lock, so no frame sees half an event.
// The key queue has one producer (QueueKey, message thread) and one consumer
// (TakeKey, frame driver); a key pushed while it is full is dropped.
class RenderComponent : public RenderLoop
{
public:
    static constexpr int kThemeColours = 13;
    // The key queue's ring; it holds one key fewer.
    static constexpr int kKeyQueueSize = 100;
    static constexpr int kScrollers = 2;

    // api: the program-wide module API the views are made with.
    explicit RenderComponent(ModuleAPI& api);
    // Destroys every view on the stack and in the queues.
    ~RenderComponent() override;

    // View stack (frame driver) -------------------------------------------------
    int GetViewCount() override { return static_cast<int>(stack.size()); }
    int GetPendingOpenCount() override { return static_cast<int>(openQueue.size()); }
    int GetPendingCloseCount() override { return static_cast<int>(closeQueue.size()); }
    View* GetView(int index) override;
    void OpenView(View* view) override;
    void CloseView(View* view) override;
    void CloseAllViews() override;
    // The end of every frame, after all views were drawn: closes the queued
    // views, makes room for the opened ones (the top of the stack, else the
    // oldest queued view, is destroyed without OnClose until stack and queue
    // together hold two) and pushes them in queue order.
    void ApplyViewQueues() override;

    int64_t GetFrameCount() const override { return frameCounter.load(std::memory_order_relaxed); }
    // The frame driver's last step of a frame.
    void CountFrame() override { frameCounter.fetch_add(1, std::memory_order_relaxed); }

    // Draws the view with the frame's pointer state: the selection goes back
    // to no parameter, Escape (or the view) may answer false, and then the
    // view is closed. Returns the sprites the view left in its API.
    const std::vector<Sprite>& DrawView(const Sprite& area, View* view, const KeyState& keys) override;

    // Pointer ---------------------------------------------------------------------
    // A copy of the live state (any thread).
    MouseState GetMouseState() override;
    // Turns the live state into the frame state (frame driver, start of a
    // frame): the frame sees every event that arrived before the copy; a
    // click, a drag release and a press are shown once, a finished drag moves
    // the pointer by its distance, and wheel movement that arrives after the
    // copy stays for the next frame.
    void TakeFrameInput();

    // The input callbacks (message thread); positions and distances in render
    // pixels. A move while dragging is ignored: the drag distance carries it.
    void InputMove(int x, int y);
    // clicks: the press's click count (2 for the second press of a double
    // click, which the frame shows as justPressed 2).
    void InputPress(bool rightButton, int clicks = 1);
    void InputDrag(int dx, int dy);
    // moved: the pointer moved since the press (a drag release, else a click).
    void InputRelease(bool moved, bool rightButton);
    void InputWheel(float x, float y);

    // Keys --------------------------------------------------------------------------
    // Producer (message thread): false, and the key dropped, when the queue
    // already holds kKeyQueueSize - 1 keys.
    bool QueueKey(const Keys::KeyPress& key);
    // Consumer (frame driver): the oldest key; false when none waits.
    bool TakeKey(Keys::KeyPress& key);
    // Consumer: appends every waiting key to keys, oldest first.
    void DrainKeys(KeyState& keys) override;

    // Shared state of the views ---------------------------------------------
    // 0: read by the rack; 1: the page position of the modules view (0 the rack
    // slid up, 1 slid down).
    OndrelModule::Scroller& GetScroller(int index) { return scrollers[static_cast<size_t>(index)]; }
    CanvasColor GetThemeColour(int index) const { return themeColours[static_cast<size_t>(index)]; }

    // A loop without its own style answers one process-wide default record and
    // keeps no change.
    Canvas2::Style& GetGraphicsSettings() override;
    Canvas2::Style& SetGraphicsSettings(const Canvas2::Style& style) override { return GetGraphicsSettings(); }

protected:
    // The base view of an empty stack; null when the loop has none.
    virtual View* CreateBaseView() { return nullptr; }
    // The frame's start: the pointer (with takeInput), a rebuild that
    // destroys every view of the stack without OnClose, and a base view
    // queued when the stack is empty.
    void StartFrame(bool takeInput, bool rebuild);

    std::array<CanvasColor, kThemeColours> themeColours{}; // opaque black until a subclass sets them
    ModuleAPI& api;

private:
    // OnClose and into the close queue, once.
    void QueueClose(View* view);

    std::vector<View*> stack; // bottom first
    std::vector<View*> openQueue;
    std::vector<View*> closeQueue;
    std::array<OndrelModule::Scroller, kScrollers> scrollers{};
    std::atomic<int64_t> frameCounter{0};

    MouseState liveMouse;     // guarded by liveGuard
    MouseState previousMouse; // guarded by liveGuard
    juce::SpinLock liveGuard;

    juce::AbstractFifo keyFifo{kKeyQueueSize};
    std::array<Keys::KeyPress, kKeyQueueSize> keyRing{};

    JUCE_DECLARE_NON_COPYABLE(RenderComponent)
};
