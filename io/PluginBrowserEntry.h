#pragma once

#include <cstdint>
#include <string>

// One row of a column of the module browser (PluginSelectorView.h).
struct PluginBrowserEntry
{
    // The text shown (leading "!" not drawn); also the key by which category,
    // group and catalogue rows are recognised.
    std::string caption;
    // Empty; "SCAN" on a resource category's header row; a group name; a
    // catalogue identifier; or an absolute file or folder path.
    std::string payload;
    int32_t maxLines = 1;
    // 1: category, header, group, separator and message rows; 0: entries.
    int32_t font = 1;

    bool operator==(const PluginBrowserEntry& other) const
    {
        return caption == other.caption && payload == other.payload && maxLines == other.maxLines && font == other.font;
    }
};
