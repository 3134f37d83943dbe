/*
 * Draws a column of captioned buttons over a backdrop and turns a click into a new page or a
 * folder window. The constructor makes the textures once, while _Draw works out the rectangles
 * anew each frame and uses the same ones for drawing and for hit tests. Perform builds the chosen
 * page and hands it to the render loop. The result of _Draw is false only for a click outside the
 * menu.
 */
#include "ui/PreferencesView.h"

#include "app/TonvikInterface.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/DesktopOpener.h"
#include "framework/HostInfo.h"
#include "framework/ModuleAPI.h"
#include "framework/PointerLight.h"
#include "framework/RenderLoop.h"
#include "ui/AudioDevicesView.h"
#include "ui/ConsoleView.h"
#include "ui/DirectoriesView.h"
#include "ui/GraphicsSettingsView.h"
#include "ui/ProductSelectorView.h"

PreferencesView::PreferencesView(ModuleAPI& parent, RenderLoop* renderLoop, TonvikInterface& owningController)
    : View(parent, 1), owner(renderLoop), controller(owningController)
{
    backdrop = api->CreateTexture(kTextureDrawn);
    if (backdrop != nullptr)
        backdrop->GetLayer(0)->ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(0xD0000000));
    // The host kind is read once here, so the captions stay fixed for the life of the menu.
    const bool standalone = api->GetHostInfo().hostKind == kHostStandalone;
    for (int row = 0; row < kRows; ++row)
        buttons[row] = api->CreateButton(Caption(row, standalone));
}

const char* PreferencesView::Caption(int row, bool standalone)
{
    switch (row)
    {
        case kSelectTracker: return "SELECT TRACKER";
        case kAudioSettings: return standalone ? "AUDIO DEVICES" : "GENERAL SETTINGS";
        case kPlugins: return "PLUGINS";
        case kGraphicsSettings: return "GRAPHICS SETTINGS";
        case kDataFolder: return "DATA FOLDER";
        case kConsole: return "LOG / TROUBLESHOOT";
        default: return "";
    }
}

Sprite PreferencesView::MenuRect(const Sprite& area)
{
    return area.Scaled(0.5f);
}

Sprite PreferencesView::RowRect(const Sprite& area, int row)
{
    // The gap belongs to the menu but to no row, so a click there neither opens a page nor closes
    // the menu.
    return MenuRect(area).Row(row, static_cast<float>(kRows)).Scaled(0.98f);
}

bool PreferencesView::_Draw(const Sprite& area, MouseState& mouse, const KeyState&)
{
    AddPointerLight(*api, mouse);
    // This colour serves the backdrop and all the buttons, as nothing later in the frame sets
    // another.
    SetColour(Color(0xFF508820));
    api->DrawSprite(area, backdrop, 0.0f, 0.0f);

    // While the mouse is muted, a click neither opens a row nor closes the menu.
    const bool click = mouse.mute == 0 && mouse.clicked > 0;
    for (int row = 0; row < kRows; ++row)
    {
        const Sprite rect = RowRect(area, row);
        const bool over = mouse.Over(rect);
        api->DrawSprite(rect, buttons[row], 0.0f, over ? 1.0f : 0.0f);
        if (over && click)
            Perform(row);
    }
    return !(click && !mouse.Over(MenuRect(area)));
}

void PreferencesView::Perform(int row)
{
    // Handled before the owner check because revealing the folder needs no render loop.
    if (row == kDataFolder)
    {
        // Made when missing; nothing is shown when it cannot be made.
        RevealInFileBrowser(GetUserDataFolder("Patches").getFullPathName().toStdString());
        return;
    }
    // The pages below are built from the owner, and DirectoriesView takes it by reference, so it
    // must not be null from here on.
    if (owner == nullptr)
        return;
    View* page = nullptr;
    switch (row)
    {
        case kSelectTracker: page = new ProductSelectorView(*api, owner, controller); break;
        case kAudioSettings: page = new AudioDevicesView(owner, controller); break;
        case kPlugins: page = new DirectoriesView(*owner, controller); break;
        case kGraphicsSettings: page = new GraphicsSettingsView(owner, controller); break;
        case kConsole: page = new ConsoleView(*api, kConsoleRows); break;
        default: break;
    }
    // The raw pointer is handed over; nothing here keeps or deletes the page.
    if (page != nullptr)
        owner->OpenView(page);
}
