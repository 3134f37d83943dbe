#pragma once

#include <mutex>

// Whether a module may still be used by what it handed out beyond its own
// paint pass (the option lists it opens on the render loop). The module's
// host ends it before it destroys the module; a holder takes Hold for the
// whole of one use and touches the module only while IsLive answers true, so
// a module is never destroyed halfway through a use.
//
// Threads: End on the thread that destroys the module (the message thread,
// never the audio thread), possibly under the engine's or the rack's lock;
// Hold on the render thread. Nothing done while holding it may take either of
// those locks.
class ModuleLife
{
public:
    // Blocks while a holder uses the module; afterwards IsLive answers false.
    void End();
    // The lock over the module's life: IsLive does not change while it is held.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(mutex); }
    bool IsLive(const std::unique_lock<std::mutex>& held) const { return held.owns_lock() && live; }

private:
    std::mutex mutex;
    bool live = true;
};
