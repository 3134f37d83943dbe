/*
 * Turns choices in a three-column list into load requests for one chain slot. A choice enters
 * SelectItem, which opens a folder, refills column 1 for a category row, or hands the row to
 * HandleEntry; that one fills column 2 for a group or bank, or queues a load. What a row stands
 * for is worked out from its caption and payload, so the order of the tests matters. Filling
 * column 1 also sets listCategory and selectedCategory, which later decide the catalogue that is
 * searched and the prefix a path gets.
 */
#include "io/PluginSelectorView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"

#include <atomic>
#include <set>

namespace
{
std::atomic<PluginSelectorView::SfzGroupReader> sfzGroupReader{nullptr};
// The first browser of a run starts the resource discovery.
std::atomic<bool> discoveryNotStarted{true};

bool EndsWithIgnoringCase(const std::string& text, const char* ending)
{
    return juce::String::fromUTF8(text.c_str()).endsWithIgnoreCase(ending);
}

// Tells file and folder rows, whose payload is a full path, from catalogue and group rows, whose
// payload is an identifier or a name.
bool IsAbsolute(const std::string& path)
{
    return !path.empty() && juce::File::isAbsolutePath(juce::String::fromUTF8(path.c_str()));
}

// The payload is empty, so choosing this blank row ends in HandleEntry without a load.
const PluginBrowserEntry kSeparator{"", "", 1, 1};

// Modules that shape the strings themselves: only the first slot of a chain
// feeds them the string channels.
constexpr const char* kFirstSlotOnly[] = {"String Filter", "Stratum Expressor", "Stratum Harmonic EQ"};
} // namespace

void PluginSelectorView::SetSfzGroupReader(SfzGroupReader reader)
{
    sfzGroupReader.store(reader);
}

void PluginSelectorView::AllowNextDiscovery()
{
    discoveryNotStarted.store(true);
}

PluginSelectorView::PluginSelectorView(ModuleAPI& parentApi, RenderLoop& loop, RouteNode& chain, int slot)
    : ListView(parentApi, 3, true), DiscoverResourcesThread(parentApi), moduleApi(&parentApi), renderLoop(&loop),
      slotIndex(slot)
{
    slotNodeId = chain.EnsureChild(static_cast<size_t>(std::max(0, slot))).nodeId;
    // exchange reads and clears the flag in one step, so of several browsers only one starts the
    // discovery until AllowNextDiscovery sets the flag again.
    if (discoveryNotStarted.exchange(false))
        StartDiscovery();
}

PluginSelectorView::~PluginSelectorView() = default;

std::vector<PluginBrowserEntry> PluginSelectorView::CatalogueRows(int list) const
{
    std::vector<PluginBrowserEntry> entries;
    for (const PluginListEntry& entry : moduleApi->GetPluginList(list))
        entries.push_back({entry.displayName, entry.identifier, 1, 0});
    return entries;
}

int PluginSelectorView::GetItemCount(int column)
{
    // A column outside 0..2 counts as empty. The index checks in DrawItem and SelectItem rely on
    // this to reject a bad column before rows is accessed.
    return column >= 0 && column < 3 ? static_cast<int>(rows[column].size()) : 0;
}

bool PluginSelectorView::DrawItem(Texture& row, int index, int column)
{
    PluginBrowserEntry entry;
    if (index >= 0 && index < GetItemCount(column))
        entry = rows[column][static_cast<size_t>(index)];
    // Leading "!" characters only steer sorting: "!!SCAN FOR CABINETS:" gives start 2 and is drawn
    // as "SCAN FOR CABINETS:". A caption that is empty or all "!" gives npos, which substr would
    // answer with an exception, hence the test.
    const size_t start = entry.caption.find_first_not_of('!');
    const std::string text = start == std::string::npos ? std::string() : entry.caption.substr(start);
    DrawList& layer = *row.GetLayer(0);
    layer.SetColour(ColorGrey(0.8f));
    layer.Text(text.c_str(), 0.0f, 0.0f, 1.0f, 1.0f, entry.maxLines, entry.font);
    return true;
}

