#include "app/PatchWriter.h"

#include "core/ByteBuffer.h"
#include "framework/ArchiveFileTree.h"

#include <algorithm>

namespace
{
constexpr int kPatchSettingsSlot = 34;
constexpr int kMidiControlSlot = 32;
constexpr int kKeyboardSlot = 33;

std::string Indent(int depth)
{
    return std::string(static_cast<size_t>(depth > 0 ? depth * 3 : 0), ' ');
}

std::string LabelOf(const std::shared_ptr<VSTHostProcessor>& processor)
{
    return processor != nullptr ? processor->GetName() : std::string("None");
}

// The first slot whose host record carries the module id, or -1.
int FindSlotOf(const RackSnapshot& rack, int32_t moduleId)
{
    for (int slot = 0; slot < OndrelPlayer::kSlots; ++slot)
        if (rack.hosts[slot].moduleId == moduleId)
            return slot;
    return -1;
}

// The first name a slot the patch would write carries that holds a double
// quote; false when none does.
bool FindQuotedName(const RouteNode& node, const RackSnapshot& rack, OndrelPlayer& player, std::string& name)
{
    for (const RouteNode& child : node.children)
    {
        if (child.moduleId != 0)
            if (const int slot = FindSlotOf(rack, child.moduleId); slot >= 0)
                if (auto processor = player.GetSlot(slot).GetProcessor())
                    if (const std::string label = processor->GetName(); label.find('"') != std::string::npos)
                    {
                        name = label;
                        return true;
                    }
        if (FindQuotedName(child, rack, player, name))
            return true;
    }
    return false;
}
} // namespace

std::string PatchModuleLabel(const std::string& name)
{
    // Symbols ("-+=?!@#$%^&*(){}[]<>_,.;'|/~`" and the rest) and bytes beyond
    // ASCII are quoted: the reader takes neither as part of a bare word. An
    // empty name reads back as none.
    const bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    });
    return bare ? name : "\"" + name + "\"";
}

std::string WriteSlotState(int slot, const std::shared_ptr<VSTHostProcessor>& processor, FileTree* folder, int depth)
{
    std::string text = Indent(depth) + "host " + std::to_string(slot) + " : " + PatchModuleLabel(LabelOf(processor)) +
                       "\n" + Indent(depth) + "{\n";
    if (processor != nullptr)
    {
        int32_t inner = depth + 1;
        ByteBuffer state;
        if (processor->SaveState(state, folder))
            text += state.ToIndentedTextAtDepth(inner);
    }
    text += Indent(depth) + "}\n";
    return text;
}

void WriteRouteTree(const RouteNode& node, const RackSnapshot& rack, OndrelPlayer& player, FileTree* folder,
                    std::string& text, int& depth)
{
    for (const RouteNode& child : node.children)
    {
        if (child.moduleId != 0)
            if (const int slot = FindSlotOf(rack, child.moduleId); slot >= 0)
                if (auto processor = player.GetSlot(slot).GetProcessor())
                    text += WriteSlotState(slot, processor, folder, depth);
        WriteRouteTree(child, rack, player, folder, text, depth);
    }
}

juce::String WritePatch(ArchiveFileTree& tree, const std::string& name, OndrelPlayer& player)
{
    if (name.find('"') != std::string::npos)
        return "The patch name " + juce::String::fromUTF8(name.c_str()) +
               " holds a double quote, which a patch cannot keep: the patch was not saved.";

    // The route tree and host table as last published: one consistent copy,
    // made under the rack lock, that a load in progress never makes us wait
    // for (a host asking for the state on the message thread while a loader
    // holds the lock and waits for the message thread would hang both).
    std::shared_ptr<const RackSnapshot> published = player.GetPublishedRack();
    const RackSnapshot empty;
    const RackSnapshot& rack = published != nullptr ? *published : empty;
    std::string quoted;
    const int fixedSlots[] = {kPatchSettingsSlot, kMidiControlSlot, kKeyboardSlot};
    for (const int slot : fixedSlots)
        if (auto processor = player.GetSlot(slot).GetProcessor())
            if (const std::string label = processor->GetName(); label.find('"') != std::string::npos)
                quoted = label;
    if (!quoted.empty() || FindQuotedName(rack.routes, rack, player, quoted))
        return "The module name " + juce::String::fromUTF8(quoted.c_str()) +
               " holds a double quote, which a patch cannot keep: the patch was not saved.";

    std::string text = "\"" + name + "\" : Patch\n{\n";
    FileTree* folder = tree.OpenFolder(juce::String::fromUTF8(name.c_str()), true);
    int depth = 1;
    text += WriteSlotState(kPatchSettingsSlot, player.GetSlot(kPatchSettingsSlot).GetProcessor(), folder, depth);
    WriteRouteTree(rack.routes, rack, player, folder, text, depth);
    for (const int slot : {kMidiControlSlot, kKeyboardSlot})
        if (auto processor = player.GetSlot(slot).GetProcessor())
            text += WriteSlotState(slot, processor, folder, depth);
    text += "}";
    tree.WriteBytes(juce::String::fromUTF8((name + ".patch").c_str()), text.data(), static_cast<int32_t>(text.size()));
    return {};
}
