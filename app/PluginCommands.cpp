#include "app/PluginCommands.h"

#include "engine/OndrelPlayer.h"
#include "framework/FindChainEntry.h"
#include "framework/LoadData.h"

TonvikInterface::LoadPluginCommand::LoadPluginCommand(RouteNode* routeNode, juce::String text, int hostIndex)
    : ThreadCommand("loadpluginthread"), node(routeNode), placeByChain(false), description(std::move(text)),
      host(hostIndex)
{
}

TonvikInterface::LoadPluginCommand::LoadPluginCommand(ChainPlace chainPlace, juce::String text)
    : ThreadCommand("loadpluginthread"), node(nullptr), placeByChain(true), place(chainPlace),
      description(std::move(text)), host(0)
{
}

TonvikInterface::LoadPluginCommand::~LoadPluginCommand()
{
    WaitForWork();
}

RouteNode* TonvikInterface::LoadPluginCommand::GrowPlace(OndrelPlayer& player, ChainPlace chainPlace)
{
    if (chainPlace.chainHost <= 0 || chainPlace.chainHost >= OndrelPlayer::kSlots)
        return nullptr;
    OndrelPlayer::ScopedRackEdit edit(player);
    const int32_t held = edit.Host(chainPlace.chainHost).moduleId.load();
    RouteNode* chain = held != 0 ? FindChainEntry(&edit.Routes(), held) : nullptr;
    return chain != nullptr ? &chain->EnsureChild(chainPlace.position) : nullptr;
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
    if (placeByChain)
        node = GrowPlace(*player, place);
    int32_t moduleId = 0;
    {
        const juce::ScopedLock hold(player->GetRackLock());
        if (placeByChain || node != nullptr)
        {
            if (!IsInRouteTree(player->GetRoutes(), node))
            {
                node = nullptr;
                FinishWithoutWork();
                return kRackChanged;
            }
            moduleId = node->moduleId;
        }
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
    // The node may have gone since Invoke (a chain grown from the modules
    // view): it is written only while the rack lock shows it in the tree.
    if (node != nullptr)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        if (IsInRouteTree(edit.Routes(), node))
            node->moduleId = 0;
    }
    const juce::String message = controller->MakeChainEntry(slot, description, LoadData(), true);
    if (node != nullptr)
    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        const int32_t made = edit.Host(slot).moduleId.load();
        if (IsInRouteTree(edit.Routes(), node))
            node->moduleId = made;
        else if (made != 0)
            controller->Log("Error: the rack changed while slot " + juce::String(slot) +
                            " was loading: the module stays in its slot without its place in the routing");
    }
    return message;
}

juce::String TonvikInterface::MovePluginCommand::Invoke()
{
    controller->CloseAllPluginWindows();
    if (OndrelPlayer* player = controller->GetPlayer())
        if (!player->RemoveRoute(moduleId, target))
            return kRackChanged;
    return {};
}
