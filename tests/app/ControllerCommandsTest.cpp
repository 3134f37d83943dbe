#include "ControllerTestSupport.h"

#include "app/CommandFifo.h"
#include "app/LoadDAWPatchCommand.h"
#include "app/LoadPatchCommand.h"
#include "app/ScanForPluginsCommand.h"
#include "app/ThreadCommand.h"
#include "framework/MotherModuleAPI.h"
#include "io/PluginScanTask.h"

#include <chrono>

using namespace apptest;

namespace
{

class EndlessScan : public PluginScanTask
{
public:
    bool IsDone() const override { return done.load(); }
    void RequestStop() override { done = true; }
    bool PopLogLine(juce::String&) override { return false; }
    std::atomic<bool> done{false};
};
} // namespace

using ControllerCommands = ControllerTest;

TEST_F(ControllerCommands, PatchCommandsLoadOnTheirThreadsAndAnswerTheUser)
{
    auto controller = MakeController();
    auto* load = new TonvikInterface::LoadPatchCommand("TONVIK MINI");
    load->controller = controller.get();
    ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(load)));
    const char block[] = {'\x04', '\x00', '\x00', '\x00', 'x'};
    auto* daw = new TonvikInterface::LoadDAWPatchCommand(block, sizeof(block));
    EXPECT_EQ(daw->GetBlock().size, static_cast<int32_t>(sizeof(block)));
    daw->controller = controller.get();
    ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(daw)));

    ASSERT_TRUE(TickUntilIdle(*controller));
    // The mini patch loaded without a message; the block is no patch, so a
    // new instance's rack (the mini patch again) took its place and the user
    // is told why.
    EXPECT_EQ(controller->GetModuleHost()->TakeMessage(), "Unknown format");
    EXPECT_EQ(controller->GetCurrentPatchPath(), "TONVIK MINI");
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    const int mini = lines.indexOf("Loading Patch: TONVIK MINI");
    ASSERT_GE(mini, 0);
    EXPECT_GT(lines.indexOf("Loading MIDI MINI patch"), mini);
    EXPECT_GT(lines.indexOf("Loading Patch in DAW"), mini);
}

TEST_F(ControllerCommands, ScanCommandWaitsForItsScanAndHoldsTheQueue)
{
    auto controller = MakeController();
    auto scan = std::make_shared<EndlessScan>();
    bool askedClean = false;
    controller->scannerFactory = [&](bool clean, const std::string&) {
        askedClean = clean;
        return scan;
    };
    auto* command = new TonvikInterface::ScanForPluginsCommand(true, true, "");
    command->controller = controller.get();
    PushCommand(controller->GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(command));
    auto* after = new TonvikInterface::LoadPatchCommand("after the scan");
    after->controller = controller.get();
    PushCommand(controller->GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(after));

    controller->timerCallback();
    EXPECT_TRUE(controller->IsPluginScanRunning());
    EXPECT_TRUE(askedClean);
    controller->timerCallback();
    EXPECT_FALSE(controller->IsIdle());
    EXPECT_EQ(FindLine(LogLines(controller->GetLogFile()), "Loading Patch: after the scan"), -1);

    EXPECT_TRUE(controller->AbortPluginScan()); // this scan stops at once
    EXPECT_TRUE(scan->done.load());
    ASSERT_TRUE(TickUntilIdle(*controller));
    EXPECT_GE(FindLine(LogLines(controller->GetLogFile()), "Loading Patch: after the scan"), 0);
}

namespace
{
// Works on its own thread for a while and logs through the controller.
class SlowThreadCommand : public ThreadCommand
{
public:
    SlowThreadCommand() : ThreadCommand("slowcommand") {}
    ~SlowThreadCommand() override { WaitForWork(); }
    juce::String Invoke() override
    {
        StartWork();
        return {};
    }

private:
    juce::String Work() override
    {
        juce::Thread::sleep(200);
        controller->Log("slow work done");
        return "slow result";
    }
};
} // namespace

