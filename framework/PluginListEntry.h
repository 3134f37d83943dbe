#pragma once

#include <string>
#include <utility>

// One entry of a plug-in list as the module API hands it out: display name
// first, then identifier (the description's file-or-identifier text),
// manufacturer and category.
struct PluginListEntry
{
    std::string displayName;
    std::string identifier;
    std::string manufacturer;
    std::string category;
};
