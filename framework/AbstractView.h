#pragma once

// The root of every page of the sprite user interface. It has no operations
// of its own; View (framework/View.h) is the base views derive from.
class AbstractView
{
public:
    virtual ~AbstractView() = default;
};
