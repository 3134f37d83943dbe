#include "tracks/model/BestFirstSearch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A small directed graph: vertex i has its edges (in the order they are
// offered as successors) and a fixed estimate of the distance to the goal.
struct ToyEdge
{
    int to;
    float cost;
};

struct ToyGraph
{
    std::vector<std::vector<ToyEdge>> edges;
    std::vector<float> estimate;
};

// A search state names a vertex; tag is carried along but never compared.
struct ToyState
{
    using Context = ToyGraph;

    int vertex = 0;
    int tag = 0;

    bool IsSameState(const ToyState& other) const { return vertex == other.vertex; }
    float GoalDistance(const ToyState&, const ToyGraph& graph) const
    {
        return graph.estimate[static_cast<size_t>(vertex)];
    }
    bool IsGoal(const ToyState& goal, const ToyGraph&) const { return vertex == goal.vertex; }
    void Successors(BestFirstSearch<ToyState>& search) const
    {
        for (const ToyEdge& e : search.GetContext().edges[static_cast<size_t>(vertex)])
            search.AddSuccessor(ToyState{e.to, tag + 1});
    }
    float Cost(const ToyState& successor, const ToyGraph& graph) const
    {
        for (const ToyEdge& e : graph.edges[static_cast<size_t>(vertex)])
            if (e.to == successor.vertex)
                return e.cost;
        return 1000.0f;
    }
};

using ToySearch = BestFirstSearch<ToyState>;

int RunToEnd(ToySearch& search)
{
    int status = ToySearch::Searching;
    while (status == ToySearch::Searching)
        status = search.Step();
    return status;
}

// The vertices of the solution path, start to goal.
std::vector<int> PathOf(const ToySearch& search)
{
    std::vector<int> path;
    for (const SearchNode<ToyState>* node = search.GetSolutionStart(); node != nullptr; node = node->child)
        path.push_back(node->state.vertex);
    return path;
}

ToyGraph GraphOf(std::vector<std::vector<ToyEdge>> edges, std::vector<float> estimate = {})
{
    ToyGraph graph;
    estimate.resize(edges.size(), 0.0f);
    graph.edges = std::move(edges);
    graph.estimate = std::move(estimate);
    return graph;
}
} // namespace

TEST(BestFirstSearch, PoolStartsWithEveryNodeFree)
{
    const ToyGraph graph = GraphOf({{}});
    const ToySearch search(graph);
    EXPECT_EQ(search.GetPool().GetCapacity(), 100000);
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    EXPECT_EQ(search.GetPool().GetBytes(), 100000 * sizeof(SearchNode<ToyState>));
    EXPECT_EQ(search.GetStatus(), ToySearch::NotStarted);
}

TEST(BestFirstSearch, NodesAreTakenInAddressOrderAndReturnedOnesFirst)
{
    NodePool<SearchNode<ToyState>> pool(3);
    SearchNode<ToyState>* a = pool.Take();
    SearchNode<ToyState>* b = pool.Take();
    SearchNode<ToyState>* c = pool.Take();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_EQ(pool.GetUsedCount(), 3);
    b->g = 4.0f;
    b->parent = a;
    pool.Return(b);
    pool.Return(a);
    EXPECT_EQ(pool.GetUsedCount(), 1);
    SearchNode<ToyState>* again = pool.Take();
    EXPECT_EQ(again, a);
    EXPECT_EQ(pool.Take(), b);
    EXPECT_EQ(b->g, 0.0f);
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(pool.GetUsedCount(), 3);
}

TEST(BestFirstSearch, StartThatIsTheGoalSucceedsInOneStep)
{
    const ToyGraph graph = GraphOf({{{1, 1.0f}}, {}});
    ToySearch search(graph);
    search.SetStartAndGoal({0, 7}, {0, 99});
    EXPECT_EQ(search.Step(), ToySearch::Succeeded);
    EXPECT_EQ(search.GetStepCount(), 1);
    EXPECT_EQ(search.Step(), ToySearch::Succeeded);
    EXPECT_EQ(search.GetStepCount(), 1);
    EXPECT_EQ(PathOf(search), std::vector<int>({0}));
    EXPECT_EQ(search.GetSolutionStart()->state.tag, 7);
    EXPECT_EQ(search.GetSolutionStart()->child, nullptr);
    EXPECT_EQ(search.GetGoalNode()->parent, nullptr);
    // Both nodes the search took go back, the goal node too although the path
    // never reaches it.
    search.FreeSolution();
    search.FreeUnused();
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
}

