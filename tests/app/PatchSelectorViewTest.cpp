/*
 * Drives the patch browser without a controller, on a small folder tree written to disk for each
 * test. Opening a view fills column 0 from the instrument kind and the tree; choosing or focusing
 * a folder fills the column to its right, and choosing a patch ends in RunCommand, which PatchAPI
 * stores for comparison. The kind and the files are set before a view is opened, so a test that
 * changes either opens a new view. Rows shift with both, so most are looked up by name.
 */
#include "ControllerTestSupport.h"

#include "app/PatchSelectorView.h"
#include "core/DrawList.h"
#include "core/Texture.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "framework/RenderLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The program-wide API without a controller; it keeps the commands asked
// for.
class PatchAPI : public MotherModuleAPI
{
public:
    PatchAPI() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0) {}
    void RunCommand(int host, CommandKind kind, const std::string& text) override
    {
        // Kept in the order of the calls, so comparing the whole vector checks the number, order
        // and content of the commands at once.
        commands.push_back({host, kind, text});
    }
    struct Command
    {
        int host;
        CommandKind kind;
        std::string text;
        bool operator==(const Command& o) const { return host == o.host && kind == o.kind && text == o.text; }
    };
    std::vector<Command> commands;
};

// A render loop that never runs. It deletes a view handed to OpenView at once, because nothing
// here would free it later.
class NoLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 0; }
    void OpenView(View* view) override { delete view; }
};

// A folder gets a trailing slash, so one list of strings checks names, order and folder flags
// together: "Sub/" is a folder, "Sub" would be a file.
std::vector<std::string> Names(const std::vector<PatchBrowserItem>& column)
{
    std::vector<std::string> names;
    for (const PatchBrowserItem& item : column)
        names.push_back(item.isFolder ? item.name + "/" : item.name);
    return names;
}

// The API and the loop belong to the fixture and so outlive the views, which the tests keep in
// local variables.
class PatchBrowser : public apptest::ControllerTest
{
protected:
    void SetUp() override
    {
        apptest::ControllerTest::SetUp();
        patches = GetUserDataFolder().getChildFile("Patches/Tonvik");
        // Files left by an interrupted run would otherwise appear in the exact lists the tests
        // expect.
        patches.deleteRecursively();
        // Each entry has a purpose: "Only Text" holds no patch and must not be listed, while "live
        // sets" must be, though its only patch lies four levels down. The mixed capitals show that
        // sorting ignores case: alpha, Amber, Clean.
        for (const char* file : {"Folder/Sub/File.patch", "Folder/Sub/Other.patch", "Folder/Sub/notes.txt",
                                 "Folder/Sub/Deeper/Hidden.patch", "Folder/Top.patch", "live sets/a/b/c/Deep.patch",
                                 "Only Text/readme.txt", "Clean.patch", "alpha.patch", "Amber.patch"})
            Make(file);
        // Folders without a single file are left out of the list as well.
        ASSERT_TRUE(patches.getChildFile("Empty/Inner").createDirectory());
        // A link back up must not make the walk go round for ever.
        ASSERT_TRUE(
            patches.getChildFile("Folder").createSymbolicLink(patches.getChildFile("Folder/Sub/Deeper/up"), true));
        api.SetInstrumentKind(kInstrumentGuitar);
    }
    void TearDown() override
    {
        // The parent folder goes too, since a test may have added old patches beside the Tonvik
        // folder.
        patches.deleteRecursively();
        GetUserDataFolder().getChildFile("Patches").deleteRecursively();
        apptest::ControllerTest::TearDown();
    }
    void Make(const juce::String& relative) const
    {
        const juce::File file = patches.getChildFile(relative);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText("x"));
    }
    std::unique_ptr<PatchSelectorView> Open(const juce::String& current = {})
    {
        return std::make_unique<PatchSelectorView>(api, loop, current.toStdString());
    }
    // Compares the bare name, without the slash that Names adds, and returns the first match or
    // -1. An empty name finds the blank row under the built-in entries.
    static int Row(const PatchSelectorView& view, int column, const std::string& name)
    {
        const auto& items = view.GetColumn(column);
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    PatchAPI api;
    NoLoop loop;
    juce::File patches;
};
} // namespace

