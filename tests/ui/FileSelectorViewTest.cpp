// The file selector on a real folder tree: the entries it shows (compared
// with find's listing), their texts and the highlight of the current folder,
// and where each pick leads.
#include "PageTest.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "ui/FileSelectorView.h"

#include <memory>
#include <string>
#include <vector>

using uitest::PageTest;

namespace
{
// T holds ".hidden", "Samples/" (with "Inner/" and "kick.wav"), "take1.wav"
// and "Loops.old/".
class FileSelectorViewTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // createTempFile only picks an unused name; nothing exists on disk until createDirectory
        // makes the folder.
        root = juce::File::createTempFile("tonvik_files");
        ASSERT_TRUE(root.createDirectory());
        ASSERT_TRUE(root.getChildFile(".hidden").replaceWithText("x"));
        // This creates the missing parent Samples as well, which has to exist before kick.wav can
        // be written into it.
        ASSERT_TRUE(root.getChildFile("Samples/Inner").createDirectory());
        ASSERT_TRUE(root.getChildFile("Samples/kick.wav").replaceWithText("x"));
        ASSERT_TRUE(root.getChildFile("take1.wav").replaceWithText("x"));
        ASSERT_TRUE(root.getChildFile("Loops.old").createDirectory());
        // The fourth visible entry of the root, and the one folder here besides Inner and
        // Loops.old that has nothing in it.
        ASSERT_TRUE(root.getChildFile("Empty").createDirectory());
    }
    void TearDown() override
    {
        PageTest::TearDown();
        root.deleteRecursively();
    }
    // ASSERT macros return void and can't be used in a function with a result, so a page of the
    // wrong type is recorded as a failure and returned as null. Callers assert on the pointer
    // before they use it.
    FileSelectorView* OpenAt(const juce::File& folder)
    {
        View* made = loop->CreateFileSelector(folder.getFullPathName().toStdString());
        auto* page = dynamic_cast<FileSelectorView*>(made);
        EXPECT_NE(page, nullptr);
        return page != nullptr ? Open(page) : nullptr;
    }
    // Gives the item number that DrawItem and SelectItem take, or -1 if the file is not listed.
    // Tests look numbers up this way because the order of the entries depends on the file system.
    static int IndexOf(const juce::Array<juce::File>& entries, const juce::File& file) { return entries.indexOf(file); }
    // The bytes the page draws for an item, and those of the expected drawing.
    static std::string Drawn(FileSelectorView& page, int item, int column)
    {
        // A new texture for each call keeps the drawing of one item from mixing with that of
        // another.
        std::unique_ptr<ModuleAPI> api(page.GetAPI()->CreateModuleAPI());
        Texture* texture = api->CreateTexture(kTextureDrawn);
        EXPECT_TRUE(page.DrawItem(*texture, item, column));
        return Bytes(*texture->GetLayer(0));
    }
    // Builds by hand the draw list an entry should produce. The highlight has to be added before
    // the text, since the comparison covers the order of the commands as well as their contents.
    static std::string Expected(const char* text, bool highlighted)
    {
        DrawList layer;
        if (highlighted)
            layer.ColourRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Color(FileSelectorView::kHighlight));
        layer.ColourText(text, 0.0f, 0.0f, 1.0f, 1.0f, Color(0xFFFFFFFF));
        return Bytes(layer);
    }
    // The length is passed explicitly because the recorded commands are binary and may contain
    // zero bytes, which would end a plain C string early.
    static std::string Bytes(const DrawList& layer)
    {
        return std::string(reinterpret_cast<const char*>(layer.buffer.data), static_cast<size_t>(layer.buffer.size));
    }
    // find's listing of the folder without dot names, in its order.
    static std::vector<std::string> Find(const juce::File& folder)
    {
        // The minimum depth leaves out the folder itself and the maximum depth keeps find from
        // descending into subfolders. The arguments go to find without a shell, so the pattern for
        // dot names needs no quoting. find does not sort, so comparing with this result also
        // checks that the page keeps the directory's own order.
        juce::ChildProcess find;
        EXPECT_TRUE(find.start(juce::StringArray{"find", folder.getFullPathName(), "-mindepth", "1", "-maxdepth", "1",
                                                 "!", "-name", ".*"}));
        juce::StringArray lines;
        lines.addLines(find.readAllProcessOutput());
        lines.removeEmptyStrings();
        std::vector<std::string> paths;
        for (const juce::String& line : lines)
            paths.push_back(line.toStdString());
        return paths;
    }
    // find prints each entry behind the start path it was given, here a full path, so full paths
    // are what the two lists can be compared by.
    static std::vector<std::string> Paths(const juce::Array<juce::File>& entries)
    {
        std::vector<std::string> paths;
        for (const juce::File& f : entries)
            paths.push_back(f.getFullPathName().toStdString());
        return paths;
    }

    juce::File root;
};
} // namespace

