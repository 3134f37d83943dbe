/*
 * Builds and drives the rows of a three-column patch browser. The constructor fills column 0 and
 * follows the current patch's path to the right: BuildTopColumn calls FillFolderColumn, which
 * calls FillFileColumn, each moving the focus one column further. Later, FocusItem refills the
 * columns to the right of a row without loading anything, while SelectItem loads a patch or opens
 * a folder. topSelection must be set before FillFileColumn runs, because that joins it with the
 * folder's name; subSelection completes the path of a patch in column 2.
 */
#include "app/PatchSelectorView.h"

#include "core/DrawList.h"
#include "core/Texture.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/FileTree.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"

namespace
{
bool EndsWithIgnoringCase(const std::string& text, const char* ending)
{
    return juce::String::fromUTF8(text.c_str()).endsWithIgnoreCase(ending);
}

juce::String Utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Built-in patches a row of column 0 loads by name.
constexpr const char* kBuiltInLoads[] = {"TONVIK MINI", "TONVIK HEX MINI", "DUNMOR MINI",
                                         "ARVANE MINI", "INTRODUCTION",    "STRATUM AMP"};

// The folder of TONVIK 2 patches: "Patches" in the user data folder.
juce::File LegacyFolder()
{
    return GetUserDataFolder().getChildFile("Patches");
}
} // namespace

PatchSelectorView::PatchSelectorView(ModuleAPI& moduleApi, RenderLoop& loop, const std::string& currentPatchPath)
    : ListView(moduleApi, 3, false), renderLoop(&loop), patchesTree(api->OpenPatchesTree()),
      currentPatch(currentPatchPath)
{
    BuildTopColumn(true);
}

PatchSelectorView::~PatchSelectorView() = default;

const std::vector<PatchBrowserItem>& PatchSelectorView::GetColumn(int column) const
{
    return column == 0 ? column0 : column == 1 ? column1 : column2;
}

int PatchSelectorView::GetItemCount(int column)
{
    return column >= 0 && column < 3 ? static_cast<int>(GetColumn(column).size()) : 0;
}

// A non-empty relative must name an existing folder; both Fill methods ask IsFolder before they
// call. Without a patches tree the list is empty.
std::vector<PatchBrowserItem> PatchSelectorView::ListFolder(const std::string& relative, bool folders) const
{
    std::vector<PatchBrowserItem> items;
    if (patchesTree == nullptr)
        return items;
    std::unique_ptr<FileTree> opened;
    FileTree* folder = patchesTree.get();
    if (!relative.empty())
    {
        opened.reset(patchesTree->OpenFolder(Utf8(relative), false));
        folder = opened.get();
    }
    juce::StringArray names;
    folder->ListFiles(names, false, "*");
    for (const juce::String& name : names)
    {
        if (name.endsWithIgnoreCase(".patch"))
        {
            items.push_back({name.toStdString(), false});
            continue;
        }
        if (!folders || !folder->IsFolder(name))
            continue;
        const std::unique_ptr<FileTree> inner(folder->OpenFolder(name, false));
        juce::StringArray patches;
        if (inner->ListFiles(patches, true, "*.patch") > 0)
            items.push_back({name.toStdString(), true});
    }
    return items;
}

// Called once per column with a longer relative each time. For a patch at Leads/Soft/a.patch below
// the patches folder, "" gives "Leads", "Leads" gives "Soft" and "Leads/Soft" gives "a.patch".
std::string PatchSelectorView::PartTowardsCurrent(const std::string& relative, bool slashOnly) const
{
    // A built-in name is not an absolute path, and juce::File expects one, so such a patch ends
    // here with nothing selected.
    if (patchesTree == nullptr || currentPatch.empty() || !juce::File::isAbsolutePath(Utf8(currentPatch)))
        return {};
    juce::File folder(patchesTree->GetFolderPath());
    if (!relative.empty())
        folder = folder.getChildFile(Utf8(relative));
    const juce::File patch(Utf8(currentPatch));
    if (!patch.existsAsFile() || !patch.isAChildOf(folder))
        return {};
    const juce::String below = patch.getRelativePathFrom(folder);
    // Where paths use backslashes, the first two columns cut at them. With slashOnly a backslash
    // stays in the result, so a patch still deeper down matches no row of column 2.
    if (!slashOnly && below.containsChar('\\'))
        return below.upToFirstOccurrenceOf("\\", false, false).toStdString();
    return below.upToFirstOccurrenceOf("/", false, false).toStdString();
}

