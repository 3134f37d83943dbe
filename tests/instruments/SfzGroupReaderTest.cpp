/*
 * Checks the SFZ group labels twice: read directly from a file or a built-in bank, and through the
 * module browser, which gets them from an installed reader.
 */
#include "SfzBrowserCheck.h"

#include "instruments/samplers/SfzGroupReader.h"

#include <gtest/gtest.h>

namespace
{
TEST(SfzGroupReader, LabelsOfFilesAndBuiltInBanks)
{
    const juce::File file = juce::File::createTempFile("bank.sfz");
    ASSERT_TRUE(file.replaceWithText("<region> sample=a.wav\n<group> group_label=Soft\n<region> sample=b.wav\n"));
    // The region ahead of any group header gets a group of its own, named by its position.
    EXPECT_EQ(ReadSfzGroupLabels(file.getFullPathName().toStdString()), (std::vector<std::string>{"Group 1", "Soft"}));
    EXPECT_EQ(ReadSfzGroupLabels("/Corvane/Brass.sfz"), (std::vector<std::string>{"Sus", "Stacc"}));
    EXPECT_TRUE(ReadSfzGroupLabels("/no/such/bank.sfz").empty());
    file.deleteFile();
}

// The module browser lists a bank's groups once the reader is installed, and
// choosing one queues "<bank path>/<label>".
TEST(SfzGroupReader, TheBrowserListsABanksGroups)
{
    const juce::File folder = juce::File::createTempFile("banks");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File bank = sfzbrowser::WritePianoBank(folder);

    // The reader is shared by all browsers, so the test clears it first to see an empty list and
    // again at the end for later tests.
    PluginSelectorView::SetSfzGroupReader(nullptr);
    EXPECT_TRUE(sfzbrowser::BrowseBank(bank).groups.empty());

    InstallSfzGroupReader();
    const sfzbrowser::Browsed browsed = sfzbrowser::BrowseBank(bank);
    EXPECT_EQ(browsed.groups, (std::vector<std::string>{"Soft", "Hard"}));
    EXPECT_EQ(browsed.loads, (std::vector<std::string>{bank.getFullPathName().toStdString() + "/Hard"}));

    PluginSelectorView::SetSfzGroupReader(nullptr);
    folder.deleteRecursively();
}
} // namespace