TEST_F(FileSelectorViewTest, TheParentsEntriesShowWithoutDotNamesAndTheCurrentFolderHighlighted)
{
    const juce::File samples = root.getChildFile("Samples");
    FileSelectorView* page = OpenAt(samples);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetKind(), 1);
    EXPECT_EQ(page->GetFolder(), samples);
    EXPECT_EQ(Paths(page->GetParentEntries()), Find(root));
    EXPECT_EQ(Paths(page->GetFolderEntries()), Find(samples));
    // Column 0 lists the folder's siblings and itself: Samples, take1.wav, Loops.old and Empty,
    // with .hidden left out. Column 1 lists what is inside Samples: Inner and kick.wav. Column 2
    // has no list behind it.
    EXPECT_EQ(page->GetItemCount(0), 4);
    EXPECT_EQ(page->GetItemCount(1), 2);
    EXPECT_EQ(page->GetItemCount(2), 0);

    struct Case
    {
        const char* name;
        const char* text;
        bool highlighted;
    };
    // The text stops before the extension and a folder gets a slash after it. This holds for
    // folders with a dot too: Loops.old becomes "Loops/". Only the folder the page is at is
    // highlighted.
    const Case cases[] = {
        {"Samples", "Samples/", true},
        {"take1.wav", "take1", false},
        {"Loops.old", "Loops/", false},
        {"Empty", "Empty/", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int item = IndexOf(page->GetParentEntries(), root.getChildFile(c.name));
        // Stops here if the entry is missing, so that -1 is never drawn as an item.
        ASSERT_GE(item, 0);
        EXPECT_EQ(FileSelectorView::EntryText(root.getChildFile(c.name)), c.text);
        EXPECT_EQ(Drawn(*page, item, 0), Expected(c.text, c.highlighted));
    }
    EXPECT_EQ(IndexOf(page->GetParentEntries(), root.getChildFile(".hidden")), -1);
    // Beyond the lists nothing is drawn.
    std::unique_ptr<ModuleAPI> api(page->GetAPI()->CreateModuleAPI());
    Texture* texture = api->CreateTexture(kTextureDrawn);
    // Items run from 0 to 3 in column 0, so 4 is the first one past the end. Both refused calls
    // share one texture, and its layer must still be empty after them.
    EXPECT_FALSE(page->DrawItem(*texture, 4, 0));
    EXPECT_FALSE(page->DrawItem(*texture, 0, 2));
    EXPECT_EQ(texture->GetLayer(0)->Size(), 0);

    // The list draws the parent's column with the highlighted item among them.
    bool samplesShown = false;
    // Some sprites have no texture, so the pointer is tested before its layer is searched for the
    // text.
    for (const Sprite& s : driver.drawn.at(0))
        samplesShown = samplesShown || (s.texture != nullptr && s.texture->GetLayer(0)->ContainsText("Samples/"));
    EXPECT_TRUE(samplesShown);
}

TEST_F(FileSelectorViewTest, PicksGoUpIntoSiblingsAndDownAndAFileClosesThePage)
{
    const juce::File inner = root.getChildFile("Samples/Inner");
    FileSelectorView* page = OpenAt(inner);
    ASSERT_NE(page, nullptr);

    // The highlighted current folder twice: up two levels.
    EXPECT_TRUE(page->SelectItem(IndexOf(page->GetParentEntries(), inner), 0, 0.5f));
    // The current folder stands among its siblings in column 0. Picking it there leads to its
    // parent, whereas picking another folder of that column moves sideways to it.
    EXPECT_EQ(page->GetFolder(), root.getChildFile("Samples"));
    EXPECT_TRUE(page->SelectItem(IndexOf(page->GetParentEntries(), root.getChildFile("Samples")), 0, 0.5f));
    EXPECT_EQ(page->GetFolder(), root);
    EXPECT_EQ(Paths(page->GetFolderEntries()), Find(root));

    // Down through the current folder's own column, then a sibling.
    EXPECT_TRUE(page->SelectItem(IndexOf(page->GetFolderEntries(), root.getChildFile("Samples")), 1, 0.0f));
    EXPECT_EQ(page->GetFolder(), root.getChildFile("Samples"));
    const juce::File loops = root.getChildFile("Loops.old");
    EXPECT_TRUE(page->SelectItem(IndexOf(page->GetParentEntries(), loops), 0, 0.5f));
    EXPECT_EQ(page->GetFolder(), loops);
    EXPECT_EQ(Paths(page->GetParentEntries()), Find(root)); // the same siblings
    // The siblings are unchanged but the highlight has to follow the current folder: Loops.old now
    // draws with it and Samples without.
    const int item = IndexOf(page->GetParentEntries(), loops);
    EXPECT_EQ(Drawn(*page, item, 0), Expected("Loops/", true));
    EXPECT_EQ(Drawn(*page, IndexOf(page->GetParentEntries(), root.getChildFile("Samples")), 0),
              Expected("Samples/", false));
    EXPECT_EQ(page->GetItemCount(1), 0); // an empty folder

    // The page keeps drawing after each change; a file closes it.
    driver.Run(*loop);
    ASSERT_EQ(Overlay(), page);
    // Picking a file does not change the folder. The page is gone once the next frame has run, so
    // that frame comes before the check, and the page pointer is not used after it.
    EXPECT_TRUE(page->SelectItem(IndexOf(page->GetParentEntries(), root.getChildFile("take1.wav")), 0, 0.5f));
    driver.Run(*loop);
    EXPECT_TRUE(RackAlone());
}

