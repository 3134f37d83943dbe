// The work folder of a tracker trace lies directly in the temporary folder,
// also for a parameterised test, whose name holds a "/" ("Test/case"): a
// passed trace that deletes its folder leaves nothing behind.
#include "tests/trackers/TraceSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

class TraceWorkFolder : public ::testing::TestWithParam<int>
{
};

TEST_P(TraceWorkFolder, LiesDirectlyInTheTemporaryFolderAndLeavesNothingOnceDeleted)
{
    const juce::File temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    const juce::String stem = "trace-folder-test-" + juce::String(getpid()) + "-";
    const juce::File folder = tracetest::WorkFolder("trace-folder-test", juce::String(GetParam()));
    ASSERT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.getParentDirectory(), temporary) << folder.getFullPathName();
    EXPECT_TRUE(folder.getFileName().startsWith(stem)) << folder.getFullPathName();
    EXPECT_TRUE(folder.getFileName().endsWith("-" + juce::String(GetParam()))) << folder.getFullPathName();

    ASSERT_TRUE(folder.getChildFile("dump.txt").replaceWithText("hop 0\n"));
    EXPECT_TRUE(folder.deleteRecursively());
    const auto left = temporary.findChildFiles(juce::File::findFilesAndDirectories, false, stem + "*");
    EXPECT_TRUE(left.isEmpty()) << left.getFirst().getFullPathName();
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceWorkFolder, ::testing::Values(1, 2));
