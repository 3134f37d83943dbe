#include "ControllerTestSupport.h"

#include "app/CommandFifo.h"
#include "app/ThreadCommand.h"
#include "engine/OndrelEngine.h"
#include "framework/MotherModuleAPI.h"
#include "io/PluginScanTask.h"

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace apptest;

namespace
{
// What happened to the test commands.
struct Journal
{
    std::vector<int> invoked;
    std::vector<int> destroyed;
};

// A command that records its Invoke and its destruction; it finishes in
// Invoke unless told to wait for a flag, and can return texts.
class RecordingCommand : public TonvikInterface::Command
{
public:
    RecordingCommand(Journal& j, int commandId, std::atomic<bool>* finishFlag = nullptr, juce::String invokeText = {},
                     juce::String resultText = {})
        : journal(j), id(commandId), finish(finishFlag), invokeAnswer(std::move(invokeText)),
          result(std::move(resultText))
    {
    }
    ~RecordingCommand() override { journal.destroyed.push_back(id); }

    juce::String Invoke() override
    {
        journal.invoked.push_back(id);
        return invokeAnswer;
    }
    bool IsFinished(juce::String& text) override
    {
        if (finish != nullptr && !finish->load())
            return false;
        text = result;
        return true;
    }

private:
    Journal& journal;
    int id;
    std::atomic<bool>* finish;
    juce::String invokeAnswer;
    juce::String result;
};

// Everything the module log ring holds (the console view's reading).
std::string ReadLogRing(TonvikInterface& controller)
{
    std::string text;
    char c = 0;
    while (controller.GetModuleHost()->ReadLog(&c))
        text += c;
    return text;
}

std::unique_ptr<TonvikInterface::Command> Make(TonvikInterface& controller, TonvikInterface::Command* command)
{
    command->controller = &controller;
    return std::unique_ptr<TonvikInterface::Command>(command);
}

// A scan whose end the test decides.
class ScanUnderTest : public PluginScanTask
{
public:
    // Once armed (endOnLook > 0), the scan ends on that look from now: it
    // ends only for someone who keeps asking.
    bool IsDone() const override
    {
        if (endOnLook.load() > 0 && endOnLook.fetch_sub(1) == 1)
            done = true;
        return done.load();
    }
    void RequestStop() override { stopRequested = true; }
    bool PopLogLine(juce::String& line) override
    {
        if (lines.isEmpty())
            return false;
        line = lines[0];
        lines.remove(0);
        return true;
    }

    mutable std::atomic<bool> done{false};
    mutable std::atomic<int> endOnLook{0};
    std::atomic<bool> stopRequested{false};
    juce::StringArray lines;
};
} // namespace

using CommandQueue = ControllerTest;

// A thread command whose work throws, as a load that asks for more memory
// than there is.
class ThrowingCommand : public ThreadCommand
{
public:
    explicit ThrowingCommand(bool badAlloc) : ThreadCommand("throwingthread"), allocation(badAlloc) {}
    ~ThrowingCommand() override { WaitForWork(); }
    juce::String Invoke() override
    {
        StartWork();
        return {};
    }

private:
    juce::String Work() override
    {
        if (allocation)
            throw std::bad_alloc();
        throw std::runtime_error("no such thing");
    }
    bool allocation;
};

// A thread command whose work throws ends with a logged error, and the
// command queued behind it runs.
TEST_F(CommandQueue, AThrowingCommandEndsWithAnErrorAndTheQueueGoesOn)
{
    for (const bool badAlloc : {true, false})
    {
        auto controller = MakeController();
        Journal journal;
        ReadLogRing(*controller);
        PushCommand(controller->GetCommandQueue(), Make(*controller, new ThrowingCommand(badAlloc)));
        PushCommand(controller->GetCommandQueue(), Make(*controller, new RecordingCommand(journal, 2)));
        EXPECT_TRUE(TickUntilIdle(*controller)) << badAlloc;
        EXPECT_EQ(journal.invoked, std::vector<int>{2});
        const std::string log = ReadLogRing(*controller);
        EXPECT_NE(log.find("Error: throwingthread failed"), std::string::npos) << log;
        if (!badAlloc)
        {
            EXPECT_NE(log.find("no such thing"), std::string::npos) << log;
        }
    }
}

