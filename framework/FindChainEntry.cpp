/*
 * Two depth-first searches of the route tree: one yields the parent of the first child with a
 * module id, the other the node itself by node id.
 */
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

RouteNode* FindRouteNode(RouteNode& root, uint64_t nodeId)
{
    // Turned away before the search, so a node carrying 0 is not returned.
    if (nodeId == 0)
        return nullptr;
    if (root.nodeId == nodeId)
        return &root;
    for (RouteNode& child : root.children)
        if (RouteNode* found = FindRouteNode(child, nodeId))
            return found;
    return nullptr;
}
