#include "ModuleTestSupport.h"

#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/ThreadRole.h"
#include "framework/ModuleAPIFactory.h"
#include "framework/ModuleHostProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using moduletest::PlainModule;
using moduletest::TestModuleAPI;

// The module host's paint and process passes check the role of the thread
// that runs them: a paint reached from the audio callback, or a process pass
// from the render thread, stops the program with the check's message; the same
// calls from a thread that never marked itself (this test's) pass.
namespace
{
std::unique_ptr<ModuleAPI> MakeTestAPI(ModuleAPI&, int hostIndex)
{
    return std::make_unique<TestModuleAPI>(hostIndex);
}

class ThreadRoleCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TONVIK_THREAD_ROLE_CHECKS)
            GTEST_SKIP() << "thread-role checks are compiled out of this build";
        SetModuleAPIMaker(MakeTestAPI);
        host = std::make_unique<ModuleHostProcessor>(parent, "Roles", 3);
        host->SetModule(new PlainModule(*host->GetModuleAPI()));
    }
    void TearDown() override
    {
        host.reset();
        SetModuleAPIMaker(nullptr);
    }

    // Runs pass on a thread of its own marked with role, as the audio
    // callback and the render thread mark themselves.
    template <typename Pass>
    static void RunMarked(ThreadRole role, Pass pass)
    {
        std::thread thread([role, pass] {
            const ThreadRoleScope mark(role);
            pass();
        });
        thread.join();
    }

    void Paint()
    {
        MouseState mouse;
        KeyState keys;
        host->Paint(Sprite(200, 300), Sprite(10, 10), mouse, keys, nullptr);
    }
    void Process()
    {
        SignalBlock block(64);
        block.MakeCleared(SignalBlock::kMono);
        OndrelFrame frame;
        host->ProcessNoteFrame(&frame);
        host->ProcessAudioFrame(block, &frame);
    }

    TestModuleAPI parent{0};
    std::unique_ptr<ModuleHostProcessor> host;
};
} // namespace

TEST_F(ThreadRoleCheckTest, PaintFromTheAudioThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RunMarked(ThreadRole::Audio, [this] { Paint(); }),
                 "Thread role check failed: Paint ran on the audio thread, allowed: render or message");
}

TEST_F(ThreadRoleCheckTest, ProcessPassFromTheRenderOrMessageThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RunMarked(ThreadRole::Render, [this] { Process(); }),
                 "ProcessNoteFrame ran on the render thread, allowed: audio");
    EXPECT_DEATH(RunMarked(ThreadRole::Message, [this] { Process(); }),
                 "ProcessNoteFrame ran on the message thread, allowed: audio");
}

TEST_F(ThreadRoleCheckTest, PassesRunOnTheirOwnRolesAndOnUnmarkedThreads)
{
    RunMarked(ThreadRole::Render, [this] { Paint(); });
    RunMarked(ThreadRole::Message, [this] { Paint(); });
    RunMarked(ThreadRole::Audio, [this] { Process(); });
    Paint();
    Process();
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::None);
}
