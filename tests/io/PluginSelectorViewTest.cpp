/*
 * Drives the plug-in browser as a user would, choosing rows by caption in its columns, and checks
 * the captions it lists and the texts it sends to be loaded. A fake API supplies the catalogue
 * lists and records loads and messages, while a fixture holds the slot chain and a temporary
 * folder for resource files. Discovered resources, sampler folders, the group reader and the
 * discovery clock are static state shared between browsers, so the fixture clears or restores them
 * around each test. Lists and settings must be in place before a browser is opened, and resources
 * before their category is chosen, because the rows are built then.
 */
#include "tests/framework/FactoryTestSupport.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "core/juce/UserDataDirectory.h"
#include "engine/OndrelPlayer.h"
#include "framework/RenderLoop.h"
#include "io/DiscoveredResources.h"
#include "io/HeaderPluginSelectorView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using factorytest::RecordingAPI;

namespace
{
// The chain module's API as the browser uses it: chosen settings, catalogue
// lists and file types; it keeps the loads and messages.
class BrowserAPI : public RecordingAPI
{
public:
    // Indexing the map gives an empty list for a category no test has filled, so a browser may ask
    // for any category without setup.
    std::vector<PluginListEntry> GetPluginList(int category) override { return lists[category]; }
    bool IsKnownFileType(const std::string& name) override
    {
        // The made-up "/x/" turns a bare name into an absolute path, which juce::File expects.
        // "Violin.WAV" gives ".WAV", then "WAV", then "wav", which is in the known list; a name
        // without an extension is not known.
        const juce::String extension = juce::File(juce::String("/x/") + name.c_str()).getFileExtension();
        return known.contains(extension.fromFirstOccurrenceOf(".", false, false).toLowerCase());
    }
    void LoadPluginAt(uint64_t node, const std::string& text) override { loads.push_back({node, text}); }
    void PostMessage(const std::string& text) override { messages.push_back(text); }

    std::map<int, std::vector<PluginListEntry>> lists;
    juce::StringArray known{"wav", "sfz"};
    // Node id and load text in call order. An empty text is a real entry here, so emptying a slot
    // can be told from loading nothing.
    std::vector<std::pair<uint64_t, std::string>> loads;
    std::vector<std::string> messages;
};

class NoLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 0; }
    // Takes ownership: the view is destroyed at once, so it does not leak and the caller must not
    // touch it afterwards.
    void OpenView(View* view) override { delete view; }
};

PluginListEntry Entry(const std::string& name, const std::string& category = "")
{
    // The id differs from the name, so a test can see whether a load text came from the payload or
    // from the caption.
    return {name, "id:" + name, "", category};
}

std::vector<PluginListEntry> Entries(int n, const std::string& category = "")
{
    std::vector<PluginListEntry> entries;
    for (int i = 0; i < n; ++i)
        entries.push_back(Entry("Plugin " + std::to_string(i), category));
    return entries;
}

std::vector<std::string> Captions(const std::vector<PluginBrowserEntry>& column)
{
    std::vector<std::string> captions;
    for (const PluginBrowserEntry& row : column)
        captions.push_back(row.caption);
    return captions;
}

// Gives the first match, or -1. The empty caption occurs three times in column 0, and the search
// stops at row 1.
int Find(const std::vector<PluginBrowserEntry>& column, const std::string& caption)
{
    for (size_t i = 0; i < column.size(); ++i)
        if (column[i].caption == caption)
            return static_cast<int>(i);
    return -1;
}

// The rows when no scripts are discovered and the amp setting is not on, so there is no LUA row.
// "Pitch Filter" at index 12 comes from the note module list filled in SetUp.
const std::vector<std::string> kColumn0{
    "REMOVE PLUGIN", "",        "NOTEWRIGHTS",    "INSTRUMENTS", "SAMPLER", "TOOLS",        "EFFECTS",
    "CABINET IR",    "REVERBS", "BACKING TRACKS", "TUNINGS",     "",        "Pitch Filter", ""};

class PluginBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DiscoveredResources::Clear();
        root = juce::File::createTempFile("browser");
        ASSERT_TRUE(root.createDirectory());
        api.lists[kListNoteModules] = {Entry("Pitch Filter")};
        // Every browser here finds its discovery done (a later browser of
        // the run) unless a test starts one.
        PluginSelectorView::AllowNextDiscovery();
        auto first = Open();
        // The wait must come before the second clear, or the running discovery could add results
        // after it. What it found on this machine would then turn up among the expected rows.
        WaitForDiscovery(*first);
        DiscoveredResources::Clear();
    }
    void TearDown() override
    {
        // These statics outlive the fixture and would leak into the next test. The browsers a test
        // holds in local variables are already destroyed when this runs.
        PluginSelectorView::SetSfzGroupReader(nullptr);
        PluginSelectorView::SamplerFolders() = saved;
        DiscoverResourcesThread::SetClockOfNewDiscoveries(nullptr);
        DiscoveredResources::Clear();
        root.deleteRecursively();
    }

    std::unique_ptr<HeaderPluginSelectorView> Open(int slot = 1)
    {
        return std::make_unique<HeaderPluginSelectorView>(api, loop, chain, slot);
    }
    static void WaitForDiscovery(const PluginSelectorView& browser)
    {
        // Polls for at most 3000 times 10 ms, about 30 seconds, so a discovery that hangs fails
        // the test instead of blocking it. The assertion leaves just this helper; the calling test
        // carries on.
        for (int i = 0; i < 3000 && browser.IsRunning(); ++i)
            juce::Thread::sleep(10);
        ASSERT_FALSE(browser.IsRunning());
    }
    juce::File Make(const juce::String& relative) const
    {
        const juce::File file = root.getChildFile(relative);
        // The parent folders must exist before the file can be written. EXPECT is used because
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        EXPECT_TRUE(file.replaceWithText("x"));
        return file;
    }
    static std::string Path(const juce::File& file) { return file.getFullPathName().toStdString(); }

    // Chooses the row of that caption; false when it is not there.
    static bool Choose(PluginSelectorView& browser, int column, const std::string& caption, bool& stays)
    {
        const int index = Find(browser.GetColumn(column), caption);
        if (index < 0)
            return false;
        // SelectItem takes the row before the column and returns whether the browser stays open.
        // When the caption is missing, stays keeps its old value, so callers assert the result
        // first.
        stays = browser.SelectItem(index, column, 0.0f);
        return true;
    }

    BrowserAPI api;
    NoLoop loop;
    RouteNode chain;
    juce::File root;
    // Copied while the fixture is constructed, before a test body can change the folders.
    std::vector<juce::File> saved = PluginSelectorView::SamplerFolders();
};
} // namespace

TEST_F(PluginBrowser, ColumnZeroAndTheSlotNode)
{
    auto browser = Open(3);
    EXPECT_EQ(Captions(browser->GetColumn(0)), kColumn0);
    // The fixture opened slot 1 and this test slot 3, and the chain now has nodes 0 to 3: opening
    // a slot also fills in the ones below it.
    ASSERT_EQ(chain.children.size(), 4u);
    EXPECT_EQ(browser->GetSlotNodeId(), chain.children[3].nodeId);
    EXPECT_EQ(browser->GetColumn(0)[12].payload, "id:Pitch Filter");
    EXPECT_EQ(browser->GetColumn(0)[12].font, 0);

    api.settings["stratum amp"] = "on";
    auto withAmp = Open();
    // The setting was turned on before this browser was opened. Its row takes index 6, where
    // EFFECTS stood, and 14 rows become 15.
    EXPECT_EQ(withAmp->GetColumn(0)[6].caption, "STRATUM AMP");
    EXPECT_EQ(withAmp->GetColumn(0).size(), kColumn0.size() + 1);

    // The maker the chain strip calls gives the browser of that position.
    std::unique_ptr<View> made(HeaderPluginSelectorView::Make(api, loop, &chain, 5));
    ASSERT_NE(made, nullptr);
    // Index 5 is valid because making the browser extended the chain, which had four nodes when
    // checked above.
    EXPECT_EQ(static_cast<PluginSelectorView*>(made.get())->GetSlotNodeId(), chain.children[5].nodeId);
    EXPECT_EQ(HeaderPluginSelectorView::Make(api, loop, nullptr, 1), nullptr);
}

