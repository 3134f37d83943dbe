/*
 * Draws a hosted module's panel by letting the module paint, then merging the sprites and
 * connection records it produced into this view's ModuleAPI.
 */
#include "ui/VelmarPluginView.h"

#include "framework/ModuleAPI.h"
#include "framework/ModuleHostProcessor.h"

VelmarPluginView::VelmarPluginView(ModuleAPI& parent, RenderLoop* renderLoop, std::shared_ptr<VSTHostProcessor> hosted,
                                   int host)
    : PluginView(parent, std::move(hosted), host), loop(renderLoop)
{
}

bool VelmarPluginView::PreDraw(const Sprite& drawnPanel, const Sprite& second, MouseState& mouse, const KeyState& keys)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(processor.get());
    if (host == nullptr || !host->prepared.load())
        return true;
    if (firstPaint)
        host->SetDisplayName();
    PluginView::_Draw(drawnPanel, mouse, keys);

    ModuleAPI* moduleApi = host->GetModuleAPI();
    if (moduleApi != nullptr)
        moduleApi->SetColour(api->GetColour());
    host->Paint(drawnPanel, second, mouse, keys, loop);
    // Cleared only after a paint, so frames skipped as unprepared leave the naming to the first
    // prepared one.
    firstPaint = false;

    // Without a module API the host has still painted, but there is nothing to collect.
    if (moduleApi == nullptr)
        return true;
    for (const Sprite& sprite : moduleApi->GetSprites())
        api->AppendSprite(sprite);
    for (const ConnectionRecord& record : moduleApi->GetConnections())
        api->AddConnectionRecord(record);
    return true;
}