TEST_F(CommandQueue, HundredPushesBeforeATickRunTheNewest99)
{
    auto controller = MakeController();
    Journal journal;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(PushCommand(controller->GetCommandQueue(), Make(*controller, new RecordingCommand(journal, i))));

    // The 100th push made room by destroying the oldest, which never ran.
    EXPECT_EQ(journal.destroyed, std::vector<int>{0});
    EXPECT_TRUE(journal.invoked.empty());
    EXPECT_EQ(controller->GetCommandQueue().GetNumReady(), 99);
    EXPECT_FALSE(controller->IsIdle());

    controller->timerCallback();
    std::vector<int> expected;
    for (int i = 1; i < 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(journal.invoked, expected);
    EXPECT_EQ(journal.destroyed.size(), 100u);
    EXPECT_TRUE(controller->IsIdle());
}

TEST_F(CommandQueue, CommandsRunOneAtATimeAndTextsReachTheUserOnce)
{
    auto controller = MakeController();
    Journal journal;
    std::atomic<bool> firstDone{false};
    auto& queue = controller->GetCommandQueue();
    PushCommand(queue, Make(*controller, new RecordingCommand(journal, 1, &firstDone, "started", "first result")));
    PushCommand(queue, Make(*controller, new RecordingCommand(journal, 2, nullptr, "second says", "unused")));
    controller->ScanForPlugins(false, false, ""); // the catalogue the first tick would build
    ReadLogRing(*controller);                     // the start-up and catalogue lines

    controller->timerCallback();
    // The first runs on; the second waits behind it.
    EXPECT_EQ(journal.invoked, std::vector<int>{1});
    EXPECT_TRUE(journal.destroyed.empty());
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "started");
    EXPECT_EQ(ReadLogRing(*controller), "started\n");
    EXPECT_FALSE(controller->IsIdle());

    controller->timerCallback();
    EXPECT_EQ(journal.invoked, std::vector<int>{1});

    firstDone = true;
    controller->timerCallback();
    // The finished one gives its result and goes; the next runs, finishes in
    // Invoke and goes in the same tick, its Invoke text posted once.
    EXPECT_EQ(journal.invoked, (std::vector<int>{1, 2}));
    EXPECT_EQ(journal.destroyed, (std::vector<int>{1, 2}));
    EXPECT_EQ(ReadLogRing(*controller), "first result\nsecond says\n");
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "second says");
    EXPECT_TRUE(controller->IsIdle());

    controller->timerCallback();
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "");
    EXPECT_EQ(ReadLogRing(*controller), "");
}

TEST_F(CommandQueue, IdleWhileOnlyADownloadRunsAndDownloadsDoNotWaitForCommands)
{
    auto controller = MakeController();
    Journal journal;
    std::atomic<bool> downloadDone{false}, commandDone{false};
    PushCommand(controller->GetDownloadQueue(),
                Make(*controller, new RecordingCommand(journal, 10, &downloadDone, "download log line")));
    EXPECT_TRUE(controller->IsIdle());
    controller->ScanForPlugins(false, false, ""); // the catalogue the first tick would build
    ReadLogRing(*controller);                     // the start-up and catalogue lines
    controller->timerCallback();
    EXPECT_EQ(journal.invoked, std::vector<int>{10});
    EXPECT_TRUE(controller->IsIdle());
    // A download's Invoke text goes to the log ring, not to the user.
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "");
    EXPECT_EQ(ReadLogRing(*controller), "download log line\n");

    PushCommand(controller->GetCommandQueue(), Make(*controller, new RecordingCommand(journal, 20, &commandDone)));
    EXPECT_FALSE(controller->IsIdle());
    controller->timerCallback();
    EXPECT_EQ(journal.invoked, (std::vector<int>{10, 20}));
    EXPECT_FALSE(controller->IsIdle());

    // With a command running, a second download starts once the first ends.
    PushCommand(controller->GetDownloadQueue(), Make(*controller, new RecordingCommand(journal, 11)));
    downloadDone = true;
    controller->timerCallback();
    EXPECT_EQ(journal.invoked, (std::vector<int>{10, 20, 11}));
    EXPECT_FALSE(controller->IsIdle());

    commandDone = true;
    controller->timerCallback();
    EXPECT_TRUE(controller->IsIdle());
}

