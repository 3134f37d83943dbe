#pragma once

#include <cstdint>

class View;

// The render loop of the sprite user interface as modules and views see it:
// the number of frames rendered so far, the standard views it makes by kind
// and the queue of views to open.
class RenderLoop
{
public:
    virtual ~RenderLoop() = default;
    // Frames rendered so far (the first frame is 1).
    virtual int64_t GetFrameCount() const = 0;
    // Queues the view for opening; the loop owns it from then on.
    virtual void OpenView(View* view) = 0;
    // A standard view by kind (4: the audio device settings) for the module of
    // the host index, not yet opened; the caller hands it to OpenView. Null
    // for a kind this loop cannot make.
    virtual View* CreateView(int kind, int hostIndex) { return nullptr; }
};
