#pragma once

#include "core/Canvas2.h"
#include "core/Sprite.h"

#include <cstdint>
#include <string>
#include <vector>

class View;

// The render loop of the sprite user interface: the one object between the
// sprite server that draws the frames and the views that fill them. The
// server's frame driver calls RenderFrame, DrawView for each view of the
// stack and then the loop's end-of-frame step; views and modules call it to
// open and close pages, to read the pointer, to make the standard pages and
// to ask about the sprite server.
//
// RenderComponent (ui/) is the generic implementation, MainComponent the
// program's; the sprite servers (render/) know the loop only through this
// interface. The answers given here are those of a loop without a view stack
// or a sprite server, so that panels can be drawn on a stand-in that only
// counts frames and keeps the views it is asked to open.
//
// Keep the order of the virtual operations: module libraries are built
// against it.
//
// Threads: the frame calls, the view stack and the page factory belong to the
// frame driver's thread (the render thread); PushKey, ReleaseKey, AcceptsInput
// and OpenAudioSettings are called on the message thread; the server
// questions from either.
class RenderLoop
{
public:
    // 0
    virtual ~RenderLoop() = default;

    // Sprite server --------------------------------------------------------------
    // 1: render pixels per logical pixel; 1.0 without a server.
    virtual float GetDisplayScale() { return 1.0f; }
    // 2: whether the atlas page ran out of space in the last frame.
    virtual bool IsTextureUploaded(int page) { return false; }

    // View stack -----------------------------------------------------------------
    // 3 to 5: views on the stack and views queued to open and to close.
    virtual int GetViewCount() { return 0; }
    virtual int GetPendingOpenCount() { return 0; }
    virtual int GetPendingCloseCount() { return 0; }
    // 6: the view at that stack index (0 the bottom); null outside the stack.
    virtual View* GetView(int index) { return nullptr; }

    // Sprite server --------------------------------------------------------------
    // 7, 8: whether the server draws, and its frame figures (potential rate,
    // frames per second, draw calls); false without a server.
    virtual bool IsServerRunning() { return false; }
    virtual bool GetServerStats(int& potentialRate, int& framesPerSecond, int& drawCalls) { return false; }
    // 9: shows the standalone program's audio device settings (message
    // thread, later); nothing in the plug-ins.
    virtual void OpenAudioSettings() {}
    // 10: the next frame is saved as a picture; false when the server cannot.
    virtual bool RequestScreenshot() { return false; }

    // Keys (message thread) ------------------------------------------------------
    // 11: queues a key for the next frame.
    virtual bool PushKey(const Keys::KeyPress& key) { return false; }
    // 12: true when the key is the one held down (and forgets it).
    virtual bool ReleaseKey(const Keys::KeyPress& key) { return false; }

    // 13: frames rendered so far (the first frame is 1).
    virtual int64_t GetFrameCount() const = 0;
    // 14: queues the view for opening at the end of the frame; the loop owns
    // it from then on.
    virtual void OpenView(View* view) = 0;
    // 15: the top view closes (after OnClose) at the end of the frame; any
    // other view closes the whole stack.
    virtual void CloseView(View* view) {}
    // 16
    virtual void CloseAllViews() {}

    // Pointer --------------------------------------------------------------------
    // 17: a copy of the pointer state the input callbacks are writing.
    virtual MouseState GetMouseState() { return MouseState{}; }
    // 18: whether the input callbacks may write the pointer state.
    virtual bool AcceptsInput() { return true; }

    // Frame (frame driver) -------------------------------------------------------
    // 19: starts a frame: with takeInput the pointer state of the frame is
    // taken from the input callbacks; rebuild closes every view first. An
    // empty stack gets its base view.
    virtual void RenderFrame(int width, int height, bool takeInput, bool rebuild) {}
    // 20: draws one view of the stack with the frame's pointer state and the
    // keys; returns the view's sprites.
    virtual const std::vector<Sprite>& DrawView(const Sprite& area, View* view, const KeyState& keys)
    {
        static const std::vector<Sprite> none;
        return none;
    }

    // Page factory ---------------------------------------------------------------
    // 21: a standard page, not yet opened (1 preferences, 3 the plug-in view
    // of host index slot, 4 the audio device settings); the caller hands it to
    // OpenView or draws it inside itself. Null for a kind this loop cannot
    // make.
    virtual View* CreateView(int kind, int slot) { return nullptr; }
    // 22: the file selector page for the folder, not yet opened; null when
    // this loop has none.
    virtual View* CreateFileSelector(const std::string& folder) { return nullptr; }

    // Style ----------------------------------------------------------------------
    // 23: the style all drawing follows.
    virtual Canvas2::Style& GetGraphicsSettings()
    {
        static Canvas2::Style fallback;
        return fallback;
    }
    // 24: copies the style into the record GetGraphicsSettings answers.
    virtual Canvas2::Style& SetGraphicsSettings(const Canvas2::Style& style) { return GetGraphicsSettings(); }

    // Frame (frame driver) -------------------------------------------------------
    // 25: appends every key queued since the last frame to keys, oldest first.
    virtual void DrainKeys(KeyState& keys) {}
    // 26: the end of every frame, after all views were drawn: the queued views
    // close and open.
    virtual void ApplyViewQueues() {}
    // 27: the frame driver's last step of a frame.
    virtual void CountFrame() {}

    // The pointer state the views of the current frame see (frame driver); the
    // driver sets its mute below a view that captures the pointer.
    MouseState& GetFrameMouseState() { return frameMouse; }

protected:
    MouseState frameMouse;
};
