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

bool IsInRouteTree(const RouteNode& root, const RouteNode* node)
{
    if (node == nullptr)
        return false;
    if (&root == node)
        return true;
    for (const RouteNode& child : root.children)
        if (IsInRouteTree(child, node))
            return true;
    return false;
}
