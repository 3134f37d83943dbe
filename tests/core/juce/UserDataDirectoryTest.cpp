/*
 * Checks that asking for a user data folder creates it below HOME and returns its path, and that
 * the path comes back even when creation fails. A global test environment points HOME at a new
 * temporary folder before the tests run and removes it afterwards. Its static folder is what the
 * tests compare with, and it stays empty if that setup failed.
 */
#include "core/juce/UserDataDirectory.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// The tests of this program run with HOME in a folder of their own, so that
// nothing touches the real ~/.config.
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/tonvik-home-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
        {
            folder = pattern;
            setenv("HOME", pattern, 1);
        }
    }
    void TearDown() override
    {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    static std::string folder;
};
std::string TemporaryHome::folder;

// Registered during static initialisation; googletest takes ownership of the object and deletes
// it.
[[maybe_unused]] ::testing::Environment* const home = ::testing::AddGlobalTestEnvironment(new TemporaryHome);
} // namespace

TEST(UserDataDirectory, CorvaneFolderInTheUserConfigFolder)
{
    // Without the temporary folder HOME would still be the real one, so the test stops before
    // creating anything.
    ASSERT_FALSE(TemporaryHome::folder.empty());
    const std::string base = GetUserDataDirectory("");
    EXPECT_EQ(base, TemporaryHome::folder + "/.config/Corvane");
    EXPECT_TRUE(std::filesystem::is_directory(base));

    const std::string plugins = GetUserDataDirectory("Plugins");
    EXPECT_EQ(plugins, base + "/Plugins");
    ASSERT_TRUE(std::filesystem::is_directory(plugins));

    // A second call gives the same path and leaves the folder as it is.
    std::ofstream(plugins + "/VST3_x.txt") << "kept";
    EXPECT_EQ(GetUserDataDirectory("Plugins"), plugins);
    EXPECT_TRUE(std::filesystem::exists(plugins + "/VST3_x.txt"));

    const std::string nested = GetUserDataDirectory("Patches/Live Set");
    EXPECT_EQ(nested, base + "/Patches/Live Set");
    EXPECT_TRUE(std::filesystem::is_directory(nested));
}

TEST(UserDataDirectory, FolderThatCannotBeCreatedIsReportedAndStillReturned)
{
    const std::string base = GetUserDataDirectory("");
    // A regular file in the place of the parent folder makes creating Inner fail.
    std::ofstream(base + "/Blocked") << "a file, not a folder";
    ::testing::internal::CaptureStdout();
    const std::string path = GetUserDataDirectory("Blocked/Inner");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(path, base + "/Blocked/Inner");
    EXPECT_FALSE(std::filesystem::exists(path));
    // rfind from position 0 gives 0 only if the output starts with this text.
    EXPECT_EQ(printed.rfind("error creating dir ", 0), 0u) << printed;
}
