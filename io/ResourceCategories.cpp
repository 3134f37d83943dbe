// The six resource categories of the module browser: how choosing one fills
// column 1 from the discovered lists (and, for SAMPLER, the instrument
// folders of another sampler application).
#include "io/PluginSelectorView.h"

#include "framework/ModuleAPI.h"

#include <algorithm>

namespace
{
// One row of the table that drives FillResourceCategory; caption is the key and must equal the
// text of the category row exactly.
struct Category
{
    const char* caption;
    // The "!!" makes the header sort ahead of names that begin with a digit or letter; DrawItem
    // strips it.
    const char* header;
    DiscoveredResources::List list;
    bool withoutExtension; // file rows drop the extension
    // Shown when no file row was added, unless the text about a running scan takes its place.
    const char* nothingFound;
};

const Category kCategories[] = {
    {"LUA", "!!SCAN FOR LUA SCRIPTS:", DiscoveredResources::kLuaScripts, true, "No Lua scripts found."},
    {"SAMPLER", "!!SCAN FOR SAMPLEBANKS:", DiscoveredResources::kSampleBanks, true,
     "No samplebanks found. Set your samplebank folder in preferences."},
    {"CABINET IR", "!!SCAN FOR CABINETS:", DiscoveredResources::kCabinets, false,
     "No cabinets found. Set your cabinet folder in preferences."},
    {"REVERBS", "!!SCAN FOR REVERBS:", DiscoveredResources::kReverbs, false,
     "No reverbs found. Set your reverb folder in preferences."},
    {"BACKING TRACKS", "!!SCAN FOR BACKING TRACKS:", DiscoveredResources::kBackingTracks, false,
     "No backing tracks found. Set your backing track folder in preferences."},
    {"TUNINGS", "!!SCAN FOR TUNING FILES:", DiscoveredResources::kTunings, false,
     "No tuning files (scl/kbm) found. Set your tunings folder in preferences."},
};

// Compares the exact text, case included; null means that the caption is no resource category.
const Category* FindCategory(const std::string& caption)
{
    for (const Category& category : kCategories)
        if (caption == category.caption)
            return &category;
    return nullptr;
}

// Drum kits of the sampler folders are left out.
bool IsSkippedSamplerEntry(const juce::String& name)
{
    return name.containsIgnoreCase("Drums") || name.containsIgnoreCase(" KIT.") || name.endsWithIgnoreCase(" KIT") ||
           name.startsWith(".");
}

// By caption, byte by byte as unsigned values, the shorter of a prefix pair
// first.
void SortByCaption(std::vector<PluginBrowserEntry>& column)
{
    std::sort(column.begin(), column.end(),
              [](const PluginBrowserEntry& a, const PluginBrowserEntry& b) { return a.caption < b.caption; });
}
} // namespace

// Hands out the one list shared by all browsers, built at the first call; a change through the
// reference lasts for the rest of the run.
std::vector<juce::File>& PluginSelectorView::SamplerFolders()
{
    static std::vector<juce::File> folders{
        juce::File("/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Instruments"),
        juce::File("/Library/Application Support/Logic/Sampler Instruments")};
    return folders;
}

bool IsResourceCategory(const std::string& caption)
{
    return FindCategory(caption) != nullptr;
}

bool PluginSelectorView::FillResourceCategory(const std::string& caption)
{
    // The caption must be in the table, as the result is used without a null test. SelectItem
    // keeps to this by passing "LUA" or a caption that IsResourceCategory accepted.
    const Category& category = *FindCategory(caption);
    const bool withSeparator =
        category.list == DiscoveredResources::kLuaScripts || category.list == DiscoveredResources::kSampleBanks;
    selectedCategory = caption;
    std::vector<PluginBrowserEntry>& column = rows[1];
    column.clear();
    rows[2].clear();
    // The payload "SCAN" lets SelectItem recognise this row.
    column.push_back({category.header, "SCAN", 1, 1});
    if (withSeparator)
        column.push_back({"", "", 1, 1});
    // 2 with the blank row, otherwise 1. Comparing with the final size shows whether any file was
    // added, so rows that are not files must be pushed before this line or after the comparison.
    const size_t headerRows = column.size();

    // The first browser's discovery may be replacing the lists.
    if (!IsRunning())
        for (const juce::File& file : DiscoveredResources::Get(category.list))
        {
            if (file.getFileName().startsWith("."))
                continue;
            const juce::String shown =
                category.withoutExtension ? file.getFileNameWithoutExtension() : file.getFileName();
            // The payload keeps the full path with its extension even where the caption drops it,
            // because HandleEntry recognises banks by their ending.
            column.push_back({shown.toStdString(), file.getFullPathName().toStdString(), 1, 0});
        }

    if (category.list == DiscoveredResources::kSampleBanks && moduleApi->IsKnownFileType(".exs"))
        for (const juce::File& folder : SamplerFolders())
        {
            if (!folder.isDirectory())
                continue;
            // Not recursive: a sub-folder becomes a row of its own, and choosing it lists its
            // content in column 2.
            for (const auto& entry :
                 juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
            {
                const juce::File file = entry.getFile();
                if (!IsSkippedSamplerEntry(file.getFileName()))
                    column.push_back({file.getFileName().toStdString(), file.getFullPathName().toStdString(), 1, 0});
            }
        }

    const bool nothing = column.size() == headerRows;
    // An empty list may just mean that the scan has not got there yet, so the text says so while
    // scanning; cabinets keep their own text even then.
    const std::string message = IsScanning() && category.list != DiscoveredResources::kCabinets
                                    ? std::string(kStillScanning)
                                    : std::string(category.nothingFound);
    if (withSeparator)
    {
        if (nothing)
            column.push_back({message, "", 1, 1});
        // The blank row is sorted too and, being empty, moves to the top: "", then "!!SCAN FOR LUA
        // SCRIPTS:", then the files. A message starts with a letter and so lands below the header.
        SortByCaption(column);
    }
    else
    {
        // Here the message is added after sorting, which leaves it directly under the header as
        // the last row.
        SortByCaption(column);
        if (nothing)
            column.push_back({message, "", 1, 1});
    }
    ResetItemTextures();
    return true;
}
