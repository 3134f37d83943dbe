#pragma once

// One node of a best-first search over states of type S: the path links, the
// cost so far (g), the estimate of the rest (h) and their sum (f). child is
// set only along a found solution path. poolNext and poolPrevious belong to
// the NodePool that owns the node and are touched by nothing else.
template <typename S>
struct SearchNode
{
    SearchNode* parent = nullptr;
    SearchNode* child = nullptr;
    float g = 0.0f;
    float h = 0.0f;
    float f = 0.0f;
    S state{};
    SearchNode* poolNext = nullptr;
    SearchNode* poolPrevious = nullptr;
};
