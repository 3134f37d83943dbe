#include "framework/FindChainEntry.h"

#include "engine/OndrelPlayer.h"

RouteNode* FindChainEntry(RouteNode* node, int id)
{
    if (node == nullptr)
        return nullptr;
    for (RouteNode& child : node->children)
    {
        if (child.moduleId == id)
            return node;
        if (RouteNode* found = FindChainEntry(&child, id))
            return found;
    }
    return nullptr;
}
