#pragma once

// The rack as the layouts and the modules view see it: a host table, chain
// tree, parameter blocks, patch record and player lock of the test's own, a
// drag record, and what the views sent (moves, cables, seeks); module views
// that record their draws and register the ports the test gives them.
#include "engine/OndrelPlayer.h"
#include "framework/FindChainEntry.h"
#include "framework/InstrumentKind.h"
#include "framework/ModuleAPI.h"
#include "framework/MotherModuleAPI.h"
#include "framework/PatchInfo.h"
#include "framework/View.h"
#include "tests/support/SpriteRect.h"
#include "ui/RenderComponent.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace racktest
{
// One draw of a module view: its host index, panel, slot and colour.
struct Drawn
{
    int host;
    Sprite panel, slot;
    CanvasColor colour;
};

// A port a module view registers, in fractions of its panel.
struct Port
{
    int parameter;
    int type;
    float x, y, w, h;
};

// A module view that records its draws, leaves one sprite and registers its
// ports.
class RecordingView : public View
{
public:
    RecordingView(ModuleAPI& parent, int hostIndex, std::vector<Drawn>& journalTo, const std::vector<Port>& portsOf)
        : View(parent, 1), host(hostIndex), journal(journalTo), ports(portsOf)
    {
    }
    bool PreDraw(const Sprite& panel, const Sprite& slot, MouseState&, const KeyState&) override
    {
        journal.push_back(Drawn{host, panel, slot, api->GetColour()});
        api->AppendSprite(panel);
        for (const Port& p : ports)
        {
            ConnectionRecord record;
            record.host = host;
            record.parameter = p.parameter;
            record.portType = p.type;
            record.rect = Sprite(panel, p.x, p.y, p.w, p.h);
            api->AddConnectionRecord(record);
        }
        return true;
    }
    bool _Draw(const Sprite&, MouseState&, const KeyState&) override { return true; }

    int host;
    std::vector<Drawn>& journal;
    std::vector<Port> ports;
};

// A render loop that makes recording views; none for the hosts in `refuse`.
class ViewMaker : public RenderComponent
{
public:
    explicit ViewMaker(ModuleAPI& parentApi) : RenderComponent(parentApi), parent(parentApi) {}
    View* CreateView(int kind, int slot) override
    {
        made.push_back(slot);
        if (kind != 3 || refuse.count(slot) != 0)
            return nullptr;
        return new RecordingView(parent, slot, drawn, ports[slot]);
    }

    ModuleAPI& parent;
    std::vector<Drawn> drawn;
    std::vector<int> made;
    std::set<int> refuse;
    std::map<int, std::vector<Port>> ports;
};

struct Move
{
    int moduleId;
    uint64_t target;
    int kind;
};

// One SetSeekSeconds call.
struct Seek
{
    double seconds;
    bool apply;
};

// Host entries by module id (the host index equals the id), parameter blocks
// by host, the chain tree, the patch and the player's lock.
class RackAPI : public MotherModuleAPI
{
public:
    RackAPI() : MotherModuleAPI(nullptr, "Tonvik", kInstrumentGuitar, 0) { patch.path = "Test"; }
    HostEntry* FindHostEntry(int moduleId) override
    {
        const auto found = entries.find(moduleId);
        return found != entries.end() ? &found->second : nullptr;
    }
    HostEntry* GetHostEntry(int host) override
    {
        for (auto& [id, entry] : entries)
            if (entry.slotIndex.load() == host)
                return &entry;
        return nullptr;
    }
    void ListHostEntries(std::map<int, HostEntry*>& out) override
    {
        for (auto& [id, entry] : entries)
            out[id] = &entry;
    }
    ParameterRecord* GetParameterBlock(int host) override
    {
        return host >= 0 && host < 100 ? blocks[static_cast<size_t>(host)].data() : nullptr;
    }
    juce::CriticalSection* GetPlayerRecord() override { return &lock; }
    const PatchInfo& GetPatchInfo() override { return patch; }
    RouteNode* GetChainTree() override { return &tree; }
    void GetWindowSize(int& width, int& height, float& dpi) override
    {
        width = 1000;
        height = 700;
        dpi = 80.0f;
    }
    bool GetDragRecord(int& id, Sprite& sprite) override
    {
        id = dragId;
        sprite = ghost;
        return dragId != 0;
    }
    void MovePlugin(int moduleId, uint64_t target, CommandKind kind) override
    {
        moves.push_back(Move{moduleId, target, static_cast<int>(kind)});
    }
    bool ConnectParameters(int hostA, int parameterA, int hostB, int parameterB) override
    {
        cables.push_back({hostA, parameterA, hostB, parameterB});
        return true;
    }
    // As the host services do, without a player: the test's own tree.
    uint64_t EnsureChainSlot(int chainId, int slot) override
    {
        ++slotEdits;
        RouteNode* group = FindChainEntry(&tree, chainId);
        return group != nullptr && slot >= 0 ? group->EnsureChild(static_cast<size_t>(slot)).nodeId : 0;
    }
    bool SnapshotParameters() override
    {
        ++snapshots;
        return true;
    }
    void SetSeekSeconds(double seconds, bool apply) override { seeks.push_back(Seek{seconds, apply}); }

    // A module of width 1 (one width unit with a unit of 3).
    HostEntry& Add(int id, const std::string& name, float width = 1.0f, CanvasColor colour = CanvasColor{0, 0, 0, 255})
    {
        HostEntry& entry = entries[id];
        entry.slotIndex.store(id);
        entry.moduleId.store(id);
        entry.name = name;
        entry.panelWidth = width;
        entry.colour = colour;
        return entry;
    }

    std::map<int, HostEntry> entries;
    std::array<std::array<ParameterRecord, 100>, 100> blocks{};
    juce::CriticalSection lock;
    PatchInfo patch;
    RouteNode tree;
    int dragId = 0;
    Sprite ghost;
    std::vector<Move> moves;
    std::vector<std::array<int, 4>> cables;
    std::vector<Seek> seeks;
    int snapshots = 0;
    int slotEdits = 0;
};

inline RouteNode Module(int id)
{
    RouteNode node;
    node.moduleId = id;
    return node;
}

inline RouteNode Group(std::vector<RouteNode> children)
{
    RouteNode node;
    node.children = std::move(children);
    return node;
}
} // namespace racktest
