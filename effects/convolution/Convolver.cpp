#include "effects/convolution/Convolver.h"

ConvolverBackgroundThread::ConvolverBackgroundThread(Convolver& convolver) : juce::Thread("v"), owner(convolver)
{
}

ConvolverBackgroundThread::~ConvolverBackgroundThread()
{
    signalThreadShouldExit();
    notify();
    stopThread(2000);
}

void ConvolverBackgroundThread::run()
{
    while (!threadShouldExit())
    {
        wait(-1);
        if (threadShouldExit())
            break;
        owner.DoBackgroundProcessing();
        owner.tailDone.signal();
    }
}

Convolver::Convolver()
{
    thread = std::make_unique<ConvolverBackgroundThread>(*this);
    // Without the right to real-time scheduling (the usual case on Linux) the
    // real-time start fails; a normal thread then does the work, since a tail
    // job nobody runs would block the audio thread for ever.
    if (!thread->startRealtimeThread(juce::Thread::RealtimeOptions{}))
        thread->startThread(juce::Thread::Priority::highest);
    tailDone.signal();
}

Convolver::~Convolver()
{
    // The thread may leave without running a job it was woken for: once it is
    // joined nothing is pending any more.
    thread.reset();
    tailDone.signal();
    Reset();
}

bool Convolver::HasBackgroundThread() const
{
    return thread != nullptr && thread->isThreadRunning();
}

void Convolver::StartBackgroundProcessing()
{
    if (!HasBackgroundThread())
    {
        DoBackgroundProcessing();
        return;
    }
    tailDone.reset();
    thread->notify();
}

void Convolver::WaitForBackgroundProcessing()
{
    tailDone.wait(-1);
}
