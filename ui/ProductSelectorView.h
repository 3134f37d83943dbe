#pragma once

#include "framework/View.h"

#include <cstdint>

class RenderLoop;
class Texture;
class TonvikInterface;

// The instrument choice: one button per tracker module (guitar, hex guitar,
// bass, cello and violin, and the network tracker while the setting
// "networking" has a value). Hovering a button shows the tracker's title; a
// click loads the tracker into the first entry of the rack's chain (made when
// the chain is empty) and closes the page. Escape is the only other way out.
//
// Threads: made, drawn and destroyed on the render thread. The chain entry is
// made under the player's rack lock and published; the load itself is a
// command the controller runs on its own timer and thread.
class ProductSelectorView : public View
{
public:
    static constexpr int kTrackers = 5;
    static constexpr const char* kIntroduction =
        "This app can load TONVIK, DUNMOR, ARVANE/SORRIN or TONVIK HEX trackers. These will listen to your "
        "playing, recognize notes, chords and expressions, in real time, from either a standard jack or a "
        "hex-pickup system.";
    static constexpr const char* kQuestion = "Which instrument do you play?";

    struct Tracker
    {
        uint32_t colour;    // 0xAARRGGBB
        int32_t icon;       // Texture::DrawIcon kind
        float iconBox[4];   // x, y, w, h
        const char* title;  // shown while hovered
        int32_t titleLines; // at most
        const char* module; // the module name loaded
        int32_t kind;       // an InstrumentKind
    };
    static const Tracker& TrackerAt(int column);

    // parent: the API this page's own API is made from (the menu's, which
    // makes it on the program's API); owner: the render loop.
    ProductSelectorView(ModuleAPI& parent, RenderLoop* owner, TonvikInterface& controller);

    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;

    // Where the parts sit inside the page's area.
    struct Layout
    {
        Sprite introduction;
        Sprite question;
        Sprite buttons[kTrackers];
        Sprite title;
    };
    static Layout LayoutFor(const Sprite& area);

    // Four buttons, or five while "networking" has a value.
    int VisibleTrackers();
    // The kind whose title the title texture holds (0: none yet), and how
    // often the title was drawn.
    int32_t GetShownKind() const { return shownKind; }
    int GetTitleDraws() const { return titleDraws; }
    Texture* GetButton(int column) const { return buttons[column]; }
    Texture* GetTitle() const { return title; }
    Texture* GetBackdrop() const { return backdrop; }

private:
    void ShowTitle(const Tracker& tracker);
    // Makes the chain's first entry when there is none and queues the load.
    void Load(const Tracker& tracker);

    RenderLoop* owner; // not owned
    TonvikInterface& controller;
    Texture* backdrop = nullptr;
    Texture* introduction = nullptr;
    Texture* question = nullptr;
    Texture* title = nullptr;
    Texture* buttons[kTrackers] = {};
    int32_t shownKind = 0;
    int titleDraws = 0;
};
