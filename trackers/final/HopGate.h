#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// The lock between a note stage's hop and its painting. The hop marks itself
// running and done and never waits; a painter that arrives during a hop waits
// until that hop is done. So the hop (which may run on the audio thread while
// the tracker analyses inline) is never held up by the render thread, and a
// painter never sees a hop half-way.
//
// Enter/Leave: the one thread that runs hops, in pairs; one atomic step each,
// never blocks, locks, allocates or calls the system.
// WaitForHop: any other thread; it polls every 50 microseconds (a hop takes
// well under a millisecond).
//
// It hands nothing over, so none of the program's hand-overs (ProcessorHandOver,
// AudioHandOver, LockFreeFifo) replaces it: the painter reads the note stage's
// own working state in place, which the hop keeps changing, and only needs to
// know that no hop is half-way through it.
class HopGate
{
public:
    void Enter() { sequence.fetch_add(1, std::memory_order_acq_rel); }
    void Leave() { sequence.fetch_add(1, std::memory_order_acq_rel); }
    bool HopRunning() const { return (sequence.load(std::memory_order_acquire) & 1u) != 0; }
    // Returns once the hop running at the call (if any) is done.
    void WaitForHop() const
    {
        const uint32_t seen = sequence.load(std::memory_order_acquire);
        if ((seen & 1u) == 0)
            return;
        while (sequence.load(std::memory_order_acquire) == seen)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

private:
    std::atomic<uint32_t> sequence{0}; // odd while a hop runs
};