TEST(BestFirstSearch, FailsOnceTheOpenListIsEmpty)
{
    // Only the start has successors; the goal (vertex 3) is unreachable.
    const ToyGraph graph = GraphOf({{{1, 1.0f}, {2, 2.0f}}, {}, {}, {}});
    ToySearch search(graph);
    search.SetStartAndGoal({0}, {3});
    EXPECT_EQ(search.Step(), ToySearch::Searching);
    EXPECT_EQ(search.GetOpenCount(), 2u);
    EXPECT_EQ(search.Step(), ToySearch::Searching);
    EXPECT_EQ(search.Step(), ToySearch::Searching);
    EXPECT_EQ(search.GetOpenCount(), 0u);
    EXPECT_EQ(search.GetClosedCount(), 3u);
    EXPECT_EQ(search.Step(), ToySearch::Failed);
    EXPECT_EQ(search.GetStepCount(), 3);
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    EXPECT_EQ(search.GetSolutionStart(), nullptr);
    EXPECT_EQ(search.Step(), ToySearch::Failed);
}

TEST(BestFirstSearch, SolutionPathRunsFromStartToAGoalNodeWithTheGivenGoalState)
{
    // 0 -> 1 -> 3 costs 2 + 2, 0 -> 2 -> 3 costs 1 + 1.
    const ToyGraph graph = GraphOf({{{1, 2.0f}, {2, 1.0f}}, {{3, 2.0f}}, {{3, 1.0f}}, {}});
    ToySearch search(graph);
    search.SetStartAndGoal({0}, {3, 99});
    EXPECT_EQ(RunToEnd(search), ToySearch::Succeeded);
    EXPECT_EQ(PathOf(search), std::vector<int>({0, 2, 3}));
    const SearchNode<ToyState>* goal = search.GetGoalNode();
    EXPECT_EQ(goal->state.tag, 99);
    ASSERT_NE(goal->parent, nullptr);
    EXPECT_EQ(goal->parent->g, 1.0f);
    EXPECT_EQ(goal->parent->state.vertex, 2);
    // Only the path stays in use after success: the start, vertex 2, the goal.
    EXPECT_EQ(search.GetPool().GetUsedCount(), 3);
    search.FreeSolution();
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    EXPECT_EQ(search.GetSolutionStart(), nullptr);
}

TEST(BestFirstSearch, SuccessorAlreadyOpenIsKeptOnlyWhenCheaper)
{
    struct Case
    {
        float costFrom2; // 2 -> 3; 1 -> 3 costs 5
        std::vector<int> path;
        float gOf3;
    };
    const Case cases[] = {
        {5.0f, {0, 1, 3, 4}, 6.0f}, // same g: the open node stays, the new one goes back
        {7.0f, {0, 1, 3, 4}, 6.0f}, // dearer: likewise
        {2.0f, {0, 2, 3, 4}, 3.0f}, // cheaper: replaces the open node
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.costFrom2);
        const ToyGraph graph = GraphOf({{{1, 1.0f}, {2, 1.0f}}, {{3, 5.0f}}, {{3, c.costFrom2}}, {{4, 1.0f}}, {}});
        ToySearch search(graph);
        search.SetStartAndGoal({0}, {4});
        search.Step(); // opens 1 and 2
        search.Step(); // expands 1 (first of equal f): opens 3
        EXPECT_EQ(search.GetPool().GetUsedCount(), 5);
        EXPECT_EQ(search.GetOpenCount(), 2u);
        search.Step(); // expands 2: offers 3 again
        EXPECT_EQ(search.GetPool().GetUsedCount(), 5);
        EXPECT_EQ(search.GetOpenCount(), 1u);
        EXPECT_EQ(RunToEnd(search), ToySearch::Succeeded);
        EXPECT_EQ(PathOf(search), c.path);
        EXPECT_EQ(search.GetGoalNode()->parent->g, c.gOf3);
        EXPECT_EQ(search.GetGoalNode()->parent->state.vertex, 3);
        search.FreeSolution();
        EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    }
}

