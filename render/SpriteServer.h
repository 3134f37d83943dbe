#pragma once

namespace juce
{
class Component;
}

// The back-end that puts the sprite user interface on a screen. Its owner,
// the main render component, makes exactly one (the OpenGL server, or the UDP
// display link when the controller asks for a remote display), attaches it,
// tells it the window geometry and forwards the render loop's questions about
// the display to it. The server drives the render loop: once per frame it
// asks the loop for the frame, lets the views draw and renders their sprites.
//
// The owner makes a server on the message thread after the program-wide
// module API and the render loop exist, and destroys it before them; Attach
// comes once the component exists, Detach before the component goes;
// SetBounds from the component's resize handler (at least once before frames
// are expected).
//
// Keep the order of the virtual operations.
//
// Threads: Attach, Detach, SetBounds, RequestScreenshot and the questions
// arrive on the message thread while the server renders on its own thread
// (the OpenGL render thread or the display link's thread). The screenshot
// request is exchanged atomically; the stored size is read by the render
// thread at the start of each frame.
class SpriteServer
{
public:
    // 0: stops rendering and frees what the server holds.
    virtual ~SpriteServer() = default;
    // 1, 2: starts and stops drawing on the component.
    virtual void Attach(juce::Component& component) = 0;
    virtual void Detach() = 0;
    // 3: the component's width and height in logical pixels, then two values
    // of the window's screen rectangle (kept, not used to render).
    virtual void SetBounds(int width, int height, int windowWidth, int windowHeight) = 0;
    // 4: render pixels per logical pixel of the last frame.
    virtual float GetDisplayScale() = 0;
    // 5: the current patch's row count as read in the last frame.
    virtual float GetPixelScale() = 0;
    // 6: non-zero when that atlas page ran out of space.
    virtual unsigned char IsTextureUploaded(int page) = 0;
    // 7: whether the last frame uploaded at least one atlas page.
    virtual bool IsRunning() = 0;
    // 8: potential frame rate, frames per second and draw calls of the last
    // frame (a server may leave drawCalls alone); true when it has figures.
    virtual bool GetStats(int& potentialRate, int& framesPerSecond, int& drawCalls) = 0;
    // 9: the next frame is saved as a picture; false when the server cannot.
    virtual bool RequestScreenshot() = 0;
};
