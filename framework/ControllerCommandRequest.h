#pragma once

#include "framework/CommandKind.h"

#include <cstdint>
#include <string>

// A command the host services ask the application controller to queue: the
// controller turns it into its command object of that kind and pushes it on
// its command queue, where its timer runs it.
struct ControllerCommandRequest
{
    CommandKind kind = kCommandShowPluginWindow;
    int32_t host = 0;   // show window, load plug-in, browse and load resource
    std::string text;   // patch path, plug-in description or resource text
    int32_t number = 0; // move plug-in: the module id
    // Load or move plug-in: the RouteNode::nodeId of a node of the route tree
    // (0: none). The command looks it up in the live tree as it runs.
    uint64_t route = 0;
};
