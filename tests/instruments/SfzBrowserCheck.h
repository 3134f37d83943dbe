#pragma once

// The module browser as a chain slot opens it, on a folder of SFZ banks: what
// it lists for a bank's row under SAMPLER, through whatever group reader is
// installed, and what choosing a group queues.
#include "tests/framework/FactoryTestSupport.h"

#include "engine/OndrelPlayer.h"
#include "framework/RenderLoop.h"
#include "io/DiscoveredResources.h"
#include "io/HeaderPluginSelectorView.h"

#include <string>
#include <vector>

namespace sfzbrowser
{
class BrowserAPI : public factorytest::RecordingAPI
{
public:
    std::vector<PluginListEntry> GetPluginList(int) override { return {}; }
    bool IsKnownFileType(const std::string& name) override { return juce::String(name).endsWithIgnoreCase(".sfz"); }
    void LoadPluginAt(uint64_t, const std::string& text) override { loads.push_back(text); }
    std::vector<std::string> loads;
};

class NoLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 0; }
    void OpenView(View* view) override { delete view; }
};

struct Browsed
{
    std::vector<std::string> groups; // column 2 after choosing the bank
    std::vector<std::string> loads;  // after choosing the last group
};

// Lists the bank (a discovered sample bank) and chooses its last group.
inline Browsed BrowseBank(const juce::File& bank)
{
    Browsed result;
    DiscoveredResources::Clear();
    PluginSelectorView::AllowNextDiscovery();
    BrowserAPI api;
    NoLoop loop;
    RouteNode chain;
    {
        // The first browser of a run discovers resources; let it finish.
        HeaderPluginSelectorView first(api, loop, chain, 1);
        for (int i = 0; i < 3000 && first.IsRunning(); ++i)
            juce::Thread::sleep(10);
    }
    DiscoveredResources::Replace(DiscoveredResources::kSampleBanks, {bank});
    const std::vector<juce::File> savedFolders = PluginSelectorView::SamplerFolders();
    PluginSelectorView::SamplerFolders() = {};

    HeaderPluginSelectorView browser(api, loop, chain, 1);
    const auto choose = [&browser](int column, const std::string& caption) {
        const auto& rows = browser.GetColumn(column);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].caption == caption)
                return browser.SelectItem(static_cast<int>(i), column, 0.0f), true;
        return false;
    };
    if (choose(0, "SAMPLER") && choose(1, bank.getFileNameWithoutExtension().toStdString()))
    {
        for (const PluginBrowserEntry& row : browser.GetColumn(2))
            result.groups.push_back(row.caption);
        if (!result.groups.empty())
            choose(2, result.groups.back());
    }
    result.loads = api.loads;
    PluginSelectorView::SamplerFolders() = savedFolders;
    DiscoveredResources::Clear();
    return result;
}

// A bank in the public style with two groups, "Soft" and "Hard".
inline juce::File WritePianoBank(const juce::File& folder)
{
    const juce::File bank = folder.getChildFile("Piano.sfz");
    bank.replaceWithText("// A piano\r\n<control> default_path=Samples\\\r\n"
                         "<group> group_label=Soft\r\n<region> sample=C4.wav pitch_keycenter=60\r\n"
                         "<group> group_label=Hard\r\n<region> sample=C4h.wav pitch_keycenter=60\r\n");
    return bank;
}
} // namespace sfzbrowser
