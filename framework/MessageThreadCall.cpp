/*
 * Hands a function to the JUCE message thread and blocks until it has run. The caller and the
 * posted message share a PendingCall, whose state, changed under its mutex, settles which side
 * comes first: the message marks it Running, or the caller marks it Abandoned.
 */
#include "framework/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace
{
// Shared by the waiting thread and the posted message, so a message that
// runs after its caller gave up finds the call abandoned and does nothing.
struct PendingCall
{
    enum State
    {
        Waiting,
        Running,
        Done,
        Abandoned
    };
    std::mutex mutex;
    std::condition_variable ran;
    State state = Waiting;
    std::exception_ptr error;
    const std::function<void()>* call = nullptr;
};

bool MessageLoopGone()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->hasStopMessageBeenSent())
        return true;
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}
} // namespace

bool RunOnMessageThreadAndWait(const std::function<void()>& call)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // Posting and waiting here would block the very thread that has to run the message. This test
    // comes before MessageLoopGone, so the call still runs here after a stop message.
    if (manager != nullptr && manager->isThisTheMessageThread())
    {
        call();
        return true;
    }
    if (MessageLoopGone())
        return false;

    auto pending = std::make_shared<PendingCall>();
    pending->call = &call;
    const bool posted = juce::MessageManager::callAsync([pending] {
        {
            const std::lock_guard<std::mutex> hold(pending->mutex);
            if (pending->state == PendingCall::Abandoned)
                return;
            pending->state = PendingCall::Running;
        }
        try
        {
            (*pending->call)();
        }
        catch (...)
        {
            // Written without the mutex: the caller reads it only after seeing Done, which is set
            // under the mutex afterwards.
            pending->error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> hold(pending->mutex);
            pending->state = PendingCall::Done;
        }
        pending->ran.notify_all();
    });
    if (!posted)
        return false;

    std::unique_lock<std::mutex> hold(pending->mutex);
    while (pending->state != PendingCall::Done)
    {
        // Once the call runs it is waited for whatever happens: it uses the
        // caller's stack.
        if (pending->state == PendingCall::Waiting && MessageLoopGone())
        {
            pending->state = PendingCall::Abandoned;
            return false;
        }
        // Nothing signals ran when the loop quits, so the wait wakes every 20 ms to let
        // MessageLoopGone be asked again.
        pending->ran.wait_for(hold, std::chrono::milliseconds(20));
    }
    if (pending->error)
        std::rethrow_exception(pending->error);
    return true;
}
