#include "ControllerTestSupport.h"

#include "app/CommandFifo.h"
#include "core/ThreadRole.h"

#include <thread>

using namespace apptest;

// The controller's timer tick belongs to the message thread: it marks itself
// so for the commands it runs, and a tick reached from the audio or the render
// thread stops the program.
namespace
{
class ControllerThreadRole : public ControllerTest
{
protected:
    void SetUp() override
    {
        if (!TONVIK_THREAD_ROLE_CHECKS)
            GTEST_SKIP() << "thread-role checks are compiled out of this build";
        ControllerTest::SetUp();
    }
};

// Notes the role of the thread that invokes it.
class RoleCommand : public TonvikInterface::Command
{
public:
    explicit RoleCommand(ThreadRole& seenRole) : seen(seenRole) {}
    juce::String Invoke() override
    {
        seen = CurrentThreadRole();
        return {};
    }

private:
    ThreadRole& seen;
};

TEST_F(ControllerThreadRole, CommandsRunMarkedAsTheMessageThread)
{
    auto controller = MakeController();
    ThreadRole seen = ThreadRole::None;
    auto command = std::make_unique<RoleCommand>(seen);
    command->controller = controller.get();
    ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::move(command)));
    controller->timerCallback();
    EXPECT_EQ(seen, ThreadRole::Message);
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::None);
}

TEST_F(ControllerThreadRole, TickFromTheAudioOrRenderThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto controller = MakeController();
    for (const ThreadRole role : {ThreadRole::Audio, ThreadRole::Render})
    {
        EXPECT_DEATH(
            {
                std::thread tick([&controller, role] {
                    const ThreadRoleScope mark(role);
                    controller->timerCallback();
                });
                tick.join();
            },
            std::string("timerCallback ran on the ") + ThreadRoleName(role) + " thread, allowed: message");
    }
}
} // namespace
