#pragma once

#include "ui/RenderComponent.h"

#include <string>

class MotherModuleAPI;
class SpriteServer;
class SpriteServerHost;
class TonvikInterface;

// The program's render loop. Its base view is the first-run terms page while
// this version's terms have not been accepted (the factory patches are
// unpacked into the patches folder each time it is made), else the rack. It
// makes the standard pages by kind, answers the display questions through the
// sprite server of its owner (with neutral answers while there is none), and
// keeps the key last pushed as the held key.
//
// Threads: as RenderComponent; PushKey, ReleaseKey and OpenAudioSettings on
// the message thread.
class MainComponent : public RenderComponent
{
public:
    // owner: the component that holds the sprite server and the shortcuts; may
    // be null (no server, no shortcuts). Turns the screen saver off.
    MainComponent(TonvikInterface& controller, SpriteServerHost* owner);
    ~MainComponent() override = default;

    // Sprite server questions: 1.0, false or nothing without a server.
    float GetDisplayScale() override;
    bool IsTextureUploaded(int page) override;
    bool IsServerRunning() override;
    bool GetServerStats(int& potentialRate, int& framesPerSecond, int& drawCalls) override;
    bool RequestScreenshot() override;

    // Posts to the message thread, which shows the standalone program's audio
    // device settings dialog; nothing happens in the plug-ins.
    void OpenAudioSettings() override;

    // Offers the key to the shortcuts, queues it for the views (a full queue
    // drops it) and holds it; always true.
    bool PushKey(const Keys::KeyPress& key) override;
    // False for an empty key (code 0 without modifiers), for other modifiers,
    // for another character (when both carry one) and for another code;
    // otherwise the held key is forgotten and the answer is true.
    bool ReleaseKey(const Keys::KeyPress& key) override;
    Keys::KeyPress GetHeldKey() const { return heldKey; }

    // The frame's start: pointer (with takeInput), rebuild, base view.
    void RenderFrame(int width, int height, bool takeInput, bool rebuild) override;

    // Pages by kind: the settings menu for kPreferencesPage, 3 the plug-in
    // view of host index slot (CreatePluginView), the audio device settings
    // for kAudioDevicesPage. The file selector lists the folder's parent.
    static constexpr int kPreferencesPage = 1;
    static constexpr int kAudioDevicesPage = 4;
    View* CreateView(int kind, int slot) override;
    View* CreateFileSelector(const std::string& folder) override;

    // The panel view of the processor at host index hostIndex of player 0,
    // made with parent and sharing ownership of the processor: a
    // VelmarPluginView for a module host whose ToggleState(false) answers
    // true, a GenericPluginView for any processor that is not a module host.
    // Null for an index of 0 or below, an empty slot, or a module host that
    // answers false.
    View* CreatePluginView(ModuleAPI& parent, int hostIndex);

    // The style of the program-wide module API, which the style file fills.
    Canvas2::Style& GetGraphicsSettings() override;
    Canvas2::Style& SetGraphicsSettings(const Canvas2::Style& style) override;

protected:
    View* CreateBaseView() override;

private:
    SpriteServer* Server() const;

    SpriteServerHost* owner; // not owned
    TonvikInterface& controller;
    MotherModuleAPI& moduleHost;
    Keys::KeyPress heldKey;
};
