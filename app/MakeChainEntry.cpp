// Module loading by name: every path that puts a module into the rack ends
// here (the built-in racks, the patch reader, the plug-in state and the
// load-module command).
#include "app/ChainEntryRequest.h"
#include "app/TonvikInterface.h"
#include "core/StateTextNode.h"
#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/LoadData.h"
#include "framework/MotherModuleAPI.h"

#include <atomic>
#include <cstdint>

namespace
{
// Module ids identify module instances for the whole run: the route tree
// names modules by them. The first is 3333; they are never reused.
std::atomic<int64_t> nextModuleId{3333};

int32_t TakeModuleId()
{
    return static_cast<int32_t>(nextModuleId.fetch_add(1));
}

void SetLoadingFlag(OndrelPlayer& player, int host, bool on)
{
    OndrelPlayer::ScopedRackEdit edit(player);
    edit.Host(host).active.exchange(on);
}
} // namespace

juce::String TonvikInterface::MakePatchModule(int host, const juce::String& name, const LoadData& loadData)
{
    const juce::String error = MakeChainEntry(host, name, loadData, false);
    if (error.isNotEmpty())
        Log("Error: the module " + name + " could not be made: " + error);
    return error;
}

juce::String TonvikInterface::MakeChainEntry(int host, const juce::String& name, const LoadData& loadData,
                                             bool clearFirst)
{
    OndrelPlayer* player = GetPlayer();
    if (host < 0 || host >= OndrelPlayer::kSlots || player == nullptr)
        return "No host";
    if (name == "MPE Guitar")
        return {};

    {
        OndrelPlayer::ScopedRackEdit edit(*player);
        edit.Host(host).Reset();
    }
    if (name.isEmpty() || clearFirst)
        player->ResetSlotParameters(host, clearFirst);
    if (name.isEmpty())
        return {};

    const ChainEntryRequest request = ChainEntryRequest::Read(name, *engineOwner);
    if (request.error.isNotEmpty())
        return request.error;
    if (request.raisesLoading)
        SetLoadingFlag(*player, host, true);

    // A form's own state text replaces the caller's state when it parses.
    LoadData data = loadData;
    StateTextNode parsed;
    if (request.stateText.isNotEmpty())
    {
        const std::string text = request.stateText.toStdString();
        StateTextParser parser(text.data(), static_cast<int32_t>(text.size()));
        if (parser.ParseBlock(parsed))
            data.state = &parsed;
    }

    PluginManager& slot = player->GetSlot(host);
    const juce::String error = slot.LoadPlugin(*moduleHost, *engineOwner, request.description, data, host);
    if (error.isNotEmpty())
    {
        SetLoadingFlag(*player, host, false);
        return error;
    }

    const std::shared_ptr<VSTHostProcessor> loaded = slot.GetProcessor();
    // Asked of the processor before the rack lock is taken.
    PanelAppearance panel;
    std::string recordName = request.recordName.toStdString();
    if (loaded != nullptr)
    {
        loaded->GetPanelStyle(panel, host, 4);
        if (recordName.empty())
            recordName = loaded->GetName();
    }
    OndrelPlayer::ScopedRackEdit edit(*player);
    HostEntry& record = edit.Host(host);
    if (loaded == nullptr)
    {
        record.Reset();
        return {};
    }
    record.name = recordName;
    record.threaded.store(request.IsCatalogued());
    record.moduleId.exchange(TakeModuleId());
    record.slotIndex.exchange(host);
    record.panelWidth = panel.width;
    record.panelSecond = panel.second;
    record.colour = panel.colour;
    record.extra = panel.switchMode;
    record.active.exchange(false);
    return {};
}