TEST_F(PatchBrowser, FirstColumnFollowsTheInstrumentKind)
{
    const std::vector<std::string> entries{"alpha.patch", "Amber.patch", "Clean.patch", "Folder/", "live sets/"};
    struct Case
    {
        int kind;
        std::vector<std::string> before, after;
    };
    // The built-in names and a blank row come before the tree's entries. Only the guitar kind has
    // rows after them, so its column has 4 + 5 + 2 = 11 rows, with Clean.patch at row 6.
    const Case cases[] = {
        {kInstrumentGuitar, {"NEW PATCH", "INTRODUCTION", "TONVIK MINI", ""}, {"", "TONVIK 2 IMPORT"}},
        {kInstrumentBass, {"NEW PATCH", "INTRODUCTION", "DUNMOR MINI", ""}, {}},
        {kInstrumentHexGuitar, {"NEW PATCH", "INTRODUCTION", "TONVIK HEX MINI", "STRING SEPARATION", ""}, {}},
        {kInstrumentCello, {"NEW PATCH", "INTRODUCTION", "ARVANE MINI", ""}, {}},
        {kInstrumentNetwork, {"NEW PATCH", "INTRODUCTION", ""}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        api.SetInstrumentKind(c.kind);
        auto view = Open();
        std::vector<std::string> expected = c.before;
        expected.insert(expected.end(), entries.begin(), entries.end());
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(Names(view->GetColumn(0)), expected);
        EXPECT_EQ(view->GetFocusItem(), -1);
    }
}

// Opening on Folder/Sub/File.patch fills the columns down to it and focuses it.
TEST_F(PatchBrowser, OpensOnTheCurrentPatch)
{
    auto view = Open(patches.getChildFile("Folder/Sub/File.patch").getFullPathName());
    EXPECT_EQ(view->GetTopSelection(), "Folder");
    EXPECT_EQ(view->GetSubSelection(), "Sub");
    // Files and folders are sorted together, not in two groups: "Sub/" stands before "Top.patch"
    // by its letter alone.
    EXPECT_EQ(Names(view->GetColumn(1)), (std::vector<std::string>{"Sub/", "Top.patch"}));
    EXPECT_EQ(Names(view->GetColumn(2)), (std::vector<std::string>{"File.patch", "Other.patch"}));
    EXPECT_EQ(view->GetFocusColumn(), 2);
    EXPECT_EQ(view->GetFocusItem(), 0);

    // Outside the folder, a built-in name or a missing file: nothing chosen.
    for (const juce::String& current : {juce::String("/tmp/elsewhere/File.patch"), juce::String("INTRODUCTION"),
                                        patches.getChildFile("Folder/Gone.patch").getFullPathName()})
    {
        auto other = Open(current);
        EXPECT_EQ(other->GetFocusItem(), -1) << current;
        // Holds for Gone.patch too: its folder exists, but the view does not open part of the way.
        EXPECT_TRUE(other->GetColumn(1).empty());
    }
}

TEST_F(PatchBrowser, ChoicesQueueTheirCommands)
{
    struct Step
    {
        int column;
        const char* name;
        bool staysOpen;
        std::vector<PatchAPI::Command> commands; // queued by this step
    };
    // The steps share one view and their order matters: "Folder" fills column 1 for the next two
    // steps, and "Sub" fills column 2 for the last. Patches are named by their path below the
    // Tonvik folder, as in "Folder/Top.patch". Folders and the blank row queue nothing and keep
    // the browser open.
    const Step steps[] = {
        {0, "NEW PATCH", false, {{0, kCommandClearPatch, ""}}},
        {0, "TONVIK MINI", false, {{0, kCommandLoadPatch, "TONVIK MINI"}}},
        {0, "Clean.patch", false, {{0, kCommandLoadPatch, "Clean.patch"}}},
        {0, "", true, {}},
        {0, "Folder", true, {}},
        {1, "Top.patch", false, {{0, kCommandLoadPatch, "Folder/Top.patch"}}},
        {1, "Sub", true, {}},
        {2, "Other.patch", false, {{0, kCommandLoadPatch, "Folder/Sub/Other.patch"}}},
    };
    auto view = Open();
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        api.commands.clear();
        const int row = Row(*view, step.column, step.name);
        // Stops here if the name is not in the column, as when an earlier step failed to open its
        // folder, instead of selecting row -1.
        ASSERT_GE(row, 0);
        EXPECT_EQ(view->SelectItem(row, step.column, 0.0f), step.staysOpen);
        EXPECT_EQ(api.commands, step.commands);
    }
    // Column 2 shows only the patch files directly in the folder.
    EXPECT_EQ(Names(view->GetColumn(2)), (std::vector<std::string>{"File.patch", "Other.patch"}));

    // STRING SEPARATION loads and stays open.
    api.SetInstrumentKind(kInstrumentHexGuitar);
    // This entry is listed for the hex guitar kind only, so a view opened after the change is
    // needed.
    auto hex = Open();
    api.commands.clear();
    EXPECT_TRUE(hex->SelectItem(Row(*hex, 0, "STRING SEPARATION"), 0, 0.0f));
    EXPECT_EQ(api.commands, (std::vector<PatchAPI::Command>{{0, kCommandLoadPatch, "STRING SEPARATION"}}));

    // The legacy folder lists every file below it; an .opatch loads by path.
    const juce::File legacy = GetUserDataFolder().getChildFile("Patches");
    // Created before the guitar view is opened. It lies beside the Tonvik folder, not in it, so it
    // can be reached only through the import entry.
    ASSERT_TRUE(legacy.getChildFile("Old/Song.opatch").create());
    api.SetInstrumentKind(kInstrumentGuitar);
    auto guitar = Open();
    EXPECT_TRUE(guitar->SelectItem(Row(*guitar, 0, "TONVIK 2 IMPORT"), 0, 0.0f));
    const int old = Row(*guitar, 1, "Old/Song.opatch");
    ASSERT_GE(old, 0);
    // The flag is set although the row is a file, so in this column it does not tell what a choice
    // does: selecting the row queues a load and returns false.
    EXPECT_TRUE(guitar->GetColumn(1)[static_cast<size_t>(old)].isFolder);
    api.commands.clear();
    EXPECT_FALSE(guitar->SelectItem(old, 1, 0.0f));
    EXPECT_EQ(api.commands, (std::vector<PatchAPI::Command>{
                                {0, kCommandLoadPatch, legacy.getFullPathName().toStdString() + "/Old/Song.opatch"}}));
}

