#pragma once

#include "core/Canvas2.h"

#include <map>
#include <memory>
#include <string>

class FileTree;
struct StateTextNode;

// The small settings files of the "Preferences" folder that the controller
// reads once at start-up: "directories.txt" (folder choices), "style.txt"
// (panel style) and "network.txt" (display link). Each is state text whose
// outer entry carries a type word ("directories : Directories { ... }").
class SettingsFiles
{
public:
    // The outer entry of the named file of the "Preferences" folder tree;
    // null when the file is missing, unreadable or holds no entry.
    static std::unique_ptr<StateTextNode> Read(FileTree& preferences, const std::string& fileName);

    // "Directories": every entry becomes a setting, its value the entry's
    // single value without enclosing quotes ("" without exactly one value).
    // False when the outer entry is of another type.
    static bool ApplyDirectories(const StateTextNode& root, std::map<std::string, std::string>& settings);

    // "Style": "depth" chooses a preset ("default" or "flat", scale 1.0),
    // "scale" sets the scale (below 0.5 or not a number: 1.0); entries in
    // file order, others ignored. False when the outer entry is of another
    // type.
    static bool ApplyStyle(const StateTextNode& root, Canvas2::Style& style);
    // The two depth presets of the style file; both reset the scale to 1.0.
    static Canvas2::Style DefaultDepth();
    static Canvas2::Style FlatDepth();

    // "Services" ("services.txt"): its entry "address" is the base address of
    // the maker's web service, stored as the setting "serveraddress". An
    // address without a scheme is taken as https; one of another scheme than
    // http or https, or an empty one, leaves the service off (""). False when
    // the outer entry is of another type.
    static bool ApplyServices(const StateTextNode& root, std::map<std::string, std::string>& settings);

    // "Server" with an entry "name": the display is drawn through the UDP
    // link, unless the product is a remote (its name ends in " Remote").
    static bool UsesUdpDisplay(const StateTextNode& root, const std::string& productName);
};
