// Folders go to the desktop opener as one argument, never through a shell.
#include "framework/DesktopOpener.h"
#include "tests/support/FakeOpener.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using testsupport::FakeOpener;

TEST(DesktopOpener, RevealShowsTheFolderOrTheFilesFolderUnchanged)
{
    FakeOpener opener;
    const juce::File root = juce::File::createTempFile("reveal");
    // The name holds a space, a command substitution, backquotes and a semicolon, so a shell on
    // the way would split the path or run the touch, which the check for "pwned" in the working
    // directory looks for.
    const juce::File folder = root.getChildFile("a $(touch pwned) `id` ; b");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File file = folder.getChildFile("song 'x'.wav");
    ASSERT_TRUE(file.replaceWithText("x"));

    // Nothing starts for paths that name nothing to show.
    EXPECT_FALSE(RevealInFileBrowser(""));
    EXPECT_FALSE(RevealInFileBrowser("relative/folder"));
    EXPECT_FALSE(RevealInFileBrowser("/no/such/folder/anywhere"));

    ASSERT_TRUE(RevealInFileBrowser(folder.getFullPathName().toStdString()));
    ASSERT_TRUE(RevealInFileBrowser(file.getFullPathName().toStdString()));
    // A missing child still has a parent folder to show, so this call must end up at the same
    // folder as the two before it, and the loop below can expect one identical line for the three.
    ASSERT_TRUE(RevealInFileBrowser(folder.getChildFile("gone").getFullPathName().toStdString()));
    const juce::StringArray lines = opener.WaitForCalls(3);
    ASSERT_EQ(lines.size(), 3);
    for (const juce::String& line : lines)
        EXPECT_EQ(line, "1|" + folder.getFullPathName());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    root.deleteRecursively();
}