// The scan hint shows for a short list only when chosen; groups come sorted
// before the ungrouped entries.
TEST_F(PluginBrowser, GroupedCategoriesAndTheScanHint)
{
    struct Case
    {
        const char* category;
        int list, entries;
        bool hint;
    };
    // Each pair sits on both sides of a limit: 5 instruments still show the hint and 6 do not, 10
    // effects do and 11 do not.
    const Case cases[] = {{"INSTRUMENTS", kListInstruments, 5, true},
                          {"INSTRUMENTS", kListInstruments, 6, false},
                          {"EFFECTS", kListEffects, 10, true},
                          {"EFFECTS", kListEffects, 11, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.entries));
        api.lists[c.list] = Entries(c.entries);
        auto browser = Open();
        const int row = Find(browser->GetColumn(0), c.category);
        // Focusing a category fills column 1 as a preview: the hint row stays blank and no
        // category counts as selected until SelectItem is called.
        EXPECT_TRUE(browser->FocusItem(row, 0));
        EXPECT_EQ(browser->GetColumn(1)[1].caption, "");
        EXPECT_EQ(browser->GetSelectedCategory(), "");
        EXPECT_TRUE(browser->SelectItem(row, 0, 0.0f));
        EXPECT_EQ(browser->GetColumn(1)[0].caption, c.category);
        EXPECT_EQ(browser->GetColumn(1)[1].caption, c.hint ? PluginSelectorView::kScanHint : "");
        // The header and the hint row are present even when the hint is blank, so 5 entries give 7
        // rows and the first entry stays at index 2.
        EXPECT_EQ(browser->GetColumn(1).size(), static_cast<size_t>(c.entries) + 2);
        EXPECT_EQ(browser->GetSelectedCategory(), c.category);
        // The hint closes the browser and loads nothing.
        if (c.hint)
        {
            EXPECT_FALSE(browser->SelectItem(1, 1, 0.0f));
        }
    }
    EXPECT_TRUE(api.loads.empty());

    // The built-in effects fall into one group; it lists them in column 2.
    api.lists[kListEffects] = {Entry("Reverb", "CORVANE/Reverb"), Entry("Outside", ""), Entry("Delay", "CORVANE/Delay"),
                               Entry("Amp", "ACME/Amp")};
    auto browser = Open();
    bool stays = false;
    ASSERT_TRUE(Choose(*browser, 0, "EFFECTS", stays));
    // Four entries are within the limit of ten, so the hint shows. The group is the part of the
    // category before the slash, which folds the two CORVANE entries into one row.
    EXPECT_EQ(Captions(browser->GetColumn(1)),
              (std::vector<std::string>{"EFFECTS", PluginSelectorView::kScanHint, "ACME", "CORVANE", "Outside"}));
    EXPECT_TRUE(browser->FocusItem(Find(browser->GetColumn(1), "CORVANE"), 1));
    // Inside a group the catalogue order is kept: Reverb was listed before Delay, and no sorting
    // swaps them.
    EXPECT_EQ(Captions(browser->GetColumn(2)), (std::vector<std::string>{"Reverb", "Delay"}));
    ASSERT_TRUE(Choose(*browser, 2, "Delay", stays));
    EXPECT_FALSE(stays);
    ASSERT_EQ(api.loads.size(), 1u);
    EXPECT_EQ(api.loads[0], std::make_pair(browser->GetSlotNodeId(), std::string("id:Delay")));
}

