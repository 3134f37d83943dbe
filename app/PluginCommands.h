#pragma once

#include "app/ThreadCommand.h"

#include <cstddef>
#include <cstdint>

class OndrelPlayer;

// The commands that put a module or plug-in into the rack and move one in
// its routing.

// Loads a module or plug-in (a name or description text, as MakeChainEntry
// reads it) for a node of player 0's route tree on the thread
// "loadpluginthread". The slot is the one that holds the node's module, so a
// load replaces it in place; a node without a module takes the lowest free
// slot of 6..31; with none free the command ends with "No space for modules".
// The node then carries the new module's id (0 when nothing loaded). Without
// a node the module of rack slot host (when it holds one) is replaced.
//
// The node is named by its RouteNode::nodeId and looked up in the player's
// live tree under the rack lock each time the command uses it: when a patch
// load replaced the tree meanwhile, Invoke ends with kRackChanged, nothing
// touched, even when a node of the new tree sits at the old node's address.
// Work looks it up again before it writes the new id; a place gone by then
// leaves the module in its slot and logs the loss.
//
// A place given as a ChainPlace is found when the command runs: the child at
// position of the chain node whose children hold the module of rack host
// chainHost, grown to that position when shorter (a published rack edit).
class TonvikInterface::LoadPluginCommand : public ThreadCommand
{
public:
    static constexpr int kFirstFreeSlot = 6;
    static constexpr int kLastFreeSlot = 31;
    static constexpr const char* kRackChanged = "The rack changed before the module could be placed";

    struct ChainPlace
    {
        int chainHost = 0;
        size_t position = 0;
    };

    // nodeId: a RouteNode::nodeId (0: the module of rack slot host).
    LoadPluginCommand(uint64_t nodeId, juce::String description, int host = 0);
    LoadPluginCommand(ChainPlace place, juce::String description);

    // The id of the place's node in player's live tree, the chain grown to
    // reach it (a published rack edit); 0 when no chain holds that host's
    // module.
    static uint64_t GrowPlace(OndrelPlayer& player, ChainPlace place);
    ~LoadPluginCommand() override;

    juce::String Invoke() override;
    // The slot chosen by Invoke (0: none).
    int GetSlot() const { return slot; }

private:
    juce::String Work() override;

    uint64_t nodeId;
    const bool placeByChain;
    const ChainPlace place;
    const juce::String description;
    const int host;
    int slot = 0;
};

// Moves module moduleId to a node of player 0's route tree (or removes it
// from the routing when there is no node), after closing the plug-in windows.
// The target is a RouteNode::nodeId (0: none); when no node of the live tree
// has it (a patch load replaced the tree) nothing moves and the command ends
// with kRackChanged.
class TonvikInterface::MovePluginCommand : public TonvikInterface::Command
{
public:
    MovePluginCommand(int moduleIdToMove, uint64_t targetNodeId) : moduleId(moduleIdToMove), target(targetNodeId) {}
    juce::String Invoke() override;

    static constexpr const char* kRackChanged = "The rack changed before the module could be moved";

private:
    const int moduleId;
    const uint64_t target;
};