// A command thread still working when the controller goes ends before the
// engine and the log it uses go away; queued commands never start.
TEST_F(ControllerCommands, TearDownWaitsForARunningCommandThread)
{
    auto controller = MakeController();
    const juce::File log = controller->GetLogFile();
    auto* slow = new SlowThreadCommand;
    slow->controller = controller.get();
    PushCommand(controller->GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(slow));
    auto* never = new TonvikInterface::LoadPatchCommand("never loaded");
    never->controller = controller.get();
    PushCommand(controller->GetCommandQueue(), std::unique_ptr<TonvikInterface::Command>(never));
    controller->timerCallback();
    EXPECT_FALSE(controller->IsIdle());
    controller.reset();

    const juce::StringArray lines = LogLines(log);
    const int done = lines.indexOf("slow work done");
    ASSERT_GE(done, 0);
    EXPECT_GT(FindLine(lines, "Stopping Ondrel Engine"), done);
    EXPECT_EQ(FindLine(lines, "Loading Patch: never loaded"), -1);
}

namespace
{
// Work that has ended by the time Invoke returns: a thread that ran at once
// (a load that fails straight away on a busy machine).
class QuickThreadCommand : public ThreadCommand
{
public:
    QuickThreadCommand() : ThreadCommand("quickcommand") {}
    ~QuickThreadCommand() override { WaitForWork(); }
    juce::String Invoke() override
    {
        StartWork();
        juce::String text;
        while (!IsFinished(text))
            juce::Thread::sleep(1);
        return {};
    }

private:
    juce::String Work() override { return "Error: quick result"; }
};
} // namespace

// The text of work that ended before the controller first asked is posted
// and logged all the same.
TEST_F(ControllerCommands, WorkThatEndsBeforeTheFirstLookStillHasItsTextLogged)
{
    auto controller = MakeController();
    auto command = std::make_unique<QuickThreadCommand>();
    command->controller = controller.get();
    PushCommand(controller->GetCommandQueue(), std::move(command));
    ASSERT_TRUE(TickUntilIdle(*controller));
    const juce::StringArray lines = LogLines(controller->GetLogFile());
    const int first = FindLine(lines, "Error: quick result");
    EXPECT_GE(first, 0);
    EXPECT_EQ(FindLine(lines, "Error: quick result", first + 1), -1) << "posted once";
}

namespace
{
// What a stuck command and its test share: the command may outlive the
// controller, so it keeps this alive itself.
struct StuckWork
{
    juce::WaitableEvent release;
    std::atomic<bool> askedToExit{false};
    std::atomic<bool> ended{false};
};

// Work that hangs like a plug-in stuck in its own code: it ignores the exit
// request and goes on only when released (or after 30 s), touching nothing
// of the controller once it has started.
class StuckThreadCommand : public ThreadCommand
{
public:
    explicit StuckThreadCommand(std::shared_ptr<StuckWork> shared)
        : ThreadCommand("stuckcommand"), state(std::move(shared))
    {
    }
    ~StuckThreadCommand() override { WaitForWork(); }
    juce::String Invoke() override
    {
        StartWork();
        return {};
    }

private:
    juce::String Work() override
    {
        state->release.wait(30000);
        state->askedToExit = threadShouldExit();
        state->ended = true;
        return "stuck result";
    }
    std::shared_ptr<StuckWork> state;
};
} // namespace

// Shut-down waits for a stuck command thread only up to its bound: it logs
// the thread and leaves it running; the thread later ends in the command,
// which is still there.
TEST_F(ControllerCommands, TearDownLeavesACommandThreadThatOutlastsTheBound)
{
    auto controller = MakeController();
    controller->commandStopGraceMs = 200;
    const juce::File log = controller->GetLogFile();
    const auto stuck = std::make_shared<StuckWork>();
    auto command = std::make_unique<StuckThreadCommand>(stuck);
    command->controller = controller.get();
    PushCommand(controller->GetCommandQueue(), std::move(command));
    controller->timerCallback();
    EXPECT_FALSE(controller->IsIdle());
    controller.reset();

    // Had shut-down waited for the work, the work would have ended first.
    EXPECT_FALSE(stuck->ended.load());
    const juce::StringArray lines = LogLines(log);
    const int error =
        FindLine(lines, "Error: a command thread did not end within 200 ms of shut-down and is left running");
    ASSERT_GE(error, 0);
    EXPECT_GT(FindLine(lines, "Stopping Ondrel Engine"), error);

    stuck->release.signal();
    for (int i = 0; i < 3000 && !stuck->ended.load(); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(stuck->ended.load());
    EXPECT_TRUE(stuck->askedToExit.load());
}
