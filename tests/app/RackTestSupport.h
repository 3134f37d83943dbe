#pragma once

// Rack pieces for the tests of module loading and patches: a slot processor
// with a chosen name and state, placed into player 0 with a module id.
#include "ControllerTestSupport.h"

#include "core/ByteBuffer.h"
#include "engine/OndrelPlayer.h"
#include "engine/VSTHostProcessor.h"
#include "framework/ArchiveFileTree.h"
#include "framework/FileTree.h"
#include "framework/LoadData.h"
#include "tests/engine/PlayerTestSupport.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace apptest
{
// A rack processor named as the test says; it saves the given state lines
// (key, value) and, when resource is set, a file of that name into the
// patch's folder. It keeps the state it is restored from.
class NamedHost : public playertest::TestHost
{
public:
    explicit NamedHost(std::string hostName) : name(std::move(hostName)) {}

    std::string GetName() override { return name; }

    bool SaveState(ByteBuffer& writer, FileTree* folder) override
    {
        for (const auto& [key, value] : lines)
            writer.WriteKeyInt((key + " : ").c_str(), value, true);
        if (!resource.empty() && folder != nullptr)
            folder->WriteBytes(resource.c_str(), resource.data(), static_cast<int32_t>(resource.size()));
        return !lines.empty();
    }

    std::string name;
    std::vector<std::pair<std::string, int>> lines;
    std::string resource;
};

// Puts a named host into slot with module id, as a load would.
inline std::shared_ptr<NamedHost> Place(OndrelPlayer& player, int slot, const std::string& name, int32_t id)
{
    auto host = std::make_shared<NamedHost>(name);
    player.GetSlot(slot).SetProcessor(host);
    OndrelPlayer::ScopedRackEdit edit(player);
    edit.Host(slot).slotIndex.store(slot);
    edit.Host(slot).moduleId.store(id);
    edit.Host(slot).name = name;
    return host;
}

// A route node of one module, or a lane of module ids (0: an empty place).
inline RouteNode Module(int32_t id)
{
    RouteNode node;
    node.moduleId = id;
    return node;
}

inline RouteNode Lane(std::initializer_list<int32_t> ids)
{
    RouteNode lane;
    for (const int32_t id : ids)
        lane.children.push_back(Module(id));
    return lane;
}

inline void SetRoutes(OndrelPlayer& player, std::vector<RouteNode> children)
{
    OndrelPlayer::ScopedRackEdit edit(player);
    edit.Routes().children = std::move(children);
}

// The route tree as rows of module ids: "[id]" for a node without children
// (a module, or 0), "[a,b,...]" for a lane.
inline std::string Describe(const RouteNode& root)
{
    std::string text;
    for (const RouteNode& child : root.children)
    {
        text += "[";
        if (child.children.empty())
            text += std::to_string(child.moduleId);
        else
            for (size_t i = 0; i < child.children.size(); ++i)
                text += (i > 0 ? "," : "") + std::to_string(child.children[i].moduleId);
        text += "]";
    }
    return text;
}
// A folder of the running test's own, named prefix + process id + test name:
// CTest runs the tests of a program side by side, and each test deletes its
// folder at the end.
inline juce::File TestWorkFolder(const juce::String& prefix)
{
    const juce::String test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile(prefix + juce::String(getpid()) + "-" + test);
    folder.createDirectory();
    return folder;
}

// The patch text inside a saved patch file, or a note of what is wrong.
inline std::string SavedPatchText(const juce::File& file)
{
    const auto tree = ArchiveFileTree::FromFile(file);
    if (tree == nullptr)
        return "(not a patch file)";
    ByteBuffer text;
    if (tree->ReadFile(file.getFileNameWithoutExtension() + ".patch", text).isNotEmpty())
        return "(no patch text)";
    return std::string(reinterpret_cast<const char*>(text.data), static_cast<size_t>(text.size));
}
} // namespace apptest
