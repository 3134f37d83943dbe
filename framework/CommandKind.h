#pragma once

#include <cstdint>

// The controller commands a module can ask for through the module API.
enum CommandKind : int32_t
{
    kCommandShowPluginWindow = 0, // host index
    kCommandCloseAllPluginWindows = 1,
    kCommandClearPatch = 2,
    kCommandLoadPatch = 3, // text: patch path, empty asks with a file chooser
    kCommandSavePatch = 4,
    kCommandSharePatch = 5,
    kCommandLoadPlugin = 6,     // only through ModuleAPI::LoadPlugin
    kCommandMovePlugin = 7,     // only through ModuleAPI::MovePlugin
    kCommandBrowseResource = 8, // host index and text
    kCommandLoadResource = 9    // host index and text
};