TEST(BestFirstSearch, SuccessorAlreadyClosedIsReplacedOnlyWhenCheaper)
{
    // Vertex 1 is reached first the dear way (0 -> 1 costs 5) because vertex
    // 2 looks far from the goal; once 2 is expanded, 0 -> 2 -> 1 costs 2 and
    // the closed node of 1 is replaced. 1 -> 0 offers the closed start again,
    // which always goes back.
    const ToyGraph graph =
        GraphOf({{{1, 5.0f}, {2, 1.0f}}, {{0, 1.0f}, {3, 10.0f}}, {{1, 1.0f}}, {}}, {0.0f, 0.0f, 10.0f, 0.0f});
    ToySearch search(graph);
    search.SetStartAndGoal({0}, {3});
    EXPECT_EQ(search.Step(), ToySearch::Searching); // open 1 (f 5), 2 (f 11)
    EXPECT_EQ(search.GetPool().GetUsedCount(), 4);
    EXPECT_EQ(search.Step(), ToySearch::Searching); // expands 1: the start goes back, 3 opens (f 15)
    EXPECT_EQ(search.GetPool().GetUsedCount(), 5);
    EXPECT_EQ(search.GetClosedCount(), 2u);
    EXPECT_EQ(search.GetOpenCount(), 2u);
    EXPECT_EQ(search.Step(), ToySearch::Searching); // expands 2: 1 leaves the closed list, opens with g 2
    EXPECT_EQ(search.GetPool().GetUsedCount(), 5);
    EXPECT_EQ(search.GetClosedCount(), 2u);
    EXPECT_EQ(search.GetOpenCount(), 2u);
    EXPECT_EQ(RunToEnd(search), ToySearch::Succeeded);
    EXPECT_EQ(PathOf(search), std::vector<int>({0, 2, 1, 3}));
    EXPECT_EQ(search.GetGoalNode()->parent->g, 2.0f);
    EXPECT_EQ(search.GetStepCount(), 5);
    search.FreeSolution();
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
}

TEST(BestFirstSearch, SurplusSuccessorsAreDroppedWhenThePoolRunsDry)
{
    struct Case
    {
        int goal;
        int status;
    };
    // Start and goal take two of four nodes: of 0's three successors only 1
    // and 2 find a node, so the goal 3 is never reached.
    const Case cases[] = {{1, ToySearch::Succeeded}, {3, ToySearch::Failed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.goal);
        const ToyGraph graph = GraphOf({{{1, 1.0f}, {2, 2.0f}, {3, 3.0f}}, {}, {}, {}});
        ToySearch search(graph, 4);
        search.SetStartAndGoal({0}, {c.goal});
        EXPECT_EQ(search.Step(), ToySearch::Searching);
        EXPECT_EQ(search.GetOpenCount(), 2u);
        EXPECT_EQ(search.GetPool().GetUsedCount(), 4);
        EXPECT_EQ(RunToEnd(search), c.status);
        search.FreeSolution();
        search.FreeUnused();
        EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    }
}

TEST(BestFirstSearch, FreeAllReturnsEveryNodeOfAnUnfinishedSearch)
{
    const ToyGraph graph = GraphOf({{{1, 1.0f}, {2, 1.0f}}, {{2, 1.0f}, {3, 1.0f}}, {{3, 1.0f}}, {{4, 1.0f}}, {}});
    ToySearch search(graph);
    search.SetStartAndGoal({0}, {4});
    search.Step();
    search.Step();
    EXPECT_GT(search.GetPool().GetUsedCount(), 2);
    search.FreeAll();
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    EXPECT_EQ(search.GetOpenCount(), 0u);
    EXPECT_EQ(search.GetClosedCount(), 0u);
}

TEST(BestFirstSearch, CancelEndsTheNextStepAsFailed)
{
    const ToyGraph graph = GraphOf({{{1, 1.0f}}, {{2, 1.0f}}, {}});
    ToySearch search(graph);
    search.SetStartAndGoal({0}, {2});
    EXPECT_EQ(search.Step(), ToySearch::Searching);
    search.RequestCancel();
    EXPECT_EQ(search.Step(), ToySearch::Failed);
    EXPECT_EQ(search.GetStepCount(), 1);
    EXPECT_EQ(search.GetPool().GetUsedCount(), 0);
    // A new start clears the request.
    search.SetStartAndGoal({0}, {2});
    EXPECT_EQ(RunToEnd(search), ToySearch::Succeeded);
    EXPECT_EQ(PathOf(search), std::vector<int>({0, 1, 2}));
}
