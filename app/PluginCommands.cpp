/*
 * Loads a module into a rack slot and ties it to a route node, or moves a module within the
 * routing. A load has two stages: Invoke resolves the target and picks a slot, then StartWork
 * hands over to Work, which builds the module and stores its id in the node. The stages share
 * nodeId and slot, so both must be settled before StartWork. This code holds no rack lock during
 * the build, so the node is found again by id afterwards. A move completes within Invoke.
 */
#include "app/PluginCommands.h"

#include "engine/OndrelPlayer.h"
#include "framework/FindChainEntry.h"
#include "framework/LoadData.h"

TonvikInterface::LoadPluginCommand::LoadPluginCommand(uint64_t routeNodeId, juce::String text, int hostIndex)
    : ThreadCommand("loadpluginthread"), nodeId(routeNodeId), placeByChain(false), description(std::move(text)),
      host(hostIndex)
{
}

TonvikInterface::LoadPluginCommand::LoadPluginCommand(ChainPlace chainPlace, juce::String text)
    : ThreadCommand("loadpluginthread"), nodeId(0), placeByChain(true), place(chainPlace), description(std::move(text)),
      host(0)
{
}

TonvikInterface::LoadPluginCommand::~LoadPluginCommand()
{
    // Work uses this class's members, so the wait belongs here: by the time a base destructor runs
    // they are already gone.
    WaitForWork();
}

uint64_t TonvikInterface::LoadPluginCommand::GrowPlace(OndrelPlayer& player, ChainPlace chainPlace)
{
    if (chainPlace.chainHost <= 0 || chainPlace.chainHost >= OndrelPlayer::kSlots)
        return 0;
    OndrelPlayer::ScopedRackEdit edit(player);
    const int32_t held = edit.Host(chainPlace.chainHost).moduleId.load();
    // An empty host has id 0, which nodes without a module also carry, so it must not be searched
    // for.
    RouteNode* chain = held != 0 ? FindChainEntry(&edit.Routes(), held) : nullptr;
    return chain != nullptr ? chain->EnsureChild(chainPlace.position).nodeId : 0;
}

juce::String TonvikInterface::LoadPluginCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    OndrelPlayer* player = controller->GetPlayer();
    if (player == nullptr)
    {
        // Each early exit calls FinishWithoutWork; only the path that found a slot reaches
        // StartWork.
        FinishWithoutWork();
        return "No space for modules";
    }
    if (placeByChain)
        nodeId = GrowPlace(*player, place);
    int32_t moduleId = 0;
    {
        const juce::ScopedLock hold(player->GetRackLock());
        // The placeByChain test catches a GrowPlace result of 0, which would otherwise pass for a
        // request by host.
        if (placeByChain || nodeId != 0)
        {
            const RouteNode* node = FindRouteNode(player->GetRoutes(), nodeId);
            if (node == nullptr)
            {
                nodeId = 0;
                FinishWithoutWork();
                return kRackChanged;
            }
            moduleId = node->moduleId;
        }
        else if (host > 0 && host < OndrelPlayer::kSlots)
            moduleId = player->GetHost(host).moduleId.load();
    }
    // Slot 0 means none chosen, so both loops stop at their first match. If 6 and 7 are taken and
    // 8 is empty, a new module gets 8.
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
    // The node may have gone since Invoke (a patch load): it is written only
    // while the rack lock finds it in the tree.
    if (nodeId != 0)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        if (RouteNode* node = FindRouteNode(edit.Routes(), nodeId))
            node->moduleId = 0;
    }
    const juce::String message = controller->MakeChainEntry(slot, description, LoadData(), true);
    if (nodeId != 0)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        const int32_t made = edit.Host(slot).moduleId.load();
        if (RouteNode* node = FindRouteNode(edit.Routes(), nodeId))
            node->moduleId = made;
        else if (made != 0)
            controller->Log("Error: the rack changed while slot " + juce::String(slot) +
                            " was loading: the module stays in its slot without its place in the routing");
    }
    return message;
}

juce::String TonvikInterface::MovePluginCommand::Invoke()
{
    // The windows are closed even when the move is then refused.
    controller->CloseAllPluginWindows();
    if (OndrelPlayer* player = controller->GetPlayer())
        if (!player->RemoveRoute(moduleId, target))
            return kRackChanged;
    return {};
}