bool PluginSelectorView::FocusItem(int index, int column)
{
    // Font 1 marks header and group rows, font 0 the loadable ones, so moving the focus opens a
    // group but never loads a catalogue entry. The result is dropped because focusing does not
    // close the browser.
    if (column == 1 && index >= 0 && index < GetItemCount(1) && rows[1][static_cast<size_t>(index)].font == 1)
        SelectItem(index, 1, 0.0f);
    if (column != 0 || index < 0 || index >= GetItemCount(0))
        return true;
    rows[1].clear();
    rows[2].clear();
    const std::string caption = rows[0][static_cast<size_t>(index)].caption;
    // Only the category text is put back after a preview. listCategory stays that of the previewed
    // list, because HandleEntry searches it when a row of the new column 1 is chosen.
    const std::string keep = selectedCategory;
    if (caption == "NOTEWRIGHTS" || caption == "TOOLS")
        FillCatalogueCategory(caption, caption == "TOOLS" ? kListTools : kListNoteModules);
    else if (caption == "INSTRUMENTS" || caption == "EFFECTS")
        FillGroupedCategory(caption, caption == "INSTRUMENTS" ? kListInstruments : kListEffects, false);
    else if (IsResourceCategory(caption) && caption != "LUA")
    {
        // Returns before the old category is put back: HandleEntry derives the path prefix from
        // selectedCategory, so a cabinet file picked from this preview needs "CABINET IR" there.
        SelectItem(index, 0, 0.0f); // chooses the category
        return true;
    }
    selectedCategory = keep; // a preview chooses no category
    ResetItemTextures();
    return true;
}

bool PluginSelectorView::SelectItem(int index, int column, float)
{
    if (index < 0 || index >= GetItemCount(column))
    {
        // An index outside the column queues the same empty text as REMOVE PLUGIN and closes the
        // browser.
        Load({});
        return false;
    }
    // A copy, not a reference: the calls below clear and refill the column this row came from,
    // while c and p are still in use.
    const PluginBrowserEntry row = rows[column][static_cast<size_t>(index)];
    const std::string& c = row.caption;
    const std::string& p = row.payload;

    if ((column == 1 || column == 2) && IsAbsolute(p))
    {
        const juce::File folder(juce::String::fromUTF8(p.c_str()));
        // A VST3 plug-in can be a folder on disk; it must stay one loadable entry and not be
        // opened for browsing.
        if (folder.isDirectory() && !folder.getFileName().endsWithIgnoreCase(".vst3"))
        {
            // A folder from column 1 lists its direct content; one from column 2 replaces that
            // list with its whole tree, since there is no fourth column to go deeper.
            BrowseFolder(folder, column == 2);
            return true;
        }
    }

    if (c == "LUA")
        return FillResourceCategory(c);
    if (c == "TOOLS")
        return FillCatalogueCategory(c, kListTools);
    if (c == "NOTEWRIGHTS")
        return FillCatalogueCategory(c, kListNoteModules);
    if (c == "STRATUM AMP")
        return FillCatalogueCategory(c, kListAmpExtensions);
    // The header row of a resource category carries this payload; choosing it closes the browser
    // without a load.
    if (p == "SCAN")
        return false;
    if (IsResourceCategory(c))
        return FillResourceCategory(c);
    if (c == "INSTRUMENTS")
        return FillGroupedCategory(c, kListInstruments, true);
    if (c == "EFFECTS")
        return FillGroupedCategory(c, kListEffects, true);
    if (c == "REMOVE PLUGIN")
    {
        Load({});
        return false;
    }
    return HandleEntry(row, column);
}

bool PluginSelectorView::FillCatalogueCategory(const std::string& caption, int list)
{
    selectedCategory = caption;
    listCategory = list;
    std::vector<PluginBrowserEntry>& column = rows[1];
    column.clear();
    column.push_back({caption, "", 1, 1});
    if (caption == "STRATUM AMP")
        column.push_back({"STRATUM AMP will be a separate plugin/product. Not really available yet.", "", 1, 1});
    column.push_back(kSeparator);
    for (const PluginBrowserEntry& entry : CatalogueRows(list))
        column.push_back(entry);
    column.push_back(kSeparator);
    ResetItemTextures();
    return true;
}

