#pragma once

#include "framework/SlotMachineSelector.h"
#include "framework/View.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

class DiscoverResourcesThread;
class RenderLoop;
class TonvikInterface;

// The "PLUGINS" settings page: plug-in scans of the default locations and of
// a custom folder (standalone program only), the scanner's progress line, the
// number of plug-ins known, the plug-in details page, the folders of sample
// banks, impulse responses, backing tracks and tunings, the networking switch
// and APPLY, which runs a resource discovery over the chosen folders and
// writes them to "Preferences/directories.txt".
//
// Every choice acts at once on the controller's settings (the folder keys,
// "networking") or queues a controller command (ScanForPluginsCommand,
// SelectFolderCommand), which may outlive the page.
//
// APPLY does not hold up the render thread: it starts the discovery, lets it
// run for kApplyPauseMs, asks it to stop and then looks once per frame whether
// it has ended. Ended within kApplyWaitMs: the folders file is written and the
// page closes. Not ended: nothing is written, the page stays open, and the
// discovery gets kApplyStopMs more to end before it is left to finish on its
// own (it no longer touches the page or the settings then).
//
// Threads: made, drawn and destroyed on the render thread. The controller's
// settings map takes its own lock; commands go through its lock-free queue.
class DirectoriesView : public View
{
public:
    static constexpr float kPanelAspect = 1.3f;
    static constexpr int kApplyPauseMs = 200;
    static constexpr int kApplyWaitMs = 3000;
    static constexpr int kApplyStopMs = 10000;
    static constexpr const char* kFileName = "directories.txt";

    // A cell of the panel in fractions of it.
    struct Cell
    {
        float x, y, w, h;
    };
    struct FolderRow
    {
        float y;
        const char* caption;
        const char* key;
    };
    static constexpr Cell kScanDefaultCell{0.1f, 0.25f, 0.22f, 0.05f};
    static constexpr Cell kScanCustomCell{0.1f, 0.3f, 0.22f, 0.05f};
    static constexpr Cell kStatusCell{0.32f, 0.25f, 0.6f, 0.05f};
    static constexpr Cell kCountCell{0.32f, 0.3f, 0.45f, 0.05f};
    static constexpr Cell kDetailsCell{0.775f, 0.3f, 0.15f, 0.05f};
    static constexpr Cell kClearCell{0.775f, 0.35f, 0.15f, 0.05f};
    static constexpr Cell kNetworkingCell{0.1f, 0.7f, 0.22f, 0.05f};
    static constexpr Cell kClearAllCell{0.775f, 0.75f, 0.15f, 0.05f};
    static constexpr Cell kApplyCell{0.4f, 0.8f, 0.22f, 0.1f};
    static constexpr float kFolderButtonX = 0.1f, kFolderButtonW = 0.22f;
    static constexpr float kFolderPathX = 0.32f, kFolderPathW = 0.6f, kFolderRowH = 0.05f;
    static const std::array<FolderRow, 5> kFolderRows;
    // The keys of the folders file, in the order they are written.
    static const std::array<const char*, 6> kFileKeys;

    // The networking switch: one visible option, "NETWORKING DISABLED" (0)
    // or "NETWORKING ENABLED" (1), read from and written to the setting
    // "networking" ("" and "disabled" read as 0; 0 writes "", 1 "enabled").
    class NetworkingSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit NetworkingSelector(DirectoriesView& page) : owner(page) {}
        int GetNumItems() override { return 2; }
        std::string GetItemName(int i) override;
        void DoAction(int i) override;
        int SelectedIndex() override;

    private:
        DirectoriesView& owner;
    };

    // owner: the render loop that opens the plug-in details page.
    DirectoriesView(RenderLoop& owner, TonvikInterface& controller);
    ~DirectoriesView() override;

    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;

    // Appends the file line of key ("\n   key : \"value\"") when its value is
    // not empty. A value that could not be read back as written (it holds a
    // double quote or a line end) is left out and logged.
    void WriteDirectoryLine(std::string& text, const char* key);
    // The folders file: header, the lines of kFileKeys, end (without the
    // closing NUL, which the file gets from the writer).
    std::string BuildDirectoriesText();
    // Writes the text, with a closing NUL, as kFileName into the "Preferences"
    // folder (made when missing). False when nothing was written.
    static bool WriteDirectoriesFile(const std::string& text);

    // "Found N VSTs": N the "*.txt" files directly in the plug-ins data
    // folder less one (the screening list), at least 0.
    static std::string CountText();

    // The largest centred rectangle of kPanelAspect inside the view's area,
    // and a cell of it.
    static Sprite Panel(const Sprite& layout);
    static Sprite CellOf(const Sprite& layout, const Cell& cell);

    bool IsApplying() const { return discovery != nullptr; }
    const std::string& GetStatusText() const { return statusText; }
    Texture* GetCountTexture() const { return countTexture; }
    Texture* GetStatusTexture() const { return statusTexture; }
    Texture* GetFolderTexture(int row) const { return folderTextures[static_cast<size_t>(row)]; }
    Texture* GetNetworkingTexture() const { return networkingTexture; }
    NetworkingSelector& GetNetworkingSelector() { return networkingSelector; }

    // Milliseconds of the APPLY waits; tests replace it.
    std::function<juce::int64()> clock;

private:
    enum class ApplyStage
    {
        Pausing,  // the discovery runs, undisturbed
        Waiting,  // asked to stop; ended in time means the file is written
        Stopping, // too late: nothing is written, the discovery gets its last wait
    };

    void DrawButton(const Sprite& panel, const Cell& cell, Texture* texture, MouseState& mouse);
    static bool Clicked(const MouseState& mouse, const Sprite& rect);
    void ShowStatus(const std::string& line);
    void ShowCount(const std::string& text);
    static void FillCell(Texture& texture, const std::string& text, float grey, int font, bool inset);
    void QueueScan(bool clean, bool scan, const std::string& key);
    void QueueSelectFolder(const std::string& key);
    void StartApply();
    // One frame of a running APPLY; false once the file was written.
    bool AdvanceApply();
    void EndDiscovery();

    RenderLoop& owner;
    TonvikInterface& controller;
    Texture* backdrop = nullptr;
    Texture* info = nullptr;
    Texture* clearAllButton = nullptr;
    Texture* scanDefaultButton = nullptr;
    Texture* scanCustomButton = nullptr;
    Texture* clearButton = nullptr;
    Texture* detailsButton = nullptr;
    Texture* countTexture = nullptr;
    std::array<Texture*, 5> folderButtons{};
    Texture* statusTexture = nullptr;
    std::array<Texture*, 5> folderTextures{};
    Texture* networkingTexture = nullptr;
    Texture* applyButton = nullptr;
    bool wasIdle = true;
    std::string statusText;
    NetworkingSelector networkingSelector{*this};

    std::unique_ptr<DiscoverResourcesThread> discovery;
    ApplyStage applyStage = ApplyStage::Pausing;
    juce::int64 stageStart = 0;
};