void PatchSelectorView::Focus(int column, int index)
{
    focusColumn = column;
    focusItem = index;
}

void PatchSelectorView::BuildTopColumn(bool select)
{
    column0.clear();
    column1.clear();
    column2.clear();
    column0.push_back({"NEW PATCH", false});
    column0.push_back({"INTRODUCTION", false});
    const int kind = api->GetInstrumentKind();
    if (kind == kInstrumentGuitar)
        column0.push_back({"TONVIK MINI", false});
    else if (kind == kInstrumentHexGuitar)
    {
        column0.push_back({"TONVIK HEX MINI", false});
        column0.push_back({"STRING SEPARATION", false});
    }
    else if (kind == kInstrumentBass)
        column0.push_back({"DUNMOR MINI", false});
    else if (kind == kInstrumentCello)
        column0.push_back({"ARVANE MINI", false});
    column0.push_back({"", false});

    const std::string part = select ? PartTowardsCurrent({}, false) : std::string();
    for (const PatchBrowserItem& item : ListFolder({}, true))
    {
        column0.push_back(item);
        if (!part.empty() && item.name == part)
        {
            // Set before FillFolderColumn, which may go on to FillFileColumn, where topSelection
            // starts the path. Focus also comes first, so that a match in a deeper column replaces
            // it. A patch lying directly in the top folder ends here, since FillFolderColumn
            // returns false for a file.
            topSelection = item.name;
            Focus(0, static_cast<int>(column0.size()) - 1);
            FillFolderColumn(item.name, select);
        }
    }
    if (kind == kInstrumentGuitar)
    {
        column0.push_back({"", false});
        column0.push_back({kLegacyImport, false});
    }
}

// True means that name stands for a folder or the import row, even when column 1 ends up empty.
// Column 2 is cleared in every case, since its rows belong to the previous choice.
bool PatchSelectorView::FillFolderColumn(const std::string& name, bool select)
{
    column2.clear();
    if (name.empty())
        return false;
    if (name == kLegacyImport)
    {
        column1.clear();
        const juce::File legacy = LegacyFolder();
        // Walks all sub-folders; noCycles keeps symbolic links from leading the walk round for
        // ever. Rows keep their path relative to the import folder, and SelectItem puts that
        // folder in front again to load one.
        if (legacy.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator(legacy, true, "*", juce::File::findFiles,
                                                                   juce::File::FollowSymlinks::noCycles))
                column1.push_back({entry.getFile().getRelativePathFrom(legacy).toStdString(), true});
        return true;
    }
    if (patchesTree == nullptr || !patchesTree->IsFolder(Utf8(name)))
        return false;
    column1 = ListFolder(name, true);
    const std::string part = select ? PartTowardsCurrent(name, false) : std::string();
    for (size_t i = 0; i < column1.size() && !part.empty(); ++i)
        if (column1[i].name == part)
        {
            subSelection = part;
            Focus(1, static_cast<int>(i));
            FillFileColumn(part, select);
            break;
        }
    return true;
}

bool PatchSelectorView::FillFileColumn(const std::string& name, bool select)
{
    column2.clear();
    const std::string folder = topSelection + "/" + name;
    if (name.empty() || patchesTree == nullptr || !patchesTree->IsFolder(Utf8(folder)))
        return false;
    for (const PatchBrowserItem& item : ListFolder(folder, false))
        column2.push_back(item);
    const std::string part = select ? PartTowardsCurrent(folder, true) : std::string();
    for (size_t i = 0; i < column2.size() && !part.empty(); ++i)
        if (column2[i].name == part)
            Focus(2, static_cast<int>(i));
    return true;
}

