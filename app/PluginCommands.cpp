#include "app/PluginCommands.h"

#include "engine/OndrelPlayer.h"
#include "framework/LoadData.h"

TonvikInterface::LoadPluginCommand::LoadPluginCommand(RouteNode* routeNode, juce::String text, int hostIndex)
    : ThreadCommand("loadpluginthread"), node(routeNode), description(std::move(text)), host(hostIndex)
{
}

TonvikInterface::LoadPluginCommand::~LoadPluginCommand()
{
    WaitForWork();
}

juce::String TonvikInterface::LoadPluginCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    OndrelPlayer* player = controller->GetPlayer();
    if (player == nullptr)
    {
        FinishWithoutWork();
        return "No space for modules";
    }
    int32_t moduleId = 0;
    {
        const juce::ScopedLock hold(player->GetRackLock());
        if (node != nullptr)
            moduleId = node->moduleId;
        else if (host > 0 && host < OndrelPlayer::kSlots)
            moduleId = player->GetHost(host).moduleId.load();
    }
    slot = 0;
    if (moduleId != 0)
        for (int i = 0; i < OndrelPlayer::kLookupHosts && slot == 0; ++i)
            if (player->GetHost(i).moduleId.load() == moduleId)
                slot = i;
    for (int i = kFirstFreeSlot; i <= kLastFreeSlot && slot == 0; ++i)
        if (player->GetHost(i).moduleId.load() == 0)
            slot = i;
    if (slot == 0)
    {
        FinishWithoutWork();
        return "No space for modules";
    }
    StartWork();
    return {};
}

juce::String TonvikInterface::LoadPluginCommand::Work()
{
    OndrelPlayer* player = controller->GetPlayer();
    if (node != nullptr)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        node->moduleId = 0;
    }
    const juce::String message = controller->MakeChainEntry(slot, description, LoadData(), true);
    if (node != nullptr)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        node->moduleId = edit.Host(slot).moduleId.load();
    }
    return message;
}

juce::String TonvikInterface::MovePluginCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    if (OndrelPlayer* player = controller->GetPlayer())
        player->RemoveRoute(moduleId, target);
    return {};
}
