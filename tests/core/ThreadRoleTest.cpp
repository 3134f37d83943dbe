/*
 * Checks that a scoped mark gives the running thread a role and that role checks are judged
 * against it. The first test follows marks through nesting and into a second thread, the next runs
 * held roles against allowed sets, and the last lets a failed check end a child process and
 * matches its message.
 */
#include "core/ThreadRole.h"

#include <gtest/gtest.h>

#include <thread>

// A thread holds a role only inside a mark; an unmarked thread passes every
// check, a thread marked with another role fails it.
TEST(ThreadRole, MarksAreScopedAndNestedMarksGiveBackTheOuterRole)
{
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::None);
    {
        const ThreadRoleScope message(ThreadRole::Message);
        EXPECT_EQ(CurrentThreadRole(), ThreadRole::Message);
        {
            const ThreadRoleScope audio(ThreadRole::Audio);
            EXPECT_EQ(CurrentThreadRole(), ThreadRole::Audio);
            // The role belongs to the thread, so a new thread starts unmarked even while its
            // creator holds Audio.
            std::thread other([] { EXPECT_EQ(CurrentThreadRole(), ThreadRole::None); });
            other.join();
        }
        EXPECT_EQ(CurrentThreadRole(), ThreadRole::Message);
    }
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::None);
}

TEST(ThreadRole, OnlyAThreadMarkedWithAnotherRoleFailsACheck)
{
    struct Case
    {
        ThreadRole held;
        unsigned allowed;
        bool passes;
    };
    const Case cases[] = {
        {ThreadRole::None, static_cast<unsigned>(ThreadRole::Audio), true},
        {ThreadRole::None, ThreadRole::Render | ThreadRole::Message, true},
        {ThreadRole::Audio, static_cast<unsigned>(ThreadRole::Audio), true},
        {ThreadRole::Audio, ThreadRole::Render | ThreadRole::Message, false},
        {ThreadRole::Render, ThreadRole::Render | ThreadRole::Message, true},
        {ThreadRole::Render, static_cast<unsigned>(ThreadRole::Audio), false},
        {ThreadRole::Message, static_cast<unsigned>(ThreadRole::Audio), false},
        {ThreadRole::Message, static_cast<unsigned>(ThreadRole::Message), true},
    };
    for (const Case& c : cases)
    {
        // The mark needs a name: an unnamed temporary would end with its own statement, before the
        // check reads the role.
        const ThreadRoleScope mark(c.held);
        EXPECT_EQ(ThreadRoleAllows(c.allowed), c.passes) << ThreadRoleName(c.held) << " allowed " << c.allowed;
    }
}

TEST(ThreadRole, AFailedCheckNamesThePlaceAndTheRoles)
{
    // Without the checks the statement would return normally and EXPECT_DEATH would fail, so the
    // test is skipped.
    if (!TONVIK_THREAD_ROLE_CHECKS)
        GTEST_SKIP() << "thread-role checks are compiled out of this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const ThreadRoleScope mark(ThreadRole::Audio);
            TONVIK_CHECK_THREAD_ROLE(ThreadRole::Render | ThreadRole::Message);
        },
        "Thread role check failed: .* ran on the audio thread, allowed: render or message");
}
