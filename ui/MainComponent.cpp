/*
 * Makes the views the render loop shows and answers its questions about display, keys and style.
 * Each display question fetches the sprite server again through Server(), so no pointer to it is
 * kept between calls and a null one yields the neutral answer. PushKey stores the one held key
 * that ReleaseKey later compares with. The Create methods return newly made objects or null, and
 * plug-in views go through CreatePluginView, which also hands them a share of the processor.
 */
#include "ui/MainComponent.h"

#include "ui/Rack.h"

#include "app/TonvikInterface.h"
#include "engine/StandaloneDeviceHost.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/MotherModuleAPI.h"
#include "render/SpriteServer.h"
#include "ui/AudioDevicesView.h"
#include "ui/EULAView.h"
#include "ui/FactoryPatches.h"
#include "ui/FileSelectorView.h"
#include "ui/GenericPluginView.h"
#include "ui/PreferencesView.h"
#include "ui/Rack.h"
#include "ui/SpriteServerHost.h"
#include "ui/VelmarPluginView.h"

#include <juce_gui_basics/juce_gui_basics.h>

MainComponent::MainComponent(TonvikInterface& owningController, SpriteServerHost* owningComponent)
    : RenderComponent(*owningController.GetModuleHost()), owner(owningComponent), controller(owningController),
      moduleHost(*owningController.GetModuleHost())
{
    // Without an X display (a plug-in host on a render server) there is no
    // screen saver to hold off, and JUCE would ask X through a null display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::Desktop::setScreenSaverEnabled(false);
    themeColours = {Color(0xff242424), Color(0xccffffff), Color(0xff222222),
                    Color(0xff868686), Color(0xff333333), ColourFromFloats(0.7f, 0.5f, 0.4f, 1.0f),
                    Color(0xffee8434), Color(0xffc95d63), Color(0xff266dd3),
                    Color(0xff704890), Color(0xff8063ca),
                    Color(0xff2e8b57), // sea green
                    Color(0xff808080)};
}

// Sprite server ---------------------------------------------------------------

SpriteServer* MainComponent::Server() const
{
    return owner != nullptr ? owner->GetSpriteServer() : nullptr;
}

float MainComponent::GetDisplayScale()
{
    SpriteServer* server = Server();
    return server != nullptr ? server->GetDisplayScale() : 1.0f;
}

bool MainComponent::IsTextureUploaded(int page)
{
    SpriteServer* server = Server();
    return server != nullptr && server->IsTextureUploaded(page) != 0;
}

bool MainComponent::IsServerRunning()
{
    SpriteServer* server = Server();
    return server != nullptr && server->IsRunning();
}

bool MainComponent::GetServerStats(int& potentialRate, int& framesPerSecond, int& drawCalls)
{
    SpriteServer* server = Server();
    return server != nullptr && server->GetStats(potentialRate, framesPerSecond, drawCalls);
}

bool MainComponent::RequestScreenshot()
{
    SpriteServer* server = Server();
    return server != nullptr && server->RequestScreenshot();
}

void MainComponent::OpenAudioSettings()
{
    // Only the standalone program has a device dialog. The call may run after
    // this loop is gone: it takes nothing of it along.
    const bool standalone = controller.IsStandalone();
    juce::MessageManager::callAsync([standalone] {
        if (!standalone)
            return;
        // Looked up when the message runs, not when it is posted, so a host window that has gone
        // by then gives null and nothing opens.
        if (StandaloneDeviceHost* host = StandaloneDeviceHost::FindOnDesktop())
            host->ShowAudioSettingsDialog();
    });
}

// Keys ------------------------------------------------------------------------

bool MainComponent::PushKey(const Keys::KeyPress& key)
{
    // The shortcut's result is not looked at: a key that triggers a shortcut still reaches the
    // queue and becomes the held key.
    if (owner != nullptr)
        owner->HandleShortcutKey(key);
    QueueKey(key);
    // There is room for one key only. Pressing B while A is down replaces A, and a later release
    // of A no longer matches.
    heldKey = key;
    return true;
}

bool MainComponent::ReleaseKey(const Keys::KeyPress& key)
{
    if (key.keyCode == 0 && key.modifiers == 0)
        return false;
    if (key.modifiers != heldKey.modifiers)
        return false;
    // Characters count only when both sides carry one, so a release that reports just a key code
    // can still match its press.
    if (key.character != 0 && heldKey.character != 0 && key.character != heldKey.character)
        return false;
    if (key.keyCode != heldKey.keyCode)
        return false;
    heldKey = Keys::KeyPress{};
    return true;
}

// Frame and pages -------------------------------------------------------------

void MainComponent::RenderFrame(int, int, bool takeInput, bool rebuild)
{
    StartFrame(takeInput, rebuild);
}

View* MainComponent::CreateBaseView()
{
    if (!EULAView::GetMarkerFile().existsAsFile())
    {
        // The path is UTF-8, and JUCE's plain const char* constructor expects ASCII; without
        // fromUTF8 a folder name with accents would come out wrong.
        const juce::File patches(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str()));
        ExtractFactoryPatches(patches);
        return new EULAView(api, this);
    }
    return new Rack(api, this, api.GetHostInfo().hostKind == kHostStandalone);
}

View* MainComponent::CreateView(int kind, int slot)
{
    if (kind == 3)
        return CreatePluginView(api, slot);
    if (kind == kPreferencesPage)
        return new PreferencesView(api, this, controller);
    if (kind == kAudioDevicesPage)
        return new AudioDevicesView(this, controller);
    // An unknown kind gives null, as a refused plug-in view does, so callers must test the result
    // before they store it.
    return nullptr;
}

View* MainComponent::CreatePluginView(ModuleAPI& parent, int hostIndex)
{
    // The shared pointer keeps the processor alive during this call and, once moved into the view,
    // for as long as the view holds it.
    std::shared_ptr<VSTHostProcessor> processor = controller.GetSlot(hostIndex);
    if (processor == nullptr)
        return nullptr;
    if (auto* host = dynamic_cast<ModuleHostProcessor*>(processor.get()))
    {
        // A module host that refuses ends here with null; it does not fall through to the generic
        // view below.
        if (!host->ToggleState(false))
            return nullptr;
        return new VelmarPluginView(parent, this, std::move(processor), hostIndex);
    }
    return new GenericPluginView(parent, std::move(processor), hostIndex);
}

View* MainComponent::CreateFileSelector(const std::string& folder)
{
    return new FileSelectorView(this, controller, folder);
}

// Returns the live style: what the caller writes through the reference takes effect without a call
// to SetGraphicsSettings.
Canvas2::Style& MainComponent::GetGraphicsSettings()
{
    return moduleHost.EditStyle();
}

Canvas2::Style& MainComponent::SetGraphicsSettings(const Canvas2::Style& style)
{
    moduleHost.EditStyle() = style;
    return moduleHost.EditStyle();
}