bool PluginSelectorView::FillGroupedCategory(const std::string& caption, int list, bool hint)
{
    selectedCategory = caption;
    listCategory = list;
    const std::vector<PluginListEntry> entries = moduleApi->GetPluginList(list);
    // The hint appears up to and including this size: 5 instruments still show it, 6 get the
    // separator. A preview passes hint as false and gets the separator at any size.
    const size_t enough = list == kListInstruments ? 5 : 10;
    std::vector<PluginBrowserEntry>& column = rows[1];
    column.clear();
    column.push_back({caption, "", 1, 1});
    if (!hint || entries.size() > enough)
        column.push_back(kSeparator);
    else
        column.push_back({kScanHint, "", 1, 1});
    // The set merges and sorts the groups: "Delay/Tape" and "Delay/Digital" give one row "Delay".
    // Entries without a slash follow below in catalogue order.
    std::set<std::string> groups;
    for (const PluginListEntry& entry : entries)
        if (const size_t slash = entry.category.find('/'); slash != std::string::npos)
            groups.insert(entry.category.substr(0, slash));
    for (const std::string& group : groups)
        column.push_back({group, group, 1, 1});
    for (const PluginListEntry& entry : entries)
        if (entry.category.find('/') == std::string::npos)
            column.push_back({entry.displayName, entry.identifier, 1, 0});
    ResetItemTextures();
    return true;
}

bool PluginSelectorView::HandleEntry(const PluginBrowserEntry& row, int column)
{
    const std::string& c = row.caption;
    const std::string& p = row.payload;
    if (EndsWithIgnoringCase(p, ".exs"))
    {
        // No reader for the groups of these instruments exists.
        rows[2].clear();
        ResetItemTextures();
        return true;
    }
    if (EndsWithIgnoringCase(p, ".sfz"))
    {
        rows[2].clear();
        // The pointer is loaded once, so the null test and the call use the same reader. Each
        // label's payload is the bank path plus "/" and the label, which no longer ends in ".sfz"
        // for an ordinary label and so reaches the load at the end.
        if (const SfzGroupReader reader = sfzGroupReader.load())
            for (const std::string& label : reader(p))
                rows[2].push_back({label, p + "/" + label, 1, 0});
        ResetItemTextures();
        return true;
    }
    // Titles, separators and messages have no payload: nothing is loaded and the browser closes.
    if (p.empty())
        return false;

    // Column 0 has its own catalogue, because listCategory follows whatever column 1 shows.
    const std::vector<PluginListEntry> entries =
        moduleApi->GetPluginList(column == 0 ? rootListCategory : listCategory);
    for (const PluginListEntry& entry : entries)
    {
        if (entry.displayName != c)
            continue;
        for (const char* firstOnly : kFirstSlotOnly)
            if (entry.identifier == firstOnly && slotIndex != 1)
            {
                // The slot keeps its content: only a message is posted, and the browser closes.
                moduleApi->PostMessage(entry.identifier + " can only be loaded in the first slot of a chain");
                return false;
            }
        Load(entry.identifier);
        return false;
    }
    // Reached only when no catalogue entry has this caption as its display name, so a name that is
    // not a path must be a group.
    if (!IsAbsolute(p))
    {
        // A group row: its members in column 2.
        rows[2].clear();
        // The slash keeps similar names apart: "Delay/" matches "Delay/Tape" but not
        // "Delays/Tape".
        const std::string prefix = c + "/";
        for (const PluginListEntry& entry : entries)
            if (entry.category.compare(0, prefix.size(), prefix) == 0)
                rows[2].push_back({entry.displayName, entry.identifier, 1, 0});
        ResetItemTextures();
        return true;
    }
    // What is left is a path. Files found by browsing folders get the prefix too, since browsing
    // leaves selectedCategory alone; other categories load the plain path.
    std::string prefix;
    if (selectedCategory == "CABINET IR")
        prefix = "Cabinet:";
    else if (selectedCategory == "REVERBS")
        prefix = "Reverb:";
    else if (selectedCategory == "BACKING TRACKS")
        prefix = "Backing:";
    else if (selectedCategory == "TUNINGS")
        prefix = "Tuning:";
    Load(prefix + p);
    return false;
}

void PluginSelectorView::BrowseFolder(const juce::File& folder, bool wholeTree)
{
    rows[2].clear();
    for (const auto& entry : juce::RangedDirectoryIterator(
             folder, wholeTree, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
             juce::File::FollowSymlinks::noCycles))
    {
        const juce::File file = entry.getFile();
        const std::string name = file.getFileName().toStdString();
        // Folders are listed whatever their name, so that they can be opened in turn; files need a
        // known type.
        if (entry.isDirectory() || moduleApi->IsKnownFileType(name))
            rows[2].push_back({name, file.getFullPathName().toStdString(), 1, 0});
    }
    ResetItemTextures();
}

void PluginSelectorView::Load(const std::string& text)
{
    moduleApi->LoadPluginAt(slotNodeId, text);
}
