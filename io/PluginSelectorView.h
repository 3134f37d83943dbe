#pragma once

#include "framework/ListView.h"
#include "io/DiscoverResourcesThread.h"
#include "io/PluginBrowserEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class RenderLoop;
struct RouteNode;

// The module and resource browser of one chain slot: a three-column list.
// Column 0 holds the category rows and the MIDI note modules; choosing a
// category fills column 1 with catalogue entries, groups or resource files;
// a group, an SFZ bank or a folder fills column 2. Every final choice queues
// a load into the slot (ModuleAPI::LoadPluginAt with the slot node's id) and
// closes the browser; the browser itself loads nothing. It keeps the slot by
// the node's id only, taken when it is made: a choice made after a patch load
// replaced the tree reaches no node of the new one.
// Texts queued: "" (REMOVE PLUGIN), a catalogue identifier, "Cabinet:",
// "Reverb:", "Backing:" or "Tuning:" + path for those resource categories,
// a plain path for any other file or folder, "<bank path>/<group label>" for
// an SFZ group.
//
// The first browser of a run starts the resource discovery
// (DiscoverResourcesThread.h); a browser reads the discovered lists only
// while its own discovery does not run.
//
// Only HeaderPluginSelectorView (which fills column 0) is created.
//
// Threads: made, drawn and destroyed on the render thread, inside the
// chain module's paint (which holds the rack lock while the slot's node is
// made).
class PluginSelectorView : public ListView, public DiscoverResourcesThread
{
public:
    // The groups of an SFZ bank, by label, in file order. Null (no groups
    // listed) until the SFZ reader registers itself.
    using SfzGroupReader = std::vector<std::string> (*)(const std::string& bankPath);
    static void SetSfzGroupReader(SfzGroupReader reader);
    // The next browser made starts a discovery again (tests).
    static void AllowNextDiscovery();
    // The instrument folders of another sampler application that SAMPLER
    // lists when ".exs" is a known file type (tests point them elsewhere).
    static std::vector<juce::File>& SamplerFolders();

    ~PluginSelectorView() override;

    int GetItemCount(int column) override;
    // Draws the caption without its leading "!" in grey 0.8; always true.
    bool DrawItem(Texture& row, int index, int column) override;
    // Column 0 previews a category in column 1; in column 1 a category,
    // group or header row acts as chosen. Always true.
    bool FocusItem(int index, int column) override;
    // True keeps the browser open.
    bool SelectItem(int index, int column, float x) override;

    const std::vector<PluginBrowserEntry>& GetColumn(int column) const { return rows[column]; }
    const std::string& GetSelectedCategory() const { return selectedCategory; }
    // The RouteNode::nodeId of the browser's slot.
    uint64_t GetSlotNodeId() const { return slotNodeId; }

    static constexpr const char* kScanHint = "SCAN FOR PLUGINS IN SETTINGS!";
    static constexpr const char* kStillScanning = "Still scanning... reduce the amount of files in scanned folders";

protected:
    // moduleApi: the chain module's API (not owned); slotIndex: the slot among
    // the chain node's children (1 is the first), made when missing. The
    // caller holds the rack lock; chainNode is not kept.
    PluginSelectorView(ModuleAPI& moduleApi, RenderLoop& loop, RouteNode& chainNode, int slotIndex);

    std::vector<PluginBrowserEntry> CatalogueRows(int list) const;

    ModuleAPI* moduleApi = nullptr;   // not owned
    RenderLoop* renderLoop = nullptr; // not owned
    int32_t slotIndex = 1;
    uint64_t slotNodeId = 0;
    int32_t listCategory = 2;
    int32_t rootListCategory = 2;
    std::vector<PluginBrowserEntry> rows[3];
    std::string selectedCategory;

private:
    void Load(const std::string& text);
    // TOOLS, NOTEWRIGHTS, STRATUM AMP.
    bool FillCatalogueCategory(const std::string& caption, int list);
    // INSTRUMENTS, EFFECTS; hint: the scan hint for a short list.
    bool FillGroupedCategory(const std::string& caption, int list, bool hint);
    // LUA, SAMPLER, CABINET IR, REVERBS, BACKING TRACKS, TUNINGS
    // (ResourceCategories.cpp).
    bool FillResourceCategory(const std::string& caption);
    bool HandleEntry(const PluginBrowserEntry& row, int column);
    // Column 2 gets the folder's sub-folders and files of known types.
    void BrowseFolder(const juce::File& folder, bool wholeTree);
};

// True for the six resource categories' captions.
bool IsResourceCategory(const std::string& caption);