// The result is true when the browser stays open, which is so for folders, separators and STRING
// SEPARATION.
bool PatchSelectorView::SelectItem(int index, int column, float)
{
    if (index < 0 || index >= GetItemCount(column))
        return false;
    const std::string name = GetColumn(column)[static_cast<size_t>(index)].name;
    bool staysOpen = false;
    if (column == 0)
    {
        topSelection = name;
        subSelection.clear();
        bool builtIn = false;
        for (const char* load : kBuiltInLoads)
            builtIn = builtIn || name == load;
        // The fixed names are compared before the folder is looked at, so a user's file or folder
        // of the same name cannot take their place.
        if (name == "NEW PATCH")
            api->RunCommand(0, kCommandClearPatch, std::string());
        else if (builtIn)
            LoadPatch(name);
        else if (name == "STRING SEPARATION")
        {
            LoadPatch(name);
            staysOpen = true;
        }
        else if (name == kLegacyImport || (patchesTree != nullptr && patchesTree->IsFolder(Utf8(name))))
        {
            FillFolderColumn(name, false);
            staysOpen = true;
        }
        else if (patchesTree != nullptr && !name.empty() && patchesTree->Exists(Utf8(name)))
            LoadPatch(name);
        else
        {
            FillFolderColumn(name, false);
            staysOpen = true;
        }
    }
    else if (column == 1)
    {
        subSelection = name;
        // Patches under the patches folder are sent relative to it, as "Leads/a.patch"; an import
        // row sends the full path of its file instead.
        if (EndsWithIgnoringCase(name, ".patch"))
            LoadPatch(topSelection + "/" + name);
        else if (EndsWithIgnoringCase(name, ".opatch"))
            LoadPatch((LegacyFolder().getFullPathName() + "/" + Utf8(name)).toStdString());
        else
        {
            FillFileColumn(name, false);
            staysOpen = true;
        }
    }
    else if (column == 2 && EndsWithIgnoringCase(name, ".patch"))
        LoadPatch(topSelection + "/" + subSelection + "/" + name);
    if (staysOpen)
        ResetItemTextures();
    return staysOpen;
}

bool PatchSelectorView::FocusItem(int index, int column)
{
    if (column < 0 || column > 2)
        return false;
    // Column 2 has no column to its right, and an index without a row changes nothing; both still
    // return true, unlike a column out of range.
    if (index < 0 || index >= GetItemCount(column) || column == 2)
        return true;
    const std::string name = GetColumn(column)[static_cast<size_t>(index)].name;
    if (column == 0)
    {
        topSelection = name;
        subSelection.clear();
        // FillFolderColumn leaves column 1 alone when name is no folder, so without this a patch
        // file or separator would show the rows of the folder focused before.
        column1.clear();
        column2.clear();
        FillFolderColumn(name, false);
    }
    else
    {
        subSelection = name;
        column2.clear();
        FillFileColumn(name, false);
    }
    ResetItemTextures();
    return true;
}

// key has to be an upper-case character, since names are compared by their upper-cased first
// letter. With 6 rows and fromIndex 3 the order is 4, 5, 0, 1, 2. Row 3 itself is left out, so -1
// also means that no other row matches. A fromIndex of -1 searches all rows from the top.
int PatchSelectorView::FindItemByKey(int column, int fromIndex, int key)
{
    if (column < 0 || column > 2)
        return -1;
    const std::vector<PatchBrowserItem>& items = GetColumn(column);
    const int count = static_cast<int>(items.size());
    const auto matches = [&](int i) {
        const std::string& name = items[static_cast<size_t>(i)].name;
        return !name.empty() &&
               juce::String::fromUTF8(name.c_str()).toUpperCase()[0] == static_cast<juce::juce_wchar>(key);
    };
    for (int i = std::max(0, fromIndex + 1); i < count; ++i)
        if (matches(i))
            return i;
    for (int i = 0; i < std::min(fromIndex, count); ++i)
        if (matches(i))
            return i;
    return -1;
}

bool PatchSelectorView::DrawItem(Texture& texture, int index, int column)
{
    if (index < 0 || index >= GetItemCount(column))
        return false;
    const PatchBrowserItem& item = GetColumn(column)[static_cast<size_t>(index)];
    DrawList& layer = *texture.GetLayer(0);
    layer.SetColour(0xffffffffu);
    const juce::String name = Utf8(item.name);
    if (item.isFolder && column != 2)
    {
        layer.Text(">>", 0.8f, 0.0f, 0.2f, 1.0f, 1, 0);
        layer.Text(name.toUpperCase().toRawUTF8(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
        return true;
    }
    // Only the drawn text loses the ending: "lead.v2.patch" shows as "lead.v2", while item.name
    // keeps it because SelectItem tests for it.
    const juce::String shown = name.endsWithIgnoreCase(".patch") ? name.upToLastOccurrenceOf(".", false, false) : name;
    layer.Text(shown.toRawUTF8(), 0.0f, 0.0f, 1.0f, 1.0f, 1, 0);
    return true;
}

void PatchSelectorView::LoadPatch(const std::string& reference)
{
    api->RunCommand(0, kCommandLoadPatch, reference);
}
