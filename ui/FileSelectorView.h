#pragma once

#include "framework/ListView.h"

#include <juce_core/juce_core.h>

#include <string>

class RenderLoop;
class TonvikInterface;

// A folder browser in one list: the entries of the current folder's parent,
// the current folder highlighted among its siblings. Picking the current
// folder goes up one level, picking another folder makes it current, picking
// a file closes the page (the choice goes nowhere else). Names starting with
// a dot are left out; names show without their extension, folders with "/"
// after them; the order is the file system's. The current folder's own
// entries are kept as the list's second column, which this page does not
// draw.
//
// Threads: made, drawn and destroyed on the render thread; the folders are
// read there, when the page is made and when a folder is picked.
class FileSelectorView : public ListView
{
public:
    static constexpr uint32_t kHighlight = 0xFFAAAAAA;

    // folder: an absolute path; anything else lists nothing.
    FileSelectorView(RenderLoop* owner, TonvikInterface& controller, const std::string& folder);

    // Makes the folder current and reads both listings again.
    void SetFolder(const juce::File& folder);

    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;
    bool DrawItem(Texture& texture, int item, int column) override;
    bool SelectItem(int item, int column, float x) override;
    int GetItemCount(int column) override;

    // The text an entry shows: its name without the extension, "/" after a
    // folder's.
    static std::string EntryText(const juce::File& entry);
    // The entries of a folder a listing shows, in the file system's order.
    static juce::Array<juce::File> ListFolder(const juce::File& folder);

    const juce::File& GetFolder() const { return currentFolder; }
    const juce::Array<juce::File>& GetParentEntries() const { return parentEntries; }
    const juce::Array<juce::File>& GetFolderEntries() const { return folderEntries; }

private:
    const juce::Array<juce::File>* Entries(int column) const;
    // A folder change: the columns start again at their top in the next frame.
    void ChangeFolder(const juce::File& folder);

    RenderLoop* owner; // not owned
    TonvikInterface& controller;
    juce::Array<juce::File> folderEntries;
    juce::Array<juce::File> parentEntries;
    juce::File currentFolder;
    bool resetPending = false;
};
