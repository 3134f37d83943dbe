#pragma once

#include "core/StateTextNode.h"

#include <vector>

// The node-tree editor's model: a parsed state-text tree laid out in a grid
// of character cells, and the two edits the editor makes to it. Render
// thread (the "Code" module's paint pass), like everything that reads the
// tree.

// Where one node sits, in character cells.
struct NodePlacement
{
    StateTextNode* node = nullptr;
    int column = 0;
    int row = 0;
    int width = 1;
    int height = 1;
};

// One placement per node of a tree, in the order the layout reaches them
// (a node before its children).
using NodePlacements = std::vector<NodePlacement>;

// Places node and everything below it; column and row are counters shared
// through the whole walk. Each entry takes a row; a pair (a node whose only
// child has no children) shows its value on its own row, after the name and
// " : "; the children of a block start one row down and one column in, a row
// apart. Rows are not given back: the entry after a block starts below its
// last row.
void LayoutNodeTree(StateTextNode& node, NodePlacements& placements, int& column, int& row);
// Clears placements and lays out the tree from column 0, row 0 (nothing for
// a null root).
void RelayoutNodeTree(StateTextNode* root, NodePlacements& placements);
// The placement of node, or null.
const NodePlacement* FindPlacement(const NodePlacements& placements, const StateTextNode* node);

// The node whose children hold node, searched depth first in child order;
// null for the root or a node outside the tree.
StateTextNode* FindParentNode(StateTextNode& root, const StateTextNode* node);
// Puts a new entry "_" with the value "_" (a '#' child) right after node in
// its parent's children; returns it, or null when node has no parent.
StateTextNode* InsertPairAfter(StateTextNode& root, const StateTextNode* node);
// Removes node from its parent's children (the others keep their order) and
// deletes it; false when node has no parent.
bool RemoveNode(StateTextNode& root, const StateTextNode* node);
