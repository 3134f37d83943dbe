#include "framework/ReplaceFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

namespace
{
// A write that the file system cuts short leaves the old file as it was.
TEST(ReplaceFile, AShortWriteKeepsTheOldFile)
{
    const juce::File folder = juce::File::createTempFile("replace");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("file.txt");
    ASSERT_TRUE(target.replaceWithText("old"));
    const juce::String text = juce::String::repeatedString("line\n", 200);
    {
        FileSizeLimit limit(100);
        EXPECT_FALSE(ReplaceFileWithText(target, text));
        EXPECT_FALSE(ReplaceFileWithBytes(target, text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
    EXPECT_EQ(target.loadFileAsString(), "old");
    // No temporary file is left behind (hidden files included).
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1);
    EXPECT_TRUE(ReplaceFileWithText(target, text));
    EXPECT_EQ(target.getSize(), 1200);
    folder.deleteRecursively();
}
} // namespace