TEST_F(PluginBrowser, EntriesLoadOrPostTheirMessage)
{
    // "String Filter" carries its own name as payload, without the "id:" that Entry adds, so its
    // load text below is the bare name.
    api.lists[kListNoteModules] = {Entry("Pitch Filter"), {"String Filter", "String Filter", "", ""}};
    api.lists[kListTools] = {Entry("Tuner")};
    struct Case
    {
        int slot, column;
        const char* category; // chosen first in column 0, or null
        const char* row;
        // The dash is needed because an empty text is a valid load: REMOVE PLUGIN sends one.
        std::string load; // "-" when nothing is loaded
        std::string message;
        bool stays;
    };
    const Case cases[] = {
        {2, 0, nullptr, "String Filter", "-", "String Filter can only be loaded in the first slot of a chain", false},
        {1, 0, nullptr, "String Filter", "String Filter", "", false},
        {2, 0, nullptr, "Pitch Filter", "id:Pitch Filter", "", false},
        {2, 1, "TOOLS", "Tuner", "id:Tuner", "", false},
        {2, 0, nullptr, "REMOVE PLUGIN", "", "", false},
        {2, 0, nullptr, "", "-", "", false},     // a separator
        {2, 1, "TOOLS", "TOOLS", "-", "", true}, // the header acts as the category
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.row) + " in slot " + std::to_string(c.slot));
        api.loads.clear();
        api.messages.clear();
        auto browser = Open(c.slot);
        bool stays = true;
        if (c.category != nullptr)
        {
            ASSERT_TRUE(Choose(*browser, 0, c.category, stays));
        }
        ASSERT_TRUE(Choose(*browser, c.column, c.row, stays));
        EXPECT_EQ(stays, c.stays);
        if (c.load == "-")
            EXPECT_TRUE(api.loads.empty());
        else
        {
            ASSERT_EQ(api.loads.size(), 1u);
            EXPECT_EQ(api.loads[0].second, c.load);
            EXPECT_EQ(api.loads[0].first, chain.children[static_cast<size_t>(c.slot)].nodeId);
        }
        EXPECT_EQ(api.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
    // An index outside the column empties the slot.
    api.loads.clear();
    auto browser = Open();
    // Row 99 does not exist, yet the result is the same empty load that REMOVE PLUGIN gives, and
    // the browser closes.
    EXPECT_FALSE(browser->SelectItem(99, 1, 0.0f));
    ASSERT_EQ(api.loads.size(), 1u);
    EXPECT_EQ(api.loads[0].second, "");
}

// Resource categories: header, sorted files, the text for nothing found, and
// the load texts with their prefixes.
TEST_F(PluginBrowser, ResourceCategories)
{
    const juce::File room = Make("cab/Room.wav");
    const juce::File scale = Make("tun/a.scl");
    const juce::File script = Make("lua/A.lua");
    // Handed over out of order and with a hidden file, so the expected rows prove both the sorting
    // and the leaving out.
    DiscoveredResources::Replace(DiscoveredResources::kLuaScripts,
                                 {Make("lua/b.lua"), script, Make("lua/.hidden.lua")});
    DiscoveredResources::Replace(DiscoveredResources::kTunings, {scale});
    // With no known types IsKnownFileType refuses every name. "Room.wav" and "a.scl" are listed
    // all the same, so these rows do not depend on it.
    api.known.clear();
    auto browser = Open();
    bool stays = false;

    ASSERT_TRUE(Choose(*browser, 0, "LUA", stays));
    EXPECT_TRUE(stays);
    // Script rows lose their extension, while cabinets and tunings keep theirs. The scan header is
    // at row 1 here, below a blank row, but at row 0 for cabinets.
    EXPECT_EQ(Captions(browser->GetColumn(1)), (std::vector<std::string>{"", "!!SCAN FOR LUA SCRIPTS:", "A", "b"}));
    EXPECT_EQ(browser->GetColumn(1)[1].payload, "SCAN");

    EXPECT_TRUE(browser->FocusItem(Find(browser->GetColumn(0), "CABINET IR"), 0));
    EXPECT_EQ(Captions(browser->GetColumn(1)),
              (std::vector<std::string>{"!!SCAN FOR CABINETS:",
                                        "No cabinets found. Set your cabinet folder in preferences."}));
    EXPECT_FALSE(browser->SelectItem(0, 1, 0.0f)); // the header loads nothing
    DiscoveredResources::Replace(DiscoveredResources::kCabinets, {room});
    // Choosing the category again rebuilds column 1, which is how an open browser picks up the
    // replaced list.
    ASSERT_TRUE(Choose(*browser, 0, "CABINET IR", stays));
    EXPECT_EQ(Captions(browser->GetColumn(1)), (std::vector<std::string>{"!!SCAN FOR CABINETS:", "Room.wav"}));
    ASSERT_TRUE(Choose(*browser, 1, "Room.wav", stays));
    EXPECT_FALSE(stays);

    ASSERT_TRUE(Choose(*browser, 0, "SAMPLER", stays));
    EXPECT_EQ(Captions(browser->GetColumn(1)),
              (std::vector<std::string>{
                  "", "!!SCAN FOR SAMPLEBANKS:", "No samplebanks found. Set your samplebank folder in preferences."}));
    ASSERT_TRUE(Choose(*browser, 0, "TUNINGS", stays));
    ASSERT_TRUE(Choose(*browser, 1, "a.scl", stays));
    ASSERT_TRUE(Choose(*browser, 0, "LUA", stays));
    ASSERT_TRUE(Choose(*browser, 1, "A", stays));
    // A script named after a note module loads that module.
    DiscoveredResources::Replace(DiscoveredResources::kLuaScripts, {Make("lua/Pitch Filter.lua")});
    ASSERT_TRUE(Choose(*browser, 0, "LUA", stays));
    ASSERT_TRUE(Choose(*browser, 1, "Pitch Filter", stays));

    std::vector<std::string> texts;
    for (const auto& load : api.loads)
        texts.push_back(load.second);
    // One text per pick, in order. Scripts load by plain path without a prefix, and the script
    // named "Pitch Filter" gives the module's id instead of its path.
    EXPECT_EQ(texts, (std::vector<std::string>{"Cabinet:" + Path(room), "Tuning:" + Path(scale), Path(script),
                                               "id:Pitch Filter"}));

    // Rows are drawn without their leading exclamation marks.
    Texture* texture = api.CreateTexture(1);
    ASSERT_TRUE(Choose(*browser, 0, "REVERBS", stays));
    EXPECT_TRUE(browser->DrawItem(*texture, 0, 1));
    EXPECT_TRUE(texture->GetLayer(0)->ContainsText("SCAN FOR REVERBS:"));
    EXPECT_FALSE(texture->GetLayer(0)->ContainsText("!!SCAN FOR REVERBS:"));
}

