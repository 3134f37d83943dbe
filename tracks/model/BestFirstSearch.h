#pragma once

#include "tracks/model/NodePool.h"
#include "tracks/model/SearchNode.h"

#include <algorithm>
#include <atomic>
#include <vector>

// Best-first search in the manner of A* over states of type S: the open list
// is a binary heap on f = g + h (smallest first), expanded nodes move to the
// closed list, and a node is kept only while no node with the same state and
// a g at most its own is known. Every node comes from a pool made with the
// search, so stepping never allocates a node; when the pool runs dry the
// successors it cannot give are dropped and the search goes on.
//
// S supplies, with Context = typename S::Context (what the state operations
// read, handed to the search at construction so two searches on two threads
// never share it):
//   bool IsSameState(const S& other) const;
//   float GoalDistance(const S& goal, const Context&) const;
//   bool IsGoal(const S& goal, const Context&) const;
//   void Successors(BestFirstSearch<S>& search) const;   // calls AddSuccessor
//   float Cost(const S& successor, const Context&) const; // step from this state
// Ties between equal f are decided by the standard heap algorithms, so the
// order in which Successors adds its states matters.
//
// One thread uses a search; only RequestCancel may come from another.
template <typename S>
class BestFirstSearch
{
public:
    using Context = typename S::Context;
    using Node = SearchNode<S>;

    enum Status
    {
        NotStarted = 0,
        Searching = 1,
        Succeeded = 2,
        Failed = 3
    };

    static constexpr int kPoolNodes = 100000;

    explicit BestFirstSearch(const Context& searchContext, int poolNodes = kPoolNodes)
        : context(searchContext), pool(poolNodes)
    {
    }
    // The search keeps a reference to its context: a temporary would not outlive it.
    BestFirstSearch(const Context&&, int = kPoolNodes) = delete;

    BestFirstSearch(const BestFirstSearch&) = delete;
    BestFirstSearch& operator=(const BestFirstSearch&) = delete;

    // Takes the start and goal nodes, opens the start (g 0, h its goal
    // distance) and clears the cancel request and the step count. Fails at
    // once when the pool cannot give the two nodes.
    void SetStartAndGoal(const S& startState, const S& goalState)
    {
        cancelRequested.store(false);
        start = pool.Take();
        goal = pool.Take();
        steps = 0;
        if (start == nullptr || goal == nullptr)
        {
            if (start != nullptr)
                pool.Return(start);
            if (goal != nullptr)
                pool.Return(goal);
            start = goal = nullptr;
            status = Failed;
            return;
        }
        start->state = startState;
        goal->state = goalState;
        status = Searching;
        start->g = 0.0f;
        start->h = start->state.GoalDistance(goal->state, context);
        start->f = start->g + start->h;
        start->parent = nullptr;
        open.push_back(start);
        std::push_heap(open.begin(), open.end(), After);
    }

    // One expansion; returns Searching, Succeeded or Failed. Repeat while it
    // returns Searching. A failed search has returned every node.
    int Step()
    {
        if (status == Succeeded || status == Failed)
            return status;
        if (status != Searching || open.empty() || cancelRequested.load())
        {
            FreeAll();
            status = Failed;
            return status;
        }
        ++steps;
        std::pop_heap(open.begin(), open.end(), After);
        Node* n = open.back();
        open.pop_back();

        if (n->state.IsGoal(goal->state, context))
        {
            goal->parent = n->parent;
            if (!n->state.IsSameState(start->state))
            {
                pool.Return(n);
                for (Node* node = goal; node->parent != nullptr; node = node->parent)
                    node->parent->child = node;
            }
            FreeUnused();
            status = Succeeded;
            return status;
        }

        successors.clear();
        n->state.Successors(*this);
        for (Node* s : successors)
            Consider(n, s);
        closed.push_back(n);
        return status;
    }

    // For S::Successors: takes a node for the state and adds it to this
    // expansion's successors; false (nothing added) when the pool is empty.
    bool AddSuccessor(const S& state)
    {
        Node* node = pool.Take();
        if (node == nullptr)
            return false;
        node->state = state;
        successors.push_back(node);
        return true;
    }

    // Returns the solution path, start to goal, to the pool; the goal node
    // too when the start already was the goal.
    void FreeSolution()
    {
        Node* node = start;
        bool goalReturned = false;
        while (node != nullptr)
        {
            Node* next = node->child;
            goalReturned = goalReturned || node == goal;
            pool.Return(node);
            node = next;
        }
        if (goal != nullptr && !goalReturned)
            pool.Return(goal);
        start = goal = nullptr;
    }

    // Returns every open node, every closed node and the goal node, and
    // empties both lists.
    void FreeAll()
    {
        for (Node* node : open)
            pool.Return(node);
        for (Node* node : closed)
            pool.Return(node);
        open.clear();
        closed.clear();
        if (goal != nullptr)
            pool.Return(goal);
        goal = nullptr;
        start = nullptr;
    }

    // Returns every open and closed node that is not on the solution path
    // (no child), and empties both lists.
    void FreeUnused()
    {
        for (Node* node : open)
            if (node->child == nullptr)
                pool.Return(node);
        for (Node* node : closed)
            if (node->child == nullptr)
                pool.Return(node);
        open.clear();
        closed.clear();
    }

    // Any thread: the next step ends the search as failed.
    void RequestCancel() { cancelRequested.store(true); }

    int GetStatus() const { return status; }
    int GetStepCount() const { return steps; }
    const Context& GetContext() const { return context; }
    // The first node of the solution path (follow child to the goal node,
    // which carries the goal state); null before success and after
    // FreeSolution.
    const Node* GetSolutionStart() const { return status == Succeeded ? start : nullptr; }
    const Node* GetGoalNode() const { return status == Succeeded ? goal : nullptr; }
    const NodePool<Node>& GetPool() const { return pool; }
    size_t GetOpenCount() const { return open.size(); }
    size_t GetClosedCount() const { return closed.size(); }

private:
    // Heap order: a after b when a's f is greater, so the front has the least f.
    static bool After(const Node* a, const Node* b) { return a->f > b->f; }

    static typename std::vector<Node*>::iterator FindSame(std::vector<Node*>& list, const S& state)
    {
        return std::find_if(list.begin(), list.end(),
                            [&state](const Node* node) { return node->state.IsSameState(state); });
    }

    void Consider(Node* n, Node* s)
    {
        const float newG = n->g + n->state.Cost(s->state, context);
        const auto openSame = FindSame(open, s->state);
        if (openSame != open.end() && (*openSame)->g <= newG)
        {
            pool.Return(s);
            return;
        }
        const auto closedSame = FindSame(closed, s->state);
        if (closedSame != closed.end() && (*closedSame)->g <= newG)
        {
            pool.Return(s);
            return;
        }
        s->parent = n;
        s->g = newG;
        s->h = s->state.GoalDistance(goal->state, context);
        s->f = s->g + s->h;
        if (closedSame != closed.end())
        {
            pool.Return(*closedSame);
            closed.erase(closedSame);
        }
        if (openSame != open.end())
        {
            pool.Return(*openSame);
            open.erase(openSame);
            std::make_heap(open.begin(), open.end(), After);
        }
        open.push_back(s);
        std::push_heap(open.begin(), open.end(), After);
    }

    const Context& context;
    NodePool<Node> pool;
    std::vector<Node*> open;
    std::vector<Node*> closed;
    std::vector<Node*> successors;
    Node* start = nullptr;
    Node* goal = nullptr;
    int status = NotStarted;
    int steps = 0;
    std::atomic<bool> cancelRequested{false};
};
