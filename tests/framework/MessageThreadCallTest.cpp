#include "framework/MessageThreadCall.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// Runs the message loop until done is set (at most 30 s: only a failing test waits that long).
void DispatchUntil(const std::atomic<bool>& done)
{
    for (int i = 0; i < 3000 && !done.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

TEST(MessageThreadCall, OnTheMessageThreadTheCallRunsBeforeReturning)
{
    ASSERT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
    int calls = 0;
    EXPECT_TRUE(waitForExecutionOnMainThread([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    // Nothing was posted: the loop has no second run of it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(calls, 1);
}

TEST(MessageThreadCall, LoaderResumesOnlyAfterTheMessageThreadRanTheCall)
{
    const std::thread::id messageThread = std::this_thread::get_id();
    std::vector<std::string> order;
    std::mutex orderLock;
    auto note = [&](const char* what) {
        const std::lock_guard<std::mutex> hold(orderLock);
        order.push_back(what);
    };
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    bool ran = false;
    std::thread loader([&] {
        note("loader waits");
        ran = waitForExecutionOnMainThread([&] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            note("call ran");
        });
        note("loader resumed");
        done = true;
    });
    DispatchUntil(done);
    loader.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, messageThread);
    EXPECT_EQ(order, (std::vector<std::string>{"loader waits", "call ran", "loader resumed"}));
}

TEST(MessageThreadCall, ExceptionOnTheMessageThreadReachesTheLoader)
{
    std::atomic<bool> done{false};
    std::string caught;
    std::thread loader([&] {
        try
        {
            waitForExecutionOnMainThread([] { throw std::runtime_error("plug-in refused"); });
        }
        catch (const std::runtime_error& e)
        {
            caught = e.what();
        }
        done = true;
    });
    DispatchUntil(done);
    loader.join();
    EXPECT_EQ(caught, "plug-in refused");
}

// A loader thread whose owner stops it while the message loop is busy.
class StoppedLoader : public juce::Thread
{
public:
    StoppedLoader() : juce::Thread("loadpatchthread") {}
    void run() override
    {
        waiting = true;
        result = waitForExecutionOnMainThread([this] { ++calls; });
        finished = true;
    }
    std::atomic<bool> waiting{false}, finished{false}, result{true};
    std::atomic<int> calls{0};
};

TEST(MessageThreadCall, StoppedLoaderGivesUpAndTheCallNeverRuns)
{
    StoppedLoader loader;
    loader.startThread();
    while (!loader.waiting)
        juce::Thread::sleep(1);
    juce::Thread::sleep(50);
    // The message loop is not dispatching: the loader still waits.
    EXPECT_FALSE(loader.finished);
    loader.signalThreadShouldExit();
    EXPECT_TRUE(loader.waitForThreadToExit(30000));
    EXPECT_TRUE(loader.finished);
    EXPECT_FALSE(loader.result);
    // The posted message comes round later and finds the call abandoned.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(loader.calls, 0);
}
} // namespace