// The first browser of a run starts the discovery and shows no discovered
// rows until it has ended; a later one reads them at once.
TEST_F(PluginBrowser, TheFirstBrowserWaitsForItsDiscovery)
{
    // This goes into the real user data folder, outside the temporary root, so TearDown does not
    // remove it and the test deletes it itself.
    ASSERT_TRUE(GetUserDataFolder("Lua").getChildFile("Script.lua").replaceWithText("--"));
    struct Gate
    {
        juce::WaitableEvent release;
    };
    // Shared ownership, because the discovery thread may still be inside the clock when a failed
    // assertion leaves the test early.
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    DiscoverResourcesThread::SetClockOfNewDiscoveries([gate, calls]() -> juce::int64 {
        // The first call gets 0 back and passes, the second blocks until released or for 30
        // seconds, and later ones pass again.
        if (calls->fetch_add(1) == 1)
            gate->release.wait(30000); // a slow stage after the scripts
        return 0;
    });
    PluginSelectorView::AllowNextDiscovery();
    auto first = Open();
    // Two calls mean the discovery has reached the gate, so the checks below run while it is held
    // there.
    for (int i = 0; i < 3000 && calls->load() < 2; ++i)
        juce::Thread::sleep(10);
    ASSERT_TRUE(first->IsRunning());
    // The script is already discovered, as the second browser shows below, but this browser holds
    // the row back while its own discovery runs.
    EXPECT_EQ(Find(first->GetColumn(0), "LUA"), -1);
    bool stays = false;
    ASSERT_TRUE(Choose(*first, 0, "REVERBS", stays));
    EXPECT_EQ(Captions(first->GetColumn(1)),
              (std::vector<std::string>{"!!SCAN FOR REVERBS:", PluginSelectorView::kStillScanning}));
    ASSERT_TRUE(Choose(*first, 0, "CABINET IR", stays));
    EXPECT_EQ(first->GetColumn(1)[1].caption, "No cabinets found. Set your cabinet folder in preferences.");

    auto second = Open();
    EXPECT_FALSE(second->IsRunning());
    EXPECT_GE(Find(second->GetColumn(0), "LUA"), 0);

    ASSERT_TRUE(Choose(*second, 0, "LUA", stays));
    // Row 2 is the first script row, after the blank row and the scan header.
    EXPECT_EQ(Find(second->GetColumn(1), "Script"), 2);

    // Once its discovery has ended the first browser no longer says it scans.
    gate->release.signal();
    WaitForDiscovery(*first);
    ASSERT_TRUE(Choose(*first, 0, "REVERBS", stays));
    EXPECT_EQ(first->GetColumn(1)[1].caption, "No reverbs found. Set your reverb folder in preferences.");
    GetUserDataFolder("Lua").getChildFile("Script.lua").deleteFile();
}

