/*
 * Passes the class's fixed texts and download address to the base view.
 */
#include "ui/VIZIWarningView.h"

#include "ui/DownloadAddresses.h"

VIZIWarningView::VIZIWarningView(ModuleAPI& parent, RenderLoop* loop, const std::string& message)
    : DownloadPluginWarningView(parent, loop, message, kDescription, kCaption, DownloadAddresses::kVIZI)
{
}
