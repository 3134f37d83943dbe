#pragma once

// The patch writer: the whole rack of player 0 as patch text inside an
// archive tree. A patch named N is two entries: "N.patch", the patch text,
// and "N", the folder of resource files modules wrote while saving. The text
// lists slot 34, the modules along the route tree depth first, then slots 32
// and 33:
//
//   "N" : Patch
//   {
//      host 34 : Patch Settings
//      {
//      }
//      host 1 : Tonvik 3
//      {
//      ...
//   }
//
// Module names are written bare when they hold only letters, digits and
// blanks, else in double quotes.
// The writer takes no lock: it reads the route tree and host table the player
// last published (a copy made under the rack lock) and the slots' processors
// as they are. It runs on the save command's thread or the host's state
// thread.
#include "engine/OndrelPlayer.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

class ArchiveFileTree;
class FileTree;
class VSTHostProcessor;

// Adds the two entries of the patch named name to tree. Returns "" on
// success, else why nothing was written: a double quote in the patch name or
// a module name has no place in the patch text.
juce::String WritePatch(ArchiveFileTree& tree, const std::string& name, OndrelPlayer& player);

// One slot's block at depth (3 blanks a step): "host <slot> : <name>", then
// the module's state between braces; "None" for an empty slot.
std::string WriteSlotState(int slot, const std::shared_ptr<VSTHostProcessor>& processor, FileTree* folder, int depth);

// Appends the blocks of the modules below node, depth first; node itself is
// not written. Module ids are found in the host records of all 100 slots of
// rack.
void WriteRouteTree(const RouteNode& node, const RackSnapshot& rack, OndrelPlayer& player, FileTree* folder,
                    std::string& text, int& depth);

// The module name as the host line writes it: bare when it holds only ASCII
// letters, digits and blanks, else in double quotes.
std::string PatchModuleLabel(const std::string& name);