TEST_F(CommandQueue, NothingRunsWhileAPluginScanIsUnfinished)
{
    auto controller = MakeController();
    auto scan = std::make_shared<ScanUnderTest>();
    int made = 0;
    controller->scannerFactory = [&](bool, const std::string&) {
        ++made;
        return scan;
    };
    controller->ScanForPlugins(false, true, "");
    ASSERT_EQ(made, 1);
    EXPECT_TRUE(controller->IsPluginScanRunning());

    // A second request while the scan runs logs nothing and changes nothing.
    const int linesBefore = LogLines(controller->GetLogFile()).size();
    controller->ScanForPlugins(true, true, "/elsewhere");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(LogLines(controller->GetLogFile()).size(), linesBefore);

    Journal journal;
    PushCommand(controller->GetCommandQueue(), Make(*controller, new RecordingCommand(journal, 1)));
    PushCommand(controller->GetDownloadQueue(), Make(*controller, new RecordingCommand(journal, 2)));
    controller->GetEngine()->inputChannels = 3; // the engine update would report this
    scan->lines.add("Found: Something");
    std::string line;
    int count = -1;
    EXPECT_TRUE(controller->GetPluginScanStatus(line, count));
    EXPECT_EQ(line, "Found: Something");

    for (int tick = 0; tick < 3; ++tick)
        controller->timerCallback();
    EXPECT_TRUE(journal.invoked.empty());
    EXPECT_EQ(FindLine(LogLines(controller->GetLogFile()), "Number of audio channels: "), -1);

    scan->done = true;
    controller->timerCallback();
    // The scan is dropped, the catalogue counted, the engine updated and both
    // queues go on.
    EXPECT_FALSE(controller->HasPluginScan());
    EXPECT_EQ(controller->GetKnownPluginCount(), controller->GetEngine()->GetPluginList(0).getNumTypes());
    EXPECT_GE(LogLines(controller->GetLogFile()).indexOf("Number of audio channels: 3/0"), 0);
    EXPECT_EQ(journal.invoked, (std::vector<int>{2, 1}));
    EXPECT_FALSE(controller->GetPluginScanStatus(line, count));
}

TEST_F(CommandQueue, ScanInAPluginEndsAtOnceAndRebuildsTheCatalogue)
{
    // In a plug-in there is no program to start: the scanner ends at once.
    auto controller = MakeController();
    controller->ScanForPlugins(false, true, "");
    EXPECT_TRUE(controller->HasPluginScan());
    for (int i = 0; i < 1000 && controller->HasPluginScan(); ++i)
    {
        juce::Thread::sleep(10);
        controller->timerCallback();
    }
    EXPECT_FALSE(controller->HasPluginScan());
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    EXPECT_GE(lines.indexOf("Scan for plugins"), 0);
}

TEST_F(CommandQueue, CleanWithoutScanDeletesTheScanResults)
{
    auto controller = MakeController();
    const juce::File plugins = DataFolder().getChildFile("Plugins");
    ASSERT_TRUE(plugins.getChildFile("sub").createDirectory());
    ASSERT_TRUE(plugins.getChildFile("VST3_x.txt").replaceWithText("<PLUGIN/>"));
    controller->ScanForPlugins(false, false, "");
    EXPECT_TRUE(plugins.getChildFile("VST3_x.txt").exists());
    controller->ScanForPlugins(true, false, "");
    EXPECT_FALSE(plugins.exists());
    EXPECT_FALSE(controller->HasPluginScan());
}

