// The folder choice command through the controller's queue and timer, with
// JUCE's own folder dialog (no desktop dialog program is installed here):
// a chosen folder is stored under the key, a cancel keeps the old value, and
// a folder whose name would break the folders file is refused.
#include "app/ControllerTestSupport.h"

#include "app/CommandFifo.h"
#include "app/SelectFolderCommand.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace
{
juce::FileBrowserComponent* FindBrowser(juce::Component& parent)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(&parent))
        return browser;
    for (juce::Component* child : parent.getChildren())
        if (auto* found = FindBrowser(*child))
            return found;
    return nullptr;
}

class SelectFolderCommandTest : public apptest::ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        controller = apptest::MakeController();
        root = juce::File::createTempFile("choose");
        ASSERT_TRUE(root.createDirectory());
    }
    void TearDown() override
    {
        controller.reset();
        root.deleteRecursively();
    }

    // Runs the message loop (the controller's timer among it) until done
    // answers true, at most 30 s (only a failing test waits that long).
    static bool RunUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1500 && !done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return done();
    }
    void Queue(const std::string& key)
    {
        auto command = std::make_unique<TonvikInterface::SelectFolderCommand>(key);
        command->controller = controller.get();
        ASSERT_TRUE(PushCommand(controller->GetCommandQueue(), std::move(command)));
    }
    // Waits for the folder dialog, checks how it starts and answers it:
    // folder chosen (result 1) or cancelled (result 0).
    void Answer(const juce::File& folder, int result)
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        ASSERT_TRUE(RunUntil([&dialog] {
            dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
            return dialog != nullptr;
        }));
        EXPECT_EQ(dialog->getName(), "Select a folder");
        juce::FileBrowserComponent* browser = FindBrowser(*dialog);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->getRoot(), juce::File::getSpecialLocation(juce::File::userHomeDirectory));
        if (folder != juce::File())
            browser->setRoot(folder);
        dialog->exitModalState(result);
    }
    std::string TakeLog() { return apptest::TakeModuleLog(*controller); }

    std::unique_ptr<TonvikInterface> controller;
    juce::File root;
};
} // namespace

TEST_F(SelectFolderCommandTest, AChosenFolderIsStoredUnderTheKey)
{
    const juce::File folder = root.getChildFile("Scala tunings $(id)");
    ASSERT_TRUE(folder.createDirectory());
    controller->SetSetting("tunings", "/old");
    Queue("tunings");
    Answer(folder, 1);
    ASSERT_TRUE(RunUntil([this] { return controller->IsIdle(); }));
    EXPECT_EQ(controller->GetSetting("tunings"), folder.getFullPathName().toStdString());
}

TEST_F(SelectFolderCommandTest, ACancelledChooserKeepsTheOldValueAndFinishes)
{
    controller->SetSetting("samplebanks", "/old/banks");
    Queue("samplebanks");
    Answer(root, 0);
    ASSERT_TRUE(RunUntil([this] { return controller->IsIdle(); }));
    EXPECT_EQ(controller->GetSetting("samplebanks"), "/old/banks");
}

TEST_F(SelectFolderCommandTest, AFolderThatWouldNotReadBackIsRefused)
{
    const juce::File folder = root.getChildFile("say \"hi\"");
    ASSERT_TRUE(folder.createDirectory());
    controller->SetSetting("reverbs", "/old/irs");
    TakeLog();
    Queue("reverbs");
    Answer(folder, 1);
    ASSERT_TRUE(RunUntil([this] { return controller->IsIdle(); }));
    EXPECT_EQ(controller->GetSetting("reverbs"), "/old/irs");
    EXPECT_NE(TakeLog().find("Folder not taken for reverbs"), std::string::npos);

    for (const char* path : {"/a\"b", "/a\nb", "/a\rb"})
        EXPECT_FALSE(TonvikInterface::SelectFolderCommand::IsStorablePath(path)) << path;
    for (const char* path : {"/a b", "/a'b", "/a$(b)", "/ä/ß"})
        EXPECT_TRUE(TonvikInterface::SelectFolderCommand::IsStorablePath(path)) << path;
}
