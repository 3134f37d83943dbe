// The operations of the host services that act on player 0 (the engine's
// first player): host table, parameter tables, cables, rack lock and CPU
// loads. Host indices outside 0..99 and parameters outside 0..99 never reach
// the tables: they get the answers of an empty slot.
#include "framework/MotherModuleAPI.h"

#include "engine/OndrelEngine.h"
#include "engine/OndrelPlayer.h"
#include "framework/FindChainEntry.h"
#include "framework/ParameterCables.h"

namespace
{
constexpr int kLookupHosts = 36; // module ids are looked up in hosts 0..35

// The bound is the player's slot count, so a host that passes can index the slot, host and
// parameter tables; it needs no player, which callers test separately.
bool ValidHost(int host)
{
    return host >= 0 && host < OndrelPlayer::kSlots;
}
} // namespace

// Looks the player up again on each call, so no pointer to it is kept here. Null means no engine,
// an empty player list, or a first player that is not an OndrelPlayer (the dynamic_cast then
// fails); the functions below test for it before touching anything.
OndrelPlayer* MotherModuleAPI::GetPlayer() const
{
    OndrelEngine* engine = GetEngine();
    if (engine == nullptr || engine->players.empty())
        return nullptr;
    return dynamic_cast<OndrelPlayer*>(engine->players.front().get());
}

bool MotherModuleAPI::CheckConnectionLoops()
{
    OndrelPlayer* player = GetPlayer();
    return player == nullptr || player->GetTables().CheckAllLinks();
}

bool MotherModuleAPI::IsMultiThreaded()
{
    const OndrelPlayer* player = GetPlayer();
    return player != nullptr && player->IsMultiThreaded();
}

std::array<float, 100> MotherModuleAPI::GetCpuLoadHistory()
{
    const OndrelPlayer* player = GetPlayer();
    return player != nullptr ? player->ReadCpuLoads() : OndrelPlayer::CpuLoads{};
}

// The pointer leads into the player's own table, not to a copy: SetHostColour relies on this to
// change the entry.
HostEntry* MotherModuleAPI::GetHostEntry(int host)
{
    OndrelPlayer* player = GetPlayer();
    return player != nullptr && ValidHost(host) ? &player->GetHost(host) : nullptr;
}

HostEntry* MotherModuleAPI::FindHostEntry(int moduleId)
{
    OndrelPlayer* player = GetPlayer();
    // An id of 0 marks an unused entry, so it is refused before the scan; otherwise the first
    // empty host would match.
    if (player == nullptr || moduleId == 0)
        return nullptr;
    for (int i = 0; i < kLookupHosts; ++i)
        if (player->GetHost(i).moduleId.load() == moduleId)
            return &player->GetHost(i);
    return nullptr;
}

void MotherModuleAPI::ListHostEntries(std::map<int, HostEntry*>& out)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return;
    // The map is not cleared, so what it held stays. If two hosts share an id the higher one wins,
    // while FindHostEntry gives the lower: with id 42 in hosts 3 and 9, the map holds host 9 and
    // FindHostEntry returns host 3.
    for (int i = 0; i < kLookupHosts; ++i)
    {
        HostEntry& entry = player->GetHost(i);
        // Read once, so that the test and the map key agree even if the atomic changes in between.
        const int id = entry.moduleId.load();
        if (id != 0)
            out[id] = &entry;
    }
}

bool MotherModuleAPI::SaveHostState(int host, ByteBuffer&, int)
{
    // Slot processors keep no module state of their own to save yet, so
    // every slot answers as an empty one does.
    return false;
}

bool MotherModuleAPI::IsHostBypassed(int host)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr || !ValidHost(host))
        return true;
    // A shared reference keeps the processor alive for the call. Empty slots
    // count as bypassed; otherwise the processor answers (a module host asks
    // its module, a chain its enable switch).
    const std::shared_ptr<VSTHostProcessor> processor = player->GetSlot(host).GetProcessor();
    return processor == nullptr || processor->IsBypassed();
}

juce::CriticalSection* MotherModuleAPI::GetPlayerRecord()
{
    OndrelPlayer* player = GetPlayer();
    // The lock belongs to the player, and without a player there is none: test for null before
    // locking.
    return player != nullptr ? &player->GetRackLock() : nullptr;
}

