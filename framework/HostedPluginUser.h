#pragma once

// A hosted plug-in module that holds on to parts of the instance beyond its
// own calls (listeners on the instance's parameters, views that show them).
// The hosted plug-in processor calls PluginReleasing before it releases the
// instance, and the module lets go of everything it holds there; after the
// call the module never touches the instance again, its destructor included.
//
// Threads: the thread that destroys the host processor, when no audio block
// runs it any more.
class HostedPluginUser
{
public:
    virtual ~HostedPluginUser() = default;
    virtual void PluginReleasing() = 0;
};
