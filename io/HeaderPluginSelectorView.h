#pragma once

#include "io/PluginSelectorView.h"

// The module browser as the chain strip opens it: column 0 holds REMOVE
// PLUGIN, the category rows (LUA only once discovered scripts can be read,
// STRATUM AMP only with the setting "stratum amp") and the MIDI note modules.
//
// Threads: the render thread, as PluginSelectorView.
class HeaderPluginSelectorView : public PluginSelectorView
{
public:
    HeaderPluginSelectorView(ModuleAPI& moduleApi, RenderLoop& loop, RouteNode& chainNode, int slotIndex);

    // The chain strip's slot-browser maker (ChainModule::SetSlotBrowserMaker).
    static View* Make(ModuleAPI& moduleApi, RenderLoop& loop, RouteNode* chainNode, int position);
};
