#pragma once

#include <functional>
#include <utility>

// Runs call on the JUCE message thread and blocks the calling thread until it
// has run; on the message thread itself it runs at once. Returns true when the
// call ran. It returns false without running it when no message loop is left
// to run it (no message manager, the loop was told to quit, or the waiting
// juce::Thread was asked to exit before the call started), so a loader never
// waits forever at shut-down. An exception thrown by the call on the message
// thread is thrown again in the caller.
//
// The caller must not hold a lock that the message thread needs while it
// waits, nor may the message thread wait for the caller.
bool RunOnMessageThreadAndWait(const std::function<void()>& call);

template <typename Callable>
bool waitForExecutionOnMainThread(Callable&& callable)
{
    return RunOnMessageThreadAndWait(std::function<void()>(std::ref(callable)));
}
