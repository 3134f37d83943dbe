// The racks the controller builds without a patch file: the rack reset every
// load starts with, the default and live-track racks, the named built-in
// patches and the start-up patches. Hosts of player 0: 1 the tracker, rows of
// seven from 5, 12, 19 and 26 (26 the mixer, 31 the reverb), 32 "MIDI
// Control" (never reset), 33 "Keyboard", 34 "Patch Settings", 41 to 43 live
// tracks. They run on the caller's thread; a patch loader calling them holds
// the rack lock. Load errors are dropped: a module that does not load leaves
// its host and its route position empty.
#include "app/ScopedRackLoad.h"
#include "app/TonvikInterface.h"
#include "engine/OndrelPlayer.h"
#include "framework/InstrumentKind.h"
#include "framework/LoadData.h"
#include "framework/MotherModuleAPI.h"

#include <initializer_list>

namespace
{
constexpr int kTrackerHost = 1;
constexpr int kMidiControlHost = 32;
constexpr int kMixerHost = 26;
constexpr int kNone = 0; // an empty route position

struct Placement
{
    int host;
    const char* name; // null: the tracker of the instrument kind
};

// Row 1 [5, -, 7] is {5, kNone, 7}.
using Rows = std::initializer_list<std::initializer_list<int>>;
} // namespace

namespace
{
// The route tree of a built-in rack: the tracker first (unless left out),
// then one lane per row whose positions hold the module ids of their hosts.
RouteNode MakeRoutes(OndrelPlayer& player, bool withTracker, Rows rows)
{
    RouteNode root;
    if (withTracker)
        root.InsertChild(root.children.size()).moduleId = player.GetHost(kTrackerHost).moduleId.load();
    for (const auto& row : rows)
    {
        RouteNode& lane = root.InsertChild(root.children.size());
        for (const int host : row)
            lane.SetChild(lane.children.size(), host == kNone ? 0 : player.GetHost(host).moduleId.load());
    }
    return root;
}

// An empty route tree and every host but MIDI Control emptied, with its
// parameters back at their defaults.
void EmptyRack(OndrelPlayer& player)
{
    ScopedRackLoad::ReplaceRoutes(player, RouteNode());
    for (int host = 0; host < OndrelPlayer::kSlots; ++host)
        if (host != kMidiControlHost)
            player.ResetSlotParameters(host, true);
}

void LoadModules(TonvikInterface& controller, std::initializer_list<Placement> modules)
{
    for (const Placement& module : modules)
    {
        if (module.name == nullptr)
            controller.LoadTrackerModule(LoadData{});
        else
            controller.MakePatchModule(module.host, module.name, LoadData{});
    }
}

// The default rack's modules in their load order; the live-track rack loads
// its three live tracks after the chains.
void LoadStandardModules(TonvikInterface& controller, bool liveTracks)
{
    LoadModules(
        controller,
        {{34, "Patch Settings"}, {kTrackerHost, nullptr}, {5, "Chain"}, {12, "Chain"}, {19, "Chain"}, {27, "Chain"}});
    if (liveTracks)
        LoadModules(controller, {{41, "LiveTrack"}, {42, "LiveTrack"}, {43, "LiveTrack"}});
    LoadModules(controller, {{33, "Keyboard"}, {14, "Dynamics"}, {15, "Sustain"}, {26, "Mixer"}, {31, "Reverb"}});
}
} // namespace

// ---------------------------------------------------------------------------
// Rack resets

OndrelPlayer* TonvikInterface::ResetRack(const std::string& name, int rows)
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return nullptr;
    EmptyRack(*player);
    {
        const std::lock_guard<std::mutex> guard(patchPathLock);
        currentPatch = PatchInfo::MakeNew();
        currentPatch.path = name;
        currentPatch.rows = rows;
    }
    return player;
}

void TonvikInterface::BuildDefaultRack(const std::string& name)
{
    OndrelPlayer* player = ResetRack(name, 2);
    if (player == nullptr || !name.empty())
        return;
    LoadStandardModules(*this, false);
    ScopedRackLoad::ReplaceRoutes(
        *player, MakeRoutes(*player, true, {{5}, {12, kNone, 14, 15}, {19}, {26, 27, kNone, kNone, kNone, 31}}));
}

void TonvikInterface::BuildLiveTrackRack(const std::string& name)
{
    OndrelPlayer* player = ResetRack(name, 3);
    if (player == nullptr || !name.empty())
        return;
    LoadStandardModules(*this, true);
    ScopedRackLoad::ReplaceRoutes(
        *player,
        MakeRoutes(
            *player, true,
            {{5, kNone}, {12, kNone, 14, 15}, {19, kNone}, {26, 27, kNone, kNone, kNone, 31}, {kNone, 41, 42, 43}}));
}

void TonvikInterface::LoadTrackerModule(const LoadData& loadData)
{
    const char* tracker = "Tonvik 3";
    switch (moduleHost->GetInstrumentKind())
    {
        case 0: return;
        case kInstrumentHexGuitar: tracker = "Tonvik 3 HEX"; break;
        case kInstrumentBass: tracker = "Dunmor 3"; break;
        case kInstrumentCello: tracker = "Arvane 3"; break;
        case kInstrumentNetwork: tracker = "Tonvik Network"; break;
        default: break;
    }
    MakeChainEntry(kTrackerHost, tracker, loadData, false);
}

