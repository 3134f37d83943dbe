#pragma once

#include "app/ThreadCommand.h"

// The commands that put a module or plug-in into the rack and move one in
// its routing.

// Loads a module or plug-in (a name or description text, as MakeChainEntry
// reads it) for a node of player 0's route tree on the thread
// "loadpluginthread". The slot is the one that holds the node's module, so a
// load replaces it in place; a node without a module takes the lowest free
// slot of 6..31; with none free the command ends with "No space for modules".
// The node then carries the new module's id (0 when nothing loaded). Without
// a node the module of rack slot host (when it holds one) is replaced.
class TonvikInterface::LoadPluginCommand : public ThreadCommand
{
public:
    static constexpr int kFirstFreeSlot = 6;
    static constexpr int kLastFreeSlot = 31;

    LoadPluginCommand(RouteNode* node, juce::String description, int host = 0);
    ~LoadPluginCommand() override;

    juce::String Invoke() override;
    // The slot chosen by Invoke (0: none).
    int GetSlot() const { return slot; }

private:
    juce::String Work() override;

    RouteNode* const node;
    const juce::String description;
    const int host;
    int slot = 0;
};

// Moves module moduleId to a node of player 0's route tree (or removes it
// from the routing when there is no node), after closing the plug-in windows.
class TonvikInterface::MovePluginCommand : public TonvikInterface::Command
{
public:
    MovePluginCommand(int moduleIdToMove, RouteNode* targetNode) : moduleId(moduleIdToMove), target(targetNode) {}
    juce::String Invoke() override;

private:
    const int moduleId;
    RouteNode* const target;
};