TEST_F(PatchBrowser, FocusPreviewsAndLettersWrap)
{
    auto view = Open();
    EXPECT_TRUE(view->FocusItem(Row(*view, 0, "live sets"), 0));
    EXPECT_EQ(Names(view->GetColumn(1)), (std::vector<std::string>{"a/"}));
    EXPECT_TRUE(view->FocusItem(0, 1));
    EXPECT_TRUE(view->GetColumn(2).empty()); // "a" holds folders only
    // Column 2 can take the focus even while it is empty. Column 3 does not exist and is refused.
    EXPECT_TRUE(view->FocusItem(0, 2));
    EXPECT_FALSE(view->FocusItem(0, 3));

    const int alpha = Row(*view, 0, "alpha.patch");
    const int amber = Row(*view, 0, "Amber.patch");
    // The search starts after the given row and ignores case. With alpha at row 4 and Amber at row
    // 5, 'A' from row 0 gives 4, from 4 gives 5, and from 5 runs past the end and comes back to 4.
    EXPECT_EQ(view->FindItemByKey(0, 0, 'A'), alpha);
    EXPECT_EQ(view->FindItemByKey(0, alpha, 'A'), amber);
    EXPECT_EQ(view->FindItemByKey(0, amber, 'A'), alpha); // wraps
    EXPECT_EQ(view->FindItemByKey(0, 0, 'Q'), -1);
    EXPECT_EQ(view->FindItemByKey(5, 0, 'A'), -1);

    // Drawing: a patch without its ending, a folder in capitals with ">>".
    const auto owned = std::make_unique<SecretTexture>(1);
    Texture* texture = owned.get();
    ASSERT_TRUE(view->DrawItem(*texture, Row(*view, 0, "Clean.patch"), 0));
    EXPECT_TRUE(texture->GetLayer(0)->ContainsText("Clean"));
    // Without this the layer would still hold the text of the first item, and the next checks
    // could match it.
    texture->Clear();
    ASSERT_TRUE(view->DrawItem(*texture, Row(*view, 0, "live sets"), 0));
    EXPECT_TRUE(texture->GetLayer(0)->ContainsText("LIVE SETS"));
    EXPECT_TRUE(texture->GetLayer(0)->ContainsText(">>"));
    EXPECT_FALSE(view->DrawItem(*texture, 99, 0));
}
