#pragma once

#include <cassert>
#include <cstddef>
#include <memory>

// A fixed set of search nodes allocated and zeroed in one block when the pool
// is made, so that taking and returning a node during a search is a list
// operation and never allocates. Free nodes form a list that starts in
// address order (the first slot is taken first); nodes in use form a second
// list, so a node can be returned in any order. Returned nodes are taken
// again first. Node needs the two link members poolNext and poolPrevious.
// One thread at a time; no lock.
template <typename Node>
class NodePool
{
public:
    explicit NodePool(int capacity) : nodeCount(capacity > 0 ? capacity : 0), nodes(new Node[Count()]())
    {
        for (size_t i = 0; i + 1 < Count(); ++i)
            nodes[i].poolNext = &nodes[i + 1];
        freeList = nodeCount > 0 ? &nodes[0] : nullptr;
    }

    // The first free node, cleared of its links and costs (its state is left
    // for the taker to write); null when every node is in use.
    Node* Take()
    {
        Node* node = freeList;
        if (node == nullptr)
            return nullptr;
        freeList = node->poolNext;
        node->poolPrevious = nullptr;
        node->poolNext = usedList;
        if (usedList != nullptr)
            usedList->poolPrevious = node;
        usedList = node;
        ++usedCount;
        node->parent = nullptr;
        node->child = nullptr;
        node->g = 0.0f;
        node->h = 0.0f;
        node->f = 0.0f;
        return node;
    }

    // Gives back a node this pool handed out and that is still in use.
    void Return(Node* node)
    {
        assert(node != nullptr && usedCount > 0 && node >= nodes.get() && node < nodes.get() + Count());
        if (node->poolPrevious != nullptr)
            node->poolPrevious->poolNext = node->poolNext;
        else
            usedList = node->poolNext;
        if (node->poolNext != nullptr)
            node->poolNext->poolPrevious = node->poolPrevious;
        node->poolPrevious = nullptr;
        node->poolNext = freeList;
        freeList = node;
        --usedCount;
    }

    int GetUsedCount() const { return usedCount; }
    int GetCapacity() const { return nodeCount; }
    // Bytes of the node block.
    size_t GetBytes() const { return Count() * sizeof(Node); }

private:
    size_t Count() const { return static_cast<size_t>(nodeCount); }

    int nodeCount;
    std::unique_ptr<Node[]> nodes;
    Node* freeList = nullptr;
    Node* usedList = nullptr;
    int usedCount = 0;

    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
};
