#pragma once

#include "app/TonvikInterface.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <exception>

// Base of the commands whose work takes time: Invoke starts a thread of a
// fixed name that runs Work; the command reports finished, with Work's text,
// once the thread has stored that text. A derived class must call
// WaitForWork() in its destructor, so its thread has ended before its own
// members go away. At shut-down the controller first asks the thread to end
// (StopWork): a wait for the message thread inside the work then gives up,
// and work that checks threadShouldExit() may end early.
class ThreadCommand : public TonvikInterface::Command, protected juce::Thread
{
public:
    explicit ThreadCommand(const juce::String& threadName) : juce::Thread(threadName) {}
    ~ThreadCommand() override { WaitForWork(); }

    bool IsFinished(juce::String& text) override
    {
        if (!finished.load(std::memory_order_acquire))
            return false;
        text = result;
        return true;
    }

    bool StopWork(int milliseconds) override
    {
        signalThreadShouldExit();
        return waitForThreadToExit(milliseconds);
    }

protected:
    // The work, on the command's thread; returns the text for the user.
    virtual juce::String Work() = 0;

    void StartWork() { startThread(); }
    // Finishes the command without work or text (a cancelled chooser).
    void FinishWithoutWork() { finished.store(true, std::memory_order_release); }
    void WaitForWork()
    {
        signalThreadShouldExit();
        waitForThreadToExit(-1);
    }

private:
    // A Work that throws (a file that asks for more memory than there is)
    // ends the command with an error text, which the controller posts and
    // logs, so the queue goes on; JUCE's thread would swallow the exception
    // and the command would never finish.
    void run() override
    {
        try
        {
            result = Work();
        }
        catch (const std::exception& e)
        {
            result = "Error: " + getThreadName() + " failed: " + juce::String(e.what());
        }
        catch (...)
        {
            result = "Error: " + getThreadName() + " failed";
        }
        finished.store(true, std::memory_order_release);
    }

    std::atomic<bool> finished{false};
    juce::String result;
};