// Folders: a column-1 folder lists its direct children, a column-2 folder
// its whole tree; files of unknown types are left out, ".vst3" folders load.
TEST_F(PluginBrowser, SamplerFoldersBanksAndFolderBrowsing)
{
    const juce::File library = root.getChildFile("library");
    // "Synth.VST3/x" makes a folder with a file in it, so the browser meets a plug-in that is a
    // directory.
    for (const char* name : {"Rock KIT", "Rock Kit", "Jazz Drums.exs", "Rock KITE", "Strings/Violin.wav",
                             "Strings/Deep/Cello.wav", "Strings/readme.txt", "Strings/.hidden.wav", "Synth.VST3/x"})
        Make(juce::String("library/") + name);
    // The second folder does not exist and adds no rows.
    PluginSelectorView::SamplerFolders() = {library, root.getChildFile("missing")};
    const juce::File bank = Make("banks/Piano.sfz");
    DiscoveredResources::Replace(DiscoveredResources::kSampleBanks, {bank});
    PluginSelectorView::SetSfzGroupReader([](const std::string&) { return std::vector<std::string>{"Soft", "Hard"}; });
    api.known.add("exs");
    auto browser = Open();
    bool stays = false;

    ASSERT_TRUE(Choose(*browser, 0, "SAMPLER", stays));
    // Banks come first, without extension, then the folder contents. "Rock KITE" is listed
    // although it has no extension, and "Jazz Drums.exs" is not although its type is known, so
    // file type alone does not decide this level.
    EXPECT_EQ(Captions(browser->GetColumn(1)),
              (std::vector<std::string>{"", "!!SCAN FOR SAMPLEBANKS:", "Piano", "Rock KITE", "Strings", "Synth.VST3"}));

    ASSERT_TRUE(Choose(*browser, 1, "Strings", stays));
    EXPECT_TRUE(stays);
    std::vector<std::string> children = Captions(browser->GetColumn(2));
    // Sorted here so that the check does not depend on the order in which the browser lists a
    // folder.
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<std::string>{"Deep", "Violin.wav"}));
    ASSERT_TRUE(Choose(*browser, 2, "Deep", stays));
    EXPECT_EQ(Captions(browser->GetColumn(2)), (std::vector<std::string>{"Cello.wav"}));
    // Choosing "Deep" replaced the rows of column 2, so "Strings" must be chosen again before
    // "Violin.wav" can be found.
    ASSERT_TRUE(Choose(*browser, 1, "Strings", stays));
    ASSERT_TRUE(Choose(*browser, 2, "Violin.wav", stays));
    EXPECT_FALSE(stays);

    ASSERT_TRUE(Choose(*browser, 1, "Piano", stays));
    EXPECT_TRUE(stays);
    EXPECT_EQ(Captions(browser->GetColumn(2)), (std::vector<std::string>{"Soft", "Hard"}));
    ASSERT_TRUE(Choose(*browser, 2, "Hard", stays));
    EXPECT_FALSE(stays);
    ASSERT_TRUE(Choose(*browser, 1, "Synth.VST3", stays));
    EXPECT_FALSE(stays);

    std::vector<std::string> texts;
    for (const auto& load : api.loads)
        texts.push_back(load.second);
    // A group loads as the bank's path, a slash and the group name. Opening "Strings", "Deep" or
    // "Piano" added no text.
    EXPECT_EQ(texts, (std::vector<std::string>{Path(library.getChildFile("Strings/Violin.wav")), Path(bank) + "/Hard",
                                               Path(library.getChildFile("Synth.VST3"))}));
}
