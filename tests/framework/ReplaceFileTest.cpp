#include "framework/ReplaceFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
// Every write past `bytes` bytes of a file fails (short) while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }

private:
    rlimit saved{};
    void (*handler)(int) = nullptr;
};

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
