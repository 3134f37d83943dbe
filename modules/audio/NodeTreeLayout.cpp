/*
 * Turns a state-text tree into grid positions and edits that tree. The layout is one recursive
 * walk whose column and row counters are passed by reference, so each subtree leaves row on its
 * last line and restores column. Both edits find the parent from the root, change its children and
 * bring childCount back in step. Placements hold raw node pointers, so an edit has to be followed
 * by RelayoutNodeTree before the list is used again.
 */
#include "modules/audio/NodeTreeLayout.h"

#include <memory>
#include <utility>

namespace
{
bool IsValuePair(const StateTextNode& node)
{
    return node.childCount == 1 && node.Child(0)->childCount == 0;
}

int IndexInParent(const StateTextNode& parent, const StateTextNode* node)
{
    for (int32_t i = 0; i < parent.childCount; ++i)
        if (parent.Child(i) == node)
            return i;
    // Not reached from the two edits, since FindParentNode hands them a parent that does hold the
    // node.
    return -1;
}
} // namespace

void LayoutNodeTree(StateTextNode& node, NodePlacements& placements, int& column, int& row)
{
    // Kept as an index because the recursive calls push more placements and may move the vector's
    // storage.
    const size_t index = placements.size();
    placements.push_back(NodePlacement{&node, column, row, 1, 1});
    const int firstColumn = column;
    const int firstRow = row;
    if (IsValuePair(node))
    {
        // The 3 is the length of " : ". A pair "gain" at column 1 puts its value at column 1 + 4 +
        // 3 = 8.
        const int shift = static_cast<int>(node.name.size()) + 3;
        column += shift;
        LayoutNodeTree(*node.Child(0), placements, column, row);
        column -= shift;
    }
    else if (node.childCount > 0)
    {
        column += 1;
        row += 1;
        for (int32_t i = 0; i < node.childCount; ++i)
        {
            // The first child uses the row already stepped to above; a block at row 0 with three
            // pairs fills rows 1 to 3 and gets height 4.
            if (i > 0)
                row += 1;
            LayoutNodeTree(*node.Child(i), placements, column, row);
        }
        column -= 1;
    }
    placements[index].width = column - firstColumn + 1;
    placements[index].height = row - firstRow + 1;
}

void RelayoutNodeTree(StateTextNode* root, NodePlacements& placements)
{
    placements.clear();
    if (root == nullptr)
        return;
    int column = 0, row = 0;
    LayoutNodeTree(*root, placements, column, row);
}

const NodePlacement* FindPlacement(const NodePlacements& placements, const StateTextNode* node)
{
    for (const NodePlacement& p : placements)
        if (p.node == node)
            return &p;
    return nullptr;
}

StateTextNode* FindParentNode(StateTextNode& root, const StateTextNode* node)
{
    for (int32_t i = 0; i < root.childCount; ++i)
    {
        StateTextNode* child = root.Child(i);
        if (child == node)
            return &root;
        if (StateTextNode* found = FindParentNode(*child, node))
            return found;
    }
    return nullptr;
}

StateTextNode* InsertPairAfter(StateTextNode& root, const StateTextNode* node)
{
    StateTextNode* parent = FindParentNode(root, node);
    if (parent == nullptr)
        return nullptr;
    auto entry = std::make_unique<StateTextNode>('s', "_");
    entry->AddChild(std::make_unique<StateTextNode>('#', "_"));
    // Taken before the move below empties entry; the tree owns the node from then on.
    StateTextNode* made = entry.get();
    const auto at = parent->children.begin() + IndexInParent(*parent, node) + 1;
    parent->children.insert(at, std::move(entry));
    // The walks here loop up to childCount, not the vector's size, so the two must agree after
    // each edit.
    parent->childCount = static_cast<int32_t>(parent->children.size());
    return made;
}

bool RemoveNode(StateTextNode& root, const StateTextNode* node)
{
    StateTextNode* parent = FindParentNode(root, node);
    if (parent == nullptr)
        return false;
    parent->children.erase(parent->children.begin() + IndexInParent(*parent, node));
    parent->childCount = static_cast<int32_t>(parent->children.size());
    return true;
}
