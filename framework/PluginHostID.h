#pragma once

#include <cstdint>

// A host index as modules pass it through the module API. 1 to 99 name the
// rack slots of the player; 0 means the calling module's own host, which the
// per-module API replaces by its own index before it acts.
struct PluginHostID
{
    int32_t host = 0;

    PluginHostID() = default;
    explicit PluginHostID(int32_t index) : host(index) {}
};
