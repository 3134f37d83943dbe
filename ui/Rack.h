#pragma once

#include "core/Sprite.h"
#include "framework/View.h"

#include <functional>

class RenderComponent;
class Texture;

// The base view of the program once the terms are accepted: a scene light and
// a dark background under the module page (ModulesView; in the remote edition
// the plug-in view of host index 5), which it draws inside itself. Each frame
// it checks the audio configuration and opens a BufferSizeWarningView while it
// is wrong, opens the PatchStepperView while a MIDI controller steps through
// patches, and turns the user message into a warning page (download offers
// for the outside plug-ins it names; a message about graphics memory adds a
// rack row and rebuilds every page). Its keys: cursor left and right move the
// engine's block index, 'r' rebuilds the rack, 'p' opens the settings menu in
// the next frame, Enter the patch browser, Backspace turns the selected
// parameter's cable back into a plain parameter.
//
// The rack closes when its page answers false (Escape, a changed patch), and
// the render loop builds a new one in the next frame.
//
// Threads: the render thread, as View. The audio values it reads are plain
// values the audio thread writes; a stale one shows for a frame.
class Rack : public View
{
public:
    static constexpr const char* kRemoteProductName = "Rodera Vavevu";
    static constexpr int kRemoteHost = 5;
    static constexpr const char* kGPUMemoryLog = "Not Enough GPU memory allocated";

    // loop: the render loop that shows the rack (not owned).
    Rack(ModuleAPI& parent, RenderComponent* loop, bool standalone);
    ~Rack() override;

    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;
    // One key of the frame; the answer is not used by the rack itself.
    bool Key(const Keys::KeyPress& key);

    // Accepted: no buffering excess, 44,100 or 48,000 Hz, host blocks of 1 to
    // 256 frames.
    static bool IsAcceptable(int sampleRate, int blockFrames, int excess);

    View* GetChildPage() const { return child; }
    Texture* GetBackgroundTexture() const { return backgroundTexture; }
    bool IsStandalone() const { return standalone; }
    bool HasPendingAction() const { return static_cast<bool>(pendingAction); }

    // Forgets that the rack scrolled the page for the server's patch folders
    // this run (tests).
    static void ResetFirstRunScroll();

private:
    void CheckAudio();
    void HandleMessage();
    bool OverlayIsWarning();

    RenderComponent* renderLoop = nullptr; // not owned
    bool standalone = false;
    View* child = nullptr; // owned; destroyed through View::Destroy
    bool childMade = false;
    Texture* backgroundTexture = nullptr; // from the view's API, which frees it
    std::function<void()> pendingAction;
};
