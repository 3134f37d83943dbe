/*
 * Builds the first column of a plug-in browser once, in the constructor: fixed captions, two
 * conditional ones, then the catalogue rows for rootListCategory. Make is the way in for a chain
 * node that may be null, and then yields no view.
 */
#include "io/HeaderPluginSelectorView.h"

#include "framework/ModuleAPI.h"

HeaderPluginSelectorView::HeaderPluginSelectorView(ModuleAPI& moduleApi, RenderLoop& loop, RouteNode& chain, int slot)
    : PluginSelectorView(moduleApi, loop, chain, slot)
{
    std::vector<PluginBrowserEntry>& column = rows[0];
    const auto category = [&column](const char* caption) { column.push_back({caption, "", 1, 1}); };
    category("REMOVE PLUGIN");
    category("");
    category("NOTEWRIGHTS");
    // IsRunning() is tested first, so the script list is not read while it is true.
    if (!IsRunning() && !DiscoveredResources::Get(DiscoveredResources::kLuaScripts).isEmpty())
        category("LUA");
    category("INSTRUMENTS");
    category("SAMPLER");
    category("TOOLS");
    if (!moduleApi.GetSetting("stratum amp").empty())
        category("STRATUM AMP");
    for (const char* caption : {"EFFECTS", "CABINET IR", "REVERBS", "BACKING TRACKS", "TUNINGS", ""})
        category(caption);
    for (const PluginBrowserEntry& entry : CatalogueRows(rootListCategory))
        column.push_back(entry);
    category("");
}

View* HeaderPluginSelectorView::Make(ModuleAPI& moduleApi, RenderLoop& loop, RouteNode* chainNode, int position)
{
    if (chainNode == nullptr)
        return nullptr;
    // The new view passes to the caller, who has to own it.
    return new HeaderPluginSelectorView(moduleApi, loop, *chainNode, position);
}