TEST_F(CommandQueue, DestroyingTheControllerWaitsForARunningScan)
{
    auto controller = MakeController();
    auto scan = std::make_shared<ScanUnderTest>();
    controller->scannerFactory = [&](bool, const std::string&) { return scan; };
    controller->ScanForPlugins(false, true, "");
    Journal journal;
    PushCommand(controller->GetCommandQueue(), Make(*controller, new RecordingCommand(journal, 1)));

    // The scan ends on the second look: only a destructor that waits sees it end.
    scan->endOnLook = 2;
    controller.reset();
    const bool finishedBeforeReturn = scan->done.load();
    EXPECT_TRUE(finishedBeforeReturn);
    // The queued command never ran and was destroyed.
    EXPECT_TRUE(journal.invoked.empty());
    EXPECT_EQ(journal.destroyed, std::vector<int>{1});
}

// Several threads push while the queue is full and the reader takes
// commands: every command is destroyed exactly once (run or dropped), and no
// push ever waits.
TEST(CommandFifo, ConcurrentPushersAndTheReaderNeverLoseOrDoubleDeleteACommand)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    constexpr int kTotal = kThreads * kPerThread;

    struct Tally
    {
        std::vector<std::atomic<int>> destroyed = std::vector<std::atomic<int>>(kTotal);
        std::atomic<int> ran{0};
    } tally;

    class CountedCommand : public TonvikInterface::Command
    {
    public:
        CountedCommand(Tally& t, int commandId) : tally(t), id(commandId) {}
        ~CountedCommand() override { tally.destroyed[static_cast<size_t>(id)].fetch_add(1); }
        juce::String Invoke() override
        {
            tally.ran.fetch_add(1);
            return {};
        }

    private:
        Tally& tally;
        int id;
    };

    CommandFifo queue;
    std::atomic<int> pushersLeft{kThreads};
    std::atomic<int> refused{0};
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t)
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                if (!PushCommand(queue, std::make_unique<CountedCommand>(tally, t * kPerThread + i)))
                    refused.fetch_add(1);
            pushersLeft.fetch_sub(1);
        });
    std::thread reader([&] {
        for (;;)
        {
            const bool last = pushersLeft.load() == 0;
            while (auto* command = queue.TryPop())
            {
                command->Invoke();
                delete command;
            }
            if (last)
                break;
            std::this_thread::yield();
        }
    });
    for (auto& p : pushers)
        p.join();
    reader.join();

    EXPECT_EQ(queue.GetNumReady(), 0);
    int destroyedOnce = 0;
    for (auto& d : tally.destroyed)
    {
        ASSERT_LE(d.load(), 1) << "a command was destroyed twice";
        destroyedOnce += d.load();
    }
    EXPECT_EQ(destroyedOnce, kTotal);
    EXPECT_GT(tally.ran.load(), 0);
    EXPECT_LE(tally.ran.load(), kTotal);
}

TEST(CommandFifo, HoldsNinetyNineAndGivesThemBackInOrder)
{
    struct Plain : TonvikInterface::Command
    {
        explicit Plain(int v) : value(v) {}
        juce::String Invoke() override { return {}; }
        int value;
    };
    CommandFifo queue;
    std::vector<std::unique_ptr<Plain>> made;
    for (int i = 0; i < 99; ++i)
    {
        made.push_back(std::make_unique<Plain>(i));
        ASSERT_TRUE(queue.TryPush(made.back().get()));
    }
    Plain extra(99);
    EXPECT_FALSE(queue.TryPush(&extra));
    EXPECT_EQ(queue.GetNumReady(), 99);
    for (int round = 0; round < 3; ++round) // wraps around the ring
    {
        for (int i = 0; i < 50; ++i)
        {
            auto* taken = static_cast<Plain*>(queue.TryPop());
            ASSERT_NE(taken, nullptr);
            ASSERT_TRUE(queue.TryPush(taken));
        }
    }
    for (int i = 0; i < 99; ++i)
    {
        auto* taken = static_cast<Plain*>(queue.TryPop());
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->value, (i + 150) % 99);
    }
    EXPECT_EQ(queue.TryPop(), nullptr);
    EXPECT_FALSE(PushCommand(queue, nullptr));
}
