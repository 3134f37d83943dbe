#include "ControllerTestSupport.h"

#include "tests/instruments/SfzBrowserCheck.h"

using namespace apptest;

// The running program's module browser lists the groups of an SFZ bank: the
// controller installs the SFZ group reader at start-up.
TEST_F(ControllerTest, BrowserListsTheGroupsOfSfzBanks)
{
    PluginSelectorView::SetSfzGroupReader(nullptr);
    const juce::File folder = juce::File::createTempFile("banks");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File bank = sfzbrowser::WritePianoBank(folder);
    {
        auto controller = MakeController(juce::AudioProcessor::wrapperType_Standalone);
        EXPECT_EQ(sfzbrowser::BrowseBank(bank).groups, (std::vector<std::string>{"Soft", "Hard"}));
    }
    PluginSelectorView::SetSfzGroupReader(nullptr);
    folder.deleteRecursively();
}
