#pragma once

#include "framework/WarningView.h"

#include <string>

class RenderLoop;
class Texture;

// The rack's offer to download a free outside plug-in that a patch asks for:
// the message, a description of the plug-in and a download button. A click on
// the button opens the address in the system's web browser (through the
// module API, which opens only http and https addresses) and closes the page;
// a click anywhere else closes it without opening anything.
//
// Threads: the render thread, as View.
class DownloadPluginWarningView : public WarningView
{
public:
    DownloadPluginWarningView(ModuleAPI& parent, RenderLoop* loop, const std::string& message,
                              const std::string& description, const std::string& caption, const std::string& address);
    ~DownloadPluginWarningView() override = default;

    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;

    static Sprite BoxFor(const Sprite& layout);
    static Sprite DownloadButtonRect(const Sprite& box);

    const std::string& GetAddress() const { return address; }
    Texture* GetDownloadButton() const { return okTexture; }
    Texture* GetMessageTexture() const { return line1Texture; }
    Texture* GetDescriptionTexture() const { return line2Texture; }

private:
    std::string address;
};
