#pragma once

#include "framework/SlotMachineSelector.h"
#include "modules/audio/MediaModule.h"

#include <mutex>
#include <string>

// The rack's "Backing Track" (also made as "Media Player"): a media player
// (MediaModule) on one file, with the music files of one folder (".wav",
// ".mp3" and ".caf", any case, not recursive) on a reel; choosing one opens
// it. Its state is "enable" (value or cable), "folder" and "file", the paths
// in double quotes; the resource browser's "Backing:" entries make it with a
// file and its folder.
//
// Threads: as MediaModule; the folder and its list are guarded by their own
// lock (set on loading threads, the message thread or the render thread, read
// by the reel on the render thread and by SaveState).
class BackingMediaModule : public MediaModule
{
public:
    // The folder's files on a reel: a click opens the full list, choosing an
    // entry opens that file.
    class FileSelector : public OndrelModule::SlotMachineSelector
    {
    public:
        explicit FileSelector(BackingMediaModule& owner) : module(owner) {}
        int GetNumItems() override;
        std::string GetItemName(int i) override;
        bool OnClicked() override;
        void DoAction(int i) override;
        // The first entry named as the current player's file; 0 without a
        // player or a match.
        int SelectedIndex() override;

    private:
        BackingMediaModule& module;
    };

    BackingMediaModule(ModuleAPI& api, OndrelEngine& engine, const LoadData& data);
    ~BackingMediaModule() override;

    void SetFolder(const juce::String& path) override;
    juce::File GetFolder() const;
    juce::Array<juce::File> GetFiles() const;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    bool SaveState(ByteBuffer& writer, FileTree* files) override;
    bool LoadState(const LoadData& data) override;

    FileSelector& GetSelector() { return selector; }
    Texture* GetSelectorTexture() const { return selectorTexture; }

private:
    mutable std::mutex folderLock;
    juce::File folder;
    juce::Array<juce::File> files;
    bool listViewRequested = false; // render thread
    FileSelector selector{*this};
    Texture* selectorTexture = nullptr;
};