TEST_F(FileSelectorViewTest, AnItemPastTheListClosesThePageAndAnotherColumnDoesNothing)
{
    FileSelectorView* page = OpenAt(root.getChildFile("Samples"));
    ASSERT_NE(page, nullptr);
    // Column 2 has no entries, yet item 7 there neither closes the page nor moves it. Item 99 in
    // column 1, past the two entries of Samples, does close it. SelectItem returns true in both
    // cases, so only the frame run afterwards tells them apart.
    EXPECT_TRUE(page->SelectItem(7, 2, 0.0f));
    driver.Run(*loop);
    ASSERT_EQ(Overlay(), page);
    EXPECT_EQ(page->GetFolder(), root.getChildFile("Samples"));
    EXPECT_TRUE(page->SelectItem(99, 1, 0.0f));
    driver.Run(*loop);
    EXPECT_TRUE(RackAlone());
}

TEST_F(FileSelectorViewTest, AClickOnTheHighlightedRowGoesUpAndTheListStartsAgainAtItsTop)
{
    FileSelectorView* page = OpenAt(root.getChildFile("Samples/Inner"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetItemCount(0), 2); // Inner/ and kick.wav
    const int item = IndexOf(page->GetParentEntries(), root.getChildFile("Samples/Inner"));
    // The row the list drew the item in (the list sits on the right third).
    const Sprite column(driver.area, 0.67f, 0.0f, 0.33f, 1.0f);
    // The row's top is the item number plus the scroll position, as a fraction of the rows in the
    // column. With 10 rows and position 0, item 1 would start at 0.1 of the column's height and be
    // 0.1 high.
    const float position = page->GetColumnState(0).drawnPosition;
    const int rows = page->GetRowsPerColumn();
    const Sprite row(column, 0.0f, (static_cast<float>(item) + position) / static_cast<float>(rows), 1.0f,
                     1.0f / static_cast<float>(rows));
    Click(row);
    ASSERT_EQ(Overlay(), page);
    EXPECT_EQ(page->GetFolder(), root.getChildFile("Samples"));
    // The new list is drawn once before its state is read: no item has the focus, and column 0 has
    // gone from the two entries of Samples to the four of the root.
    driver.Run(*loop);
    EXPECT_EQ(page->GetFocusItem(), -1);
    EXPECT_EQ(page->GetItemCount(0), 4); // T's entries now
}

TEST_F(FileSelectorViewTest, ARelativePathListsNothing)
{
    FileSelectorView* page = OpenAt(root.getChildFile("Samples"));
    ASSERT_NE(page, nullptr);
    // A default File has an empty path, so there is neither a folder nor a parent to list, and
    // both columns must drop the entries they had.
    page->SetFolder(juce::File());
    EXPECT_EQ(page->GetItemCount(0), 0);
    EXPECT_EQ(page->GetItemCount(1), 0);
    // The name matches a folder in the test's tree, but without a full path it is not looked up
    // there and both columns stay empty.
    View* relative = loop->CreateFileSelector("Samples");
    auto* selector = dynamic_cast<FileSelectorView*>(relative);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->GetItemCount(0), 0);
    EXPECT_EQ(selector->GetItemCount(1), 0);
    // This page was never passed to Open, so the test still owns it and deletes it here; selector
    // points to the same object.
    delete relative;
}
