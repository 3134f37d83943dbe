#pragma once

#include "core/Sprite.h"
#include "ui/SpriteServerHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MainComponent;
class SpriteServer;
class TonvikInterface;
class TvkLookAndFeel;
class UIResources;

// The one JUCE component that carries the sprite user interface, in the
// plug-in editor and in the standalone program's window. It owns the render
// loop (MainComponent) and the sprite server that draws it: the OpenGL
// server, or the UDP display link when the controller asks for a remote
// display. It installs the program's look-and-feel, turns pointer events
// into the loop's live pointer state and keys into its key queue, runs the
// program-wide shortcuts, takes dropped patch, module and resource files and,
// at the first timer tick at which it shows, queues the introduction patch
// when no patch is loaded and the controller is idle.
//
// The owner adds the component and then attaches the server to it
// (GetSpriteServer()->Attach). Frames start when the server has its first
// bounds (resized).
//
// Threads: everything on the message thread, except GetSpriteServer, which
// the render loop asks from the render thread too.
class RenderSwitchComponent : public juce::Component,
                              private juce::Timer,
                              public juce::FileDragAndDropTarget,
                              public SpriteServerHost
{
public:
    static constexpr int kTimerMilliseconds = 1000;

    explicit RenderSwitchComponent(TonvikInterface& controller);
    // Detaches and destroys the server, then the render loop; the
    // look-and-feel stops being JUCE's default before it goes.
    ~RenderSwitchComponent() override;

    void paint(juce::Graphics& g) override;
    // Tells the server the component's size and the client size of the
    // native window that holds it (0 x 0 without one).
    void resized() override;

    // Pointer events into the loop's live state (scaled by the display
    // scale). A release counts as a click unless JUCE saw a drag.
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Every key goes to the render loop (which offers it to the shortcuts
    // first); always true, so no key reaches a parent component.
    bool keyPressed(const juce::KeyPress& key) override;

    // The program-wide shortcuts: Ctrl+L load a patch (chooser), Ctrl+N clear
    // the rack, Ctrl+S save the patch, Ctrl+Q quit (standalone program only);
    // with any modifiers F1..F12 play the recording of that number from the
    // "Recordings" folder in place of the live input and start the transport
    // from 0. True for those keys (every function key, also beyond the list),
    // false for all others.
    bool HandleShortcutKey(const Keys::KeyPress& key) override;
    SpriteServer* GetSpriteServer() override { return publishedServer.load(); }

    // A list is wanted as soon as one file is a patch (".patch", ".opatch",
    // case-sensitive) or of a type a module registered.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    // Patches (any case) are loaded; every other file goes to the fifth
    // position of the chain that holds rack host 5.
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // The "Recordings" folder's ".wav", then ".mp3", then ".aif" files (not
    // in sub-folders, extensions in any case), each group sorted by name.
    static juce::Array<juce::File> ListRecordings();

    MainComponent& GetRenderLoop() { return *loop; }
    TvkLookAndFeel& GetLookAndFeel() { return *lookAndFeel; }
    // The first-show check, as the timer runs it.
    void CheckFirstShow() { timerCallback(); }
    bool IsIntroductionPending() const { return introductionPending; }

private:
    void timerCallback() override;
    // The file's extension is ".patch" or ".opatch" (ignoring case or not).
    static bool IsPatchFile(const juce::String& path, bool ignoreCase);
    // Hands the file to the fifth child of the chain node that holds rack
    // host 5 (grown to five children when shorter); logged and skipped while
    // there is no such node. The queued command names that place, not its
    // node, and finds it again when it runs (after the patches queued before).
    void LoadIntoHostFiveChain(const juce::String& path);

    bool firstShowPending = true;
    bool introductionPending = true;
    TonvikInterface& controller;
    std::unique_ptr<UIResources> resources;
    std::unique_ptr<MainComponent> loop;
    std::unique_ptr<SpriteServer> server;
    // The server as the render thread asks for it. Not a hand-over: the one
    // server is published once, after it is built, and withdrawn before it is
    // detached and destroyed on the message thread, which ends the render
    // thread's frames before the server goes: nothing is retired while in use.
    std::atomic<SpriteServer*> publishedServer{nullptr};
    std::unique_ptr<TvkLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RenderSwitchComponent)
};
