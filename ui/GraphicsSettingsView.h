#pragma once

#include "framework/SlotMachineSelector.h"
#include "framework/View.h"

#include <string>

class ByteBuffer;
class RenderLoop;
class Texture;
class TonvikInterface;

// The graphics settings page: one choice of panel depth (FLAT or DEFAULT)
// and APPLY, which writes the style file "Preferences/style.txt" and puts a
// notice in the page's place: the controller reads the style only while it
// starts, so the new look shows after a restart.
//
// Threads: made, drawn and destroyed on the render thread; the file is
// written there.
class GraphicsSettingsView : public View
{
public:
    static constexpr int kFlat = 0;
    static constexpr int kDefault = 1;
    static constexpr const char* kFileName = "style.txt";
    static constexpr const char* kRestartNotice =
        "The graphics settings will be changed after restarting the application.";

    // owner: the render loop that shows the page and the notice.
    GraphicsSettingsView(RenderLoop* owner, TonvikInterface& controller);

    bool _Draw(const Sprite& area, MouseState& mouse, const KeyState& keys) override;

    class DepthSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        DepthSelector();
        // "FLAT" (0), "DEFAULT" (1), any other index "?".
        std::string GetItemName(int i) override;
        void DoAction(int i) override { chosen = i; }
        int SelectedIndex() override { return chosen; }
        int chosen = kDefault;
    };

    // Where the parts sit inside the page's area.
    struct Layout
    {
        Sprite caption;
        Sprite depth;
        Sprite apply;
    };
    static Layout LayoutFor(const Sprite& area);

    // The style file's bytes for the depth choice: the state text with the
    // depth word and the brightness 0.2, then a NUL byte.
    static void WriteStyleText(ByteBuffer& out, int depth);
    // Writes the style file into the "Preferences" folder (made when
    // missing), replacing an older one; false when it was not written.
    static bool WriteStyleFile(int depth);

    DepthSelector& GetDepthSelector() { return depthSelector; }
    Texture* GetApplyButton() const { return applyButton; }
    Texture* GetCaption() const { return caption; }
    Texture* GetDepthTexture() const { return depthTexture; }

private:
    RenderLoop* owner;     // not owned
    ModuleAPI& programApi; // the notice outlives this page: it is made on the program's API
    Texture* backdrop = nullptr;
    Texture* caption = nullptr;
    Texture* depthTexture = nullptr;
    Texture* applyButton = nullptr;
    DepthSelector depthSelector;
};