void MotherModuleAPI::SetHostColour(int host, CanvasColor colour)
{
    if (HostEntry* entry = GetHostEntry(host))
        entry->colour = colour;
}

ParameterRecord* MotherModuleAPI::GetParameterBlock(int host)
{
    OndrelPlayer* player = GetPlayer();
    return player != nullptr && ValidHost(host) ? player->GetParameterBlock(host) : nullptr;
}

const ParameterRecord* MotherModuleAPI::GetDrawnParameterBlock(int host)
{
    OndrelPlayer* player = GetPlayer();
    return player != nullptr && ValidHost(host) ? player->GetDrawnParameterBlock(host) : nullptr;
}

uint64_t MotherModuleAPI::EnsureChainSlot(int chainId, int slot)
{
    OndrelPlayer* player = GetPlayer();
    // A negative slot must stop here, because the cast to size_t below would turn -1 into a huge
    // index. The result 0 means that no slot was provided.
    if (player == nullptr || slot < 0)
        return 0;
    // Opened before the search and held until the node id has been read, so that the lookup and
    // the possible insertion are one edit. The caller gets an id, not a pointer into the edited
    // tree.
    OndrelPlayer::ScopedRackEdit edit(*player);
    RouteNode* group = FindChainEntry(&edit.Routes(), chainId);
    return group != nullptr ? group->EnsureChild(static_cast<size_t>(slot)).nodeId : 0;
}

RouteNode* MotherModuleAPI::GetChainTree()
{
    OndrelPlayer* player = GetPlayer();
    return player != nullptr ? &player->GetRoutes() : nullptr;
}

int MotherModuleAPI::GetPortType(int host, int parameter)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr || !ParameterCables::InTable(host, parameter))
        return 0;
    return player->GetPortType(host, parameter);
}

void MotherModuleAPI::SetPortType(int host, int parameter, int type)
{
    OndrelPlayer* player = GetPlayer();
    if (player != nullptr && ParameterCables::InTable(host, parameter))
        player->SetPortType(host, parameter, type);
}

std::pair<int, int> MotherModuleAPI::FindParameter(const ParameterRecord& record)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return {-1, -1};
    // Host 0's block serves as the start of the whole table, from which the search works out host
    // and parameter.
    const ParameterCables::Position p = ParameterCables::FindLinkTarget(player->GetParameterBlock(0), record);
    return {p.host, p.parameter};
}

bool MotherModuleAPI::IsParameterLinked(const ParameterRecord* record)
{
    OndrelPlayer* player = GetPlayer();
    return player != nullptr && ParameterCables::IsLinked(player->GetParameterBlock(0), record);
}

void MotherModuleAPI::Disconnect(PluginHostID host, int parameter, int kind)
{
    OndrelPlayer* player = GetPlayer();
    // Host 0 is refused as well as positions outside the table, so its records are not changed
    // here.
    if (player == nullptr || host.host == 0 || !ParameterCables::InTable(host.host, parameter))
        return;
    const ParameterRecord& cable = player->GetParameterBlock(host.host)[parameter];
    if (cable.kind != ParameterCables::kCableKind)
        return;
    // The cable's present value is read into the replacement before the write, since the reference
    // above points at the very record being overwritten.
    player->SetParameterRecord(host.host, parameter, ParameterCables::DisconnectedRecord(kind, cable.Value()));
}

bool MotherModuleAPI::ConnectParameters(int hostA, int parameterA, int hostB, int parameterB)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return false;
    ParameterCables::Position target;
    ParameterRecord cable;
    // MakeCable fills both locals and chooses which position receives the cable. The table is
    // written only after it accepts, so a refused connection changes nothing.
    if (!ParameterCables::MakeCable(player->GetParameterBlock(0), hostA, parameterA, hostB, parameterB, target, cable))
        return false;
    return player->SetParameterRecord(target.host, target.parameter, cable);
}

int32_t MotherModuleAPI::GetTableTakeBlock()
{
    OndrelPlayer* player = GetPlayer();
    return player != nullptr ? player->GetTableTakeBlock() : 0;
}

bool MotherModuleAPI::SnapshotParameters()
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return false;
    player->PublishParameterTable();
    // True says only that there was a player whose table could be published.
    return true;
}
