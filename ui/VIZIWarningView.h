#pragma once

#include "ui/DownloadPluginWarningView.h"

// The download offer for the VIZI guitar effects: a download page with a
// fixed description, caption and address.
//
// Threads: the render thread, as View.
class VIZIWarningView : public DownloadPluginWarningView
{
public:
    static constexpr const char* kDescription =
        "VIZI is a free open-source package of guitar effects made by Vizi Audio.";
    static constexpr const char* kCaption = "DOWNLOAD VIZI";

    VIZIWarningView(ModuleAPI& parent, RenderLoop* loop, const std::string& message);
    ~VIZIWarningView() override = default;
};
