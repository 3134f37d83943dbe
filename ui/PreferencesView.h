#pragma once

#include "framework/View.h"

class RenderLoop;
class Texture;
class TonvikInterface;

// The settings menu: six large buttons over a dark backdrop, lit from the
// pointer. A row click opens its page in the menu's place (the render loop
// replaces the menu with it at the end of the frame, so closing that page
// returns to the rack), or shows the patches folder in the desktop's file
// browser. A click outside the menu closes it; a click between two rows does
// nothing.
//
// Threads: made, drawn and destroyed on the render thread.
class PreferencesView : public View
{
public:
    enum Row
    {
        kSelectTracker,
        kAudioSettings, // "AUDIO DEVICES" in the standalone program, else "GENERAL SETTINGS"
        kPlugins,
        kGraphicsSettings,
        kDataFolder,
        kConsole,
        kRows
    };
    static constexpr int kConsoleRows = 40;

    // parent: the API the menu's own API is made from; owner: the render
    // loop that shows the menu and the pages it opens.
    PreferencesView(ModuleAPI& parent, RenderLoop* owner, TonvikInterface& controller);

    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;

    // The central half of the area, and row i inside it (a 2 % gap around
    // each row).
    static Sprite MenuRect(const Sprite& area);
    static Sprite RowRect(const Sprite& area, int row);
    // The caption of the row for the host kind of the program.
    static const char* Caption(int row, bool standalone);

    Texture* GetButton(int row) const { return buttons[row]; }
    Texture* GetBackdrop() const { return backdrop; }

private:
    // Opens the row's page in the menu's place, or reveals the folder.
    void Perform(int row);

    RenderLoop* owner; // not owned
    TonvikInterface& controller;
    Texture* backdrop = nullptr;
    Texture* buttons[kRows] = {};
};