// ---------------------------------------------------------------------------
// Named built-in patches

void TonvikInterface::LoadIntroductionPatch()
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return;
    Log("Loading INTRODUCTION patch");
    BuildDefaultRack("INTRODUCTION");
    currentPatch.isBuiltIn = true;
    currentPatch.rows = 1;
    LoadModules(*this, {{33, "Keyboard"}, {34, "Patch Settings"}, {kTrackerHost, nullptr}});
    if (productName == "Rigplex")
        LoadModules(*this, {{5, "Chain"}, {kTrackerHost, "All Notes"}});
    else if (productName == "Corpler")
        LoadModules(*this, {{5, "Chain"}, {7, "Lua"}, {8, "Corpler"}});
    else if (productName == "Brisola")
    {
        BuildLiveTrackRack({});
        return;
    }
    else
        LoadModules(*this, {{5, "Chain"}, {7, "Transpose"}, {8, "Sustain"}, {10, "Test Synth"}, {11, "Poly Tuner"}});
    ScopedRackLoad::ReplaceRoutes(*player, MakeRoutes(*player, true, {{5, kNone, 7, 8, kNone, 10, 11}}));
}

void TonvikInterface::LoadMiniPatch()
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return;
    Log("Loading MIDI MINI patch");
    const char* name = "TONVIK MINI";
    switch (moduleHost->GetInstrumentKind())
    {
        case kInstrumentHexGuitar: name = "TONVIK HEX MINI"; break;
        case kInstrumentCello: name = "ARVANE MINI"; break;
        case kInstrumentBass: name = "DUNMOR MINI"; break;
        default: break;
    }
    BuildDefaultRack(name);
    currentPatch.isBuiltIn = true;
    currentPatch.rows = 1;
    LoadModules(*this, {{kTrackerHost, nullptr},
                        {33, "Keyboard"},
                        {34, "Patch Settings"},
                        {5, "Chain"},
                        {6, "Dynamics"},
                        {11, "MIDI Output"}});
    ScopedRackLoad::ReplaceRoutes(*player, MakeRoutes(*player, true, {{5, 6, kNone, kNone, kNone, kNone, 11}}));
}

void TonvikInterface::LoadStringSeparationPatch()
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return;
    Log("Loading STRING SEPARATION patch");
    BuildDefaultRack("STRING SEPARATION");
    currentPatch.rows = 3;
    LoadModules(*this, {{kTrackerHost, "Tonvik 3 HEX"},
                        {33, "Keyboard"},
                        {34, "Patch Settings"},
                        {5, "Chain"},
                        {12, "Chain"},
                        {19, "Chain"},
                        {27, "Chain"},
                        {6, "String Filter"},
                        {13, "String Filter"},
                        {20, "String Filter"},
                        {26, "Mixer"},
                        {31, "Reverb"}});
    player->GetParameterBlock(kMixerHost)[0].SetValue(0.7);
    ScopedRackLoad::ReplaceRoutes(
        *player, MakeRoutes(*player, true, {{5, 6}, {12, 13}, {19, 20}, {26, 27, kNone, kNone, kNone, 31}}));
}

void TonvikInterface::LoadStratumAmpPatch()
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return;
    Log("Loading Stratum AMP patch");
    BuildDefaultRack("STRATUM AMP");
    LoadModules(*this, {{kTrackerHost, "Tonvik 3"},
                        {33, "Keyboard"},
                        {34, "Patch Settings"},
                        {5, "Chain"},
                        {12, "Chain"},
                        {19, "Chain"},
                        {27, "Chain"},
                        {13, "Swell"},
                        {15, "Transpose"},
                        {16, "Whammy"},
                        {17, "Sustain"},
                        {18, "Spectrum"},
                        {26, "Mixer"},
                        {31, "Reverb"}});
    player->GetParameterBlock(kMixerHost)[0].SetValue(0.7);
    ScopedRackLoad::ReplaceRoutes(
        *player,
        MakeRoutes(*player, true, {{5}, {12, 13, kNone, 15, 16, 17, 18}, {19}, {26, 27, kNone, kNone, kNone, 31}}));
}

// ---------------------------------------------------------------------------
// Start-up patches

void TonvikInterface::LoadPatchSettingsPatch()
{
    Log("Loading Patch Settings and MIDI Control");
    LoadModules(*this, {{kMidiControlHost, "MIDI Control"}, {34, "Patch Settings"}});
}

void TonvikInterface::LoadRemotePatch()
{
    OndrelPlayer* player = GetPlayer();
    if (player == nullptr)
        return;
    Log("Loading Remote Patch");
    LoadModules(*this, {{5, "Remote"}});
    {
        const std::lock_guard<std::mutex> guard(patchPathLock);
        currentPatch = PatchInfo::MakeNew();
        currentPatch.path = "REMOTE";
        currentPatch.isBuiltIn = true;
        currentPatch.rows = 1;
    }
    ScopedRackLoad::ReplaceRoutes(*player, MakeRoutes(*player, false, {{5}}));
}
