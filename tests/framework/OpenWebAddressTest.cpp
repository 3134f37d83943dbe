// Web addresses go to the desktop opener as one argument, never through a shell.
#include "framework/OpenWebAddress.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
// An "xdg-open" of our own first on PATH that writes its arguments to a file.
class FakeOpener
{
public:
    FakeOpener() : folder(juce::File::createTempFile("tonvik_opener"))
    {
        folder.createDirectory();
        const juce::File script = folder.getChildFile("xdg-open");
        script.replaceWithText("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + calls().getFullPathName() + "\"\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", (folder.getFullPathName() + ":" + juce::String(oldPath)).toRawUTF8(), 1);
    }
    ~FakeOpener()
    {
        setenv("PATH", oldPath.c_str(), 1);
        folder.deleteRecursively();
    }
    juce::File calls() const { return folder.getChildFile("calls.txt"); }

    // The lines written once n calls arrived (waits up to 5 s).
    juce::StringArray WaitForCalls(int n) const
    {
        for (int i = 0; i < 500; ++i)
        {
            juce::StringArray lines;
            calls().readLines(lines);
            lines.removeEmptyStrings();
            if (lines.size() >= n)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    juce::File folder;
    std::string oldPath;
};
} // namespace

TEST(OpenWebAddress, OnlyHttpAndHttpsAddressesAreWebAddresses)
{
    for (const char* url :
         {"http://corvane.com", "https://corvane.com/tonvik?a=1&b=2", "HTTPS://x.org/", "https://x.org/a;b$(c)`d`"})
        EXPECT_TRUE(IsWebAddress(url)) << url;
    for (const char* url :
         {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://x.org", "http://", "https:///path",
          "https://x.org/a b", "https://x.org/\n", "-https://x.org", "/usr/bin/xterm", "mailto:me@x.org"})
        EXPECT_FALSE(IsWebAddress(url)) << url;
}

TEST(OpenWebAddress, TheAddressReachesTheOpenerAsOneUntouchedArgument)
{
    FakeOpener opener;
    // Refused addresses start nothing.
    EXPECT_FALSE(OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(OpenWebAddress("x; touch /tmp/tonvik_pwned"));

    const std::string tricky = "https://x.org/a;touch${IFS}/tmp/tonvik_pwned&b=$(id)'\"`id`";
    ASSERT_TRUE(OpenWebAddress(tricky));
    const juce::StringArray lines = opener.WaitForCalls(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toStdString(), "1|" + tricky);
    EXPECT_FALSE(juce::File("/tmp/tonvik_pwned").exists());
}
