#pragma once

#include "app/TonvikInterface.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

// A bounded queue of command pointers with 99 places (kCapacity), every one of
// them usable, so at most 99 commands wait. Any number of threads may push (the
// message thread, the render thread inside a paint pass, the host's state
// calls) and more than one may take: the controller's timer takes commands to
// run them, and PushCommand takes the oldest out on the pushing thread when the
// queue is full. No operation takes a lock or waits: every place carries a
// sequence number that tells pushers and takers, with one compare-and-swap
// each, whose turn it is, so a command is taken out by exactly one thread,
// however pushes and takes interleave.
//
// Not LockFreeFifo: that ring has one producer and one consumer, while commands
// come from several threads at once and are taken both by the timer and by a
// pusher making room, and a command is an owned pointer that exactly one taker
// must end up with (to run or to delete).
class CommandFifo
{
public:
    static constexpr int kPlaces = 100; // as a ring that keeps one place free
    static constexpr int kCapacity = kPlaces - 1;

    CommandFifo();
    // Destroys the commands still waiting, without invoking them.
    ~CommandFifo();

    // Puts the command in; false (nothing changed) when the ring is full.
    bool TryPush(TonvikInterface::Command* command);
    // Takes the oldest waiting command out; null when none waits.
    TonvikInterface::Command* TryPop();
    // Commands waiting (a snapshot while pushes run).
    int GetNumReady() const;

private:
    struct Place
    {
        std::atomic<size_t> sequence{0};
        TonvikInterface::Command* command = nullptr;
    };

    std::array<Place, kCapacity> places;
    alignas(64) std::atomic<size_t> writePosition{0};
    alignas(64) std::atomic<size_t> readPosition{0};

    JUCE_DECLARE_NON_COPYABLE(CommandFifo)
};

// Pushes the command into the queue, which owns it from then on. When the
// queue is full the oldest waiting command is taken out and destroyed without
// running, and the push is tried again (a few times when other threads race
// for the freed place). Returns whether the new command is in the queue; when
// it is not (null, or every retry lost the race) it has been destroyed.
bool PushCommand(CommandFifo& queue, std::unique_ptr<TonvikInterface::Command> command);
