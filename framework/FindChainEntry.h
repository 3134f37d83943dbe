#pragma once

#include <cstdint>

struct RouteNode;

// The node of the route tree whose children include a child carrying the
// module id: depth first, each child's id is compared before its own subtree
// is searched, and the first match wins. The node passed in is never compared
// itself. Null when no child anywhere carries the id (or node is null).
//
// Chains carry the id 0, so looking up 0 finds the first node that holds a
// chain; callers that look up a module pass its non-zero id.
RouteNode* FindChainEntry(RouteNode* node, int id);

// The node of root's subtree (root included) whose RouteNode::nodeId is
// nodeId; null for 0 or when no node has it (the tree the id was taken from
// has been replaced). Callers hold the tree's lock (the rack lock for the
// player's tree) for as long as they use the node.
RouteNode* FindRouteNode(RouteNode& root, uint64_t nodeId);
