#pragma once

#include "framework/ListView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <string>

class RenderLoop;
class TonvikInterface;

// The plug-in details page of the directories page: the modules the program
// offers, in four sections ("TRACKERS:", "NOTEWRIGHTS:", "SYNTHS:",
// "AUDIO FX:", each a header row followed by its catalogue list as the engine
// holds it when the page is made), with an enabled box and an aspect per
// entry. Column 0 lists the sections; a click on an entry's box (the left
// 0.15 of the row) switches it on or off. Column 1 shows the picked entry
// (name, description, "ENABLED"/"DISABLED", "ASPECT <name>"); its lines 3 and
// 4 offer their choices in column 2, where one of the eleven aspects can be
// picked for the entry.
//
// The settings of the entries live only in the page: they start empty
// (enabled, aspect "8:3 (default)") and go with it.
//
// Threads: the render thread, as every ListView.
class PluginBrowserView : public ListView
{
public:
    static constexpr int kAspectCount = 11;
    static constexpr int kDefaultAspect = 7;
    static constexpr int kDetailLines = 7;
    static constexpr int kEnabledLine = 3;
    static constexpr int kAspectLine = 4;
    // The part of a column-0 row, from its left edge, that is the box.
    static constexpr float kBoxWidth = 0.15f;
    static const std::array<const char*, kAspectCount> kAspectNames;

    // Builds the list from the controller's engine.
    PluginBrowserView(RenderLoop& loop, TonvikInterface& controller);

    bool DrawItem(Texture& texture, int item, int column) override;
    // Column 0 picks the entry (a header picks none) and, for a click inside
    // the box, switches it; column 1 chooses what column 2 offers; column 2
    // sets the picked entry's aspect. Always true.
    bool SelectItem(int item, int column, float x) override;
    // The keyboard's pick: as SelectItem at the row's left edge, so it never
    // switches an entry.
    bool FocusItem(int item, int column) override;
    int GetItemCount(int column) override;

    // A header row: its name holds ":".
    static bool IsHeader(const juce::PluginDescription& description);

    const juce::Array<juce::PluginDescription>& GetEntries() const { return entries; }
    const juce::PluginDescription& GetSelected() const { return selected; }
    int GetColumn2Mode() const { return column2Mode; }
    // An entry's settings by its name, with their defaults when untouched.
    bool IsEnabled(const juce::String& name) const;
    int GetAspect(const juce::String& name) const;

private:
    // The list's adding rule: a description with the file-or-identifier and
    // both ids of one already there replaces that one in its place, any other
    // goes to the end.
    void Add(const juce::PluginDescription& description);
    void AddSection(const char* title, const juce::Array<juce::PluginDescription>& list);
    int GetSetting(const juce::String& name, const char* key, int missing) const;
    void SetSetting(const juce::String& name, const char* key, int value);
    bool HasSelection() const { return selected.name.isNotEmpty() && !IsHeader(selected); }
    void ResetColumn(int column);

    RenderLoop* renderLoop = nullptr;      // not owned
    TonvikInterface* controller = nullptr; // not owned
    juce::Array<juce::PluginDescription> entries;
    juce::PluginDescription selected;
    int column2Mode = 0;
    std::map<std::string, std::map<std::string, int>> itemSettings;
};
