#pragma once

#include <string>

// One line of a plug-in list as the module API hands it out: display name
// first, then identifier, manufacturer and category.
struct PluginListEntry
{
    PluginListEntry(std::string displayNameText, std::string identifierText, std::string manufacturerText,
                    std::string categoryText)
        : displayName(std::move(displayNameText)), identifier(std::move(identifierText)),
          manufacturer(std::move(manufacturerText)), category(std::move(categoryText))
    {
    }

    std::string displayName;
    std::string identifier;
    std::string manufacturer;
    std::string category;
};
